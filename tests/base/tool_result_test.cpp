/*
 * Checks the helpers at both ends of a tool call: reading numbers from the arguments, and building
 * the reply or the error text. The two readers differ on bad input: windowID throws a TolkaError
 * with the sentence to show, while intArgument answers none.
 */
#include "base/tool_result.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/json.h"
#include "base/sentences.h"
#include "base/tolka_error.h"

namespace tolka {
namespace {

TEST(ToolResult, WindowIdReadsNonZeroUnsigned32BitNumbers) {
  const struct {
    const char* arguments;
    std::optional<std::uint32_t> expected;
  } accepted[] = {
      {"{}", std::nullopt},          {R"({"x": 1})", std::nullopt},
      {R"({"window_id": 42})", 42u}, {R"({"window_id": 42.0})", 42u},
      {R"({"window_id": 1})", 1u},   {R"({"window_id": 4294967295})", 4294967295u},
  };
  for (const auto& row : accepted) {
    EXPECT_EQ(windowID(*parseJson(row.arguments)), row.expected) << row.arguments;
  }
  // A key that is present but unusable throws, unlike an absent one, so null is refused while {}
  // gives none. -0.0 is integral but counts as zero, and 4294967296 is one past the 32-bit range.
  for (const char* arguments :
       {R"({"window_id": 0})", R"({"window_id": -3})", R"({"window_id": 4294967296})", R"({"window_id": 1.5})",
        R"({"window_id": "42"})", R"({"window_id": null})", R"({"window_id": true})", R"({"window_id": -0.0})",
        R"({"window_id": 1e300})", R"({"window_id": [42]})", R"({"window_id": 18446744073709551615})"}) {
    try {
      windowID(*parseJson(arguments));
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << arguments << " was accepted";
    } catch (const TolkaError& error) {
      EXPECT_EQ(error.message, kUseWindowId) << arguments;
    }
  }
}

TEST(ToolResult, IntArgumentReadsTheNamedArgument) {
  EXPECT_EQ(intArgument(*parseJson(R"({"pid": 12.0})"), "pid"), 12);
  EXPECT_EQ(intArgument(*parseJson(R"({"pid": 12.5})"), "pid"), std::nullopt);
  EXPECT_EQ(intArgument(*parseJson(R"({"other": 12})"), "pid"), std::nullopt);
  EXPECT_EQ(intArgument(*parseJson("[12]"), "pid"), std::nullopt);
}

TEST(ToolResult, ReplyCarriesTheTextAndTheStructuredObjectAsGiven) {
  // Without a second argument the structuredContent key is left out; an empty object that was
  // passed is still written.
  EXPECT_EQ(writeJson(reply(kClicked)), R"({"content":[{"type":"text","text":"clicked."}]})");
  EXPECT_EQ(writeJson(reply("", Json::object())), R"({"content":[{"type":"text","text":""}],"structuredContent":{}})");
  EXPECT_EQ(reply("set.", Json{{"items", Json::array({"a", "b"})}})["structuredContent"],
            (Json{{"items", {"a", "b"}}}));
}

TEST(ToolResult, ErrorTextOfEachKindOfError) {
  // The int shows that thrown values outside std::exception are handled too. The text "boom" does
  // not reach the answer.
  const auto textOf = [](auto error) { return errorText(std::make_exception_ptr(error)); };
  EXPECT_EQ(textOf(TolkaError(kStale)), kStale);
  EXPECT_EQ(textOf(AXDeadlineReached{}), kNoAnswer);
  EXPECT_EQ(textOf(std::runtime_error("boom")), kUnexpected);
  EXPECT_EQ(textOf(42), kUnexpected);
}

}  // namespace
}  // namespace tolka
