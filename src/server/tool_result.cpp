/*
 * Builds the JSON result of a tool, reads a window number from a tool's arguments, and turns an
 * exception into one text. windowID signals a bad number by throwing TolkaError, whose message
 * errorText passes on unchanged.
 */
#include "server/tool_result.h"

#include <cmath>
#include <limits>
#include <utility>

#include "server/tolka_error.h"

namespace tolka {

Json reply(std::string text, std::optional<Json> structured) {
  Json result = Json::object();
  result["content"] = Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
  if (structured) result["structuredContent"] = std::move(*structured);
  return result;
}

std::optional<std::uint32_t> windowID(const Json& arguments) {
  if (!arguments.is_object() || !arguments.contains("window_id")) return std::nullopt;
  const Json& value = arguments["window_id"];
  // A double holds each 32-bit value exactly, so the limit is sharp: 4294967295 passes and
  // 4294967296 throws.
  constexpr double largest = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number >= 1 && number <= largest) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 1 && number <= largest) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_float()) {
    const auto number = value.get<double>();
    // NaN fails the first comparison, and the range comes before the cast because casting an
    // out-of-range double is undefined; 3.0 gives 3, 3.5 throws.
    if (number >= 1 && number <= largest && std::trunc(number) == number) {
      return static_cast<std::uint32_t>(number);
    }
  }
  throw TolkaError{"use a window_id from list_windows."};
}

std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const TolkaError& tolkaError) {
    return tolkaError.message;
  } catch (const AXDeadlineReached&) {
    return "the app did not answer in time. Look again before retrying.";
  } catch (...) {
    return "the action failed unexpectedly. Look again before retrying.";
  }
}

}  // namespace tolka
