/*
 * Builds the JSON result of a tool, reads its integer arguments and turns a caught exception into
 * a sentence. windowID signals a bad value by throwing a TolkaError, and errorText gives back that
 * same sentence when handed the exception.
 */
#include "base/tool_result.h"

#include <limits>
#include <utility>

#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"

namespace tolka {

Json reply(std::string text) { return reply(std::move(text), std::nullopt); }

Json reply(std::string text, std::optional<Json> structured) {
  Json result = Json::object();
  // The explicit Json::array keeps "content" a list of one block; the inner braces become an
  // object because each pair starts with a string.
  result["content"] = Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
  if (structured) result["structuredContent"] = std::move(*structured);
  return result;
}

std::optional<std::int64_t> intArgument(const Json& arguments, std::string_view name) {
  if (!arguments.is_object()) return std::nullopt;
  const auto found = arguments.find(name);
  if (found == arguments.end()) return std::nullopt;
  return exactInteger(*found);
}

std::optional<std::uint32_t> windowID(const Json& arguments) {
  if (!arguments.is_object() || !arguments.contains("window_id")) return std::nullopt;
  const std::optional<std::int64_t> number = exactInteger(arguments["window_id"]);
  // 4294967295 is the largest number accepted; checking before the cast keeps 4294967296 from
  // wrapping to 0.
  if (number && *number >= 1 && *number <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(*number);
  }
  throw TolkaError{kUseWindowId};
}

std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const TolkaError& tolkaError) {
    return tolkaError.message;
  } catch (const AXDeadlineReached&) {
    return kNoAnswer;
  } catch (...) {
    return kUnexpected;
  }
}

}  // namespace tolka
