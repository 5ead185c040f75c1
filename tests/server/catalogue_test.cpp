/*
 * Holds the tool catalogue to two promises: the verdict given on a call and the schemas announced
 * to clients. Calls go through verdict, which turns a thrown TolkaError into its message, and
 * tables compare that message with sentences written out by hand. The announced entries are
 * written to text, parsed again and compared with literal JSON. The final test joins both sides by
 * trying the combinations of target arguments against a separate list of forms. The tests change
 * no shared state, so they can run in any order.
 */
#include "server/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/tolka_error.h"

namespace tolka {
namespace {

// The message validation fails with, or "" when the call is valid.
std::string verdict(const std::string& tool, const Json& arguments) {
  try {
    validateTool(tool, arguments);
    return "";
  } catch (const TolkaError& error) {
    return error.message;
  }
}

// These four builders spell out the sentences instead of asking the catalogue for them, so a
// changed wording shows up as a failure. For example, missing("pid", "list_windows") gives "supply
// pid for list_windows."
std::string missing(const std::string& argument, const std::string& tool) {
  return "supply " + argument + " for " + tool + ".";
}
std::string unexpected(const std::string& argument, const std::string& tool) {
  return tool + " has no " + argument + " argument. Check tools/list.";
}
std::string invalid(const std::string& argument, const std::string& tool) {
  return "supply a valid " + argument + " for " + tool + ". Check its format in tools/list.";
}
std::string incomplete(const std::string& tool) {
  return "supply one complete target for " + tool + " using the argument combinations in tools/list.";
}

// One call and the sentence it must draw. The arguments stay JSON text until the loop parses them,
// so a row controls how a number is spelled: 12.0, 1.5 and 18446744073709551616 reach the
// validator as a client would send them.
struct Call {
  std::string tool;
  std::string arguments;
  std::string expected;  // "" = valid
};

// The rows also fix which complaint wins when a call has several faults. A missing required
// argument is named before an unknown one: list_windows with just x asks for pid. Bad or unknown
// arguments are named before an unfit combination: click with pid 1 and action "lower" complains
// about action, although no target is given either.
TEST(Catalogue, ValidatesCallsWithTheFirstFailedCheck) {
  // Limits are tested on both sides. A pid runs from 1 to 2147483647, a window_id up to
  // 4294967295, and if_change_count from 0 to 9007199254740991, which is 2^53 - 1, the end of the
  // range where a double holds each integer exactly. Integers are judged by value, so 12.0 passes
  // as a pid while 1.5, true and "12" do not. Enumerated strings are matched with their case:
  // "raise" passes and "Raise" does not.
  const Call calls[] = {
      {"list_apps", "{}", ""},
      {"list_apps", R"({"pid": 1})", unexpected("pid", "list_apps")},
      {"list_windows", "{}", missing("pid", "list_windows")},
      {"list_windows", R"({"pid": 0})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": -1})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": 2147483648})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": 1.5})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": true})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": "12"})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": null})", invalid("pid", "list_windows")},
      {"list_windows", R"({"pid": 12.0})", ""},
      {"list_windows", R"({"pid": 2147483647})", ""},
      {"list_windows", R"({"x": 1})", missing("pid", "list_windows")},
      {"clipboard_restore", "{}", missing("token", "clipboard_restore")},
      {"click", R"({"pid": 1})", incomplete("click")},
      {"click", R"({"pid": 1, "element_token": "s1:3"})", ""},
      {"click", R"({"pid": 1, "element_token": "s1:3", "window_id": 7})", incomplete("click")},
      {"click", R"({"pid": 1, "window_id": 7, "snapshot_id": "s1", "x": 3})", incomplete("click")},
      {"click", R"({"pid": 1, "window_id": 7, "snapshot_id": "s1", "x": 0, "y": 2.5})", ""},
      {"click", R"({"pid": 1, "window_id": 7, "snapshot_id": "s1", "x": -1, "y": 2})", invalid("x", "click")},
      {"click", R"({"pid": 1, "element_token": "s1:3", "action": "raise"})", ""},
      {"click", R"({"pid": 1, "element_token": "s1:3", "action": "Raise"})", invalid("action", "click")},
      {"click", R"({"pid": 1, "action": "lower"})", invalid("action", "click")},
      {"click", R"({"pid": 1, "element_token": ""})", invalid("element_token", "click")},
      {"click", R"({"pid": 1, "button": "left"})", unexpected("button", "click")},
      {"hover", R"({"pid": 1, "element_token": "s1:3", "window_id": 7})", ""},
      {"hover", R"({"pid": 1, "element_token": "s1:3", "ms": 60000})", ""},
      {"hover", R"({"pid": 1, "element_token": "s1:3", "ms": 60000.5})", invalid("ms", "hover")},
      {"hover", R"({"pid": 1, "element_token": "s1:3", "ms": 0})", ""},
      {"drag", R"({"pid": 1, "window_id": 7, "from_token": "s1:1", "to_token": "s1:2"})", ""},
      {"drag", R"({"pid": 1, "from_token": "s1:1", "to_token": "s1:2"})", ""},
      {"drag", R"({"pid": 1, "from_token": "s1:1"})", incomplete("drag")},
      {"type_text", R"({"pid": 1, "text": ""})", ""},
      {"type_text", R"({"pid": 1, "text": "hi", "window_id": 7})", ""},
      {"type_text", R"({"pid": 1, "text": "hi", "window_id": 7, "element_token": "s1:3"})", incomplete("type_text")},
      {"type_text", R"({"pid": 1})", missing("text", "type_text")},
      {"launch_app", "{}", incomplete("launch_app")},
      {"launch_app", R"({"name": "Notes", "bundle_id": "com.x.notes"})", incomplete("launch_app")},
      {"launch_app", R"({"name": ""})", invalid("name", "launch_app")},
      {"launch_app", R"({"bundle_id": "com.x.notes", "urls": []})", ""},
      {"launch_app", R"({"name": "Notes", "urls": ["file:///a/b.txt", "file:c"]})", ""},
      {"launch_app", R"({"name": "Notes", "urls": ["file:///a", "https://x/"]})", invalid("urls", "launch_app")},
      {"launch_app", R"({"name": "Notes", "urls": [" file:///a"]})", invalid("urls", "launch_app")},
      {"launch_app", R"({"name": "Notes", "urls": ["x\nfile:///a"]})", invalid("urls", "launch_app")},
      {"launch_app", R"({"name": "Notes", "urls": "file:///a"})", invalid("urls", "launch_app")},
      {"invoke_menu", R"({"pid": 1, "path": ["File"]})", invalid("path", "invoke_menu")},
      {"invoke_menu", R"({"pid": 1, "path": ["File", ""]})", invalid("path", "invoke_menu")},
      {"invoke_menu", R"({"pid": 1, "path": ["File", "Save…"], "window_id": 7})", ""},
      {"scroll", R"({"pid": 1, "direction": "down", "amount": 0})", invalid("amount", "scroll")},
      {"scroll", R"({"pid": 1, "direction": "down", "amount": 0.25})", ""},
      {"scroll", R"({"pid": 1, "direction": "down", "amount": 2147483648})", invalid("amount", "scroll")},
      {"scroll", R"({"pid": 1, "direction": "Down"})", invalid("direction", "scroll")},
      {"get_window_state", R"({"pid": 1, "timeout_ms": 0})", invalid("timeout_ms", "get_window_state")},
      {"get_window_state", R"({"pid": 1, "window_id": 4294967295, "max_elements": 500, "query": ""})", ""},
      {"get_window_state", R"({"pid": 1, "window_id": 4294967296})", invalid("window_id", "get_window_state")},
      {"get_window_state", R"({"pid": 1, "include_screenshot": 1})", invalid("include_screenshot", "get_window_state")},
      {"set_value", R"({"pid": 1, "element_token": "s1:3", "value": "a"})", ""},
      {"set_value", R"({"pid": 1, "element_token": "s1:3", "value": -2.5})", ""},
      {"set_value", R"({"pid": 1, "element_token": "s1:3", "value": false})", ""},
      {"set_value", R"({"pid": 1, "element_token": "s1:3", "value": null})", invalid("value", "set_value")},
      {"set_value", R"({"pid": 1, "element_token": "s1:3", "value": []})", invalid("value", "set_value")},
      {"set_value", R"({"pid": 1, "element_token": "s1:3", "value": {}})", invalid("value", "set_value")},
      {"press_key", R"({"pid": 1, "key": "a", "modifiers": ["cmd", "shift"], "delivery_mode": "foreground"})", ""},
      {"press_key", R"({"pid": 1, "key": "a", "modifiers": ["Cmd"]})", invalid("modifiers", "press_key")},
      {"press_key", R"({"pid": 1, "key": "a", "modifiers": "cmd"})", invalid("modifiers", "press_key")},
      {"press_key", R"({"pid": 1, "key": ""})", invalid("key", "press_key")},
      {"clipboard_restore", R"({"token": "t"})", missing("if_change_count", "clipboard_restore")},
      {"clipboard_restore", R"({"token": "t", "if_change_count": 0})", ""},
      {"clipboard_restore", R"({"token": "t", "if_change_count": -1})",
       invalid("if_change_count", "clipboard_restore")},
      {"clipboard_write", R"({"text": "a", "if_change_count": 9007199254740991})", ""},
      {"clipboard_write", R"({"text": "a", "if_change_count": 9007199254740992})",
       invalid("if_change_count", "clipboard_write")},
      {"clipboard_write", R"({"text": "a", "if_change_count": 18446744073709551616})",
       invalid("if_change_count", "clipboard_write")},
      {"clipboard_read", R"({"include_text": false})", ""},
      {"nope", "{}", "unknown tool \"nope\". Use tools/list to see the available tools."},
  };
  for (const Call& call : calls) {
    const auto arguments = parseJson(call.arguments);
    ASSERT_TRUE(arguments.has_value()) << call.arguments;
    EXPECT_EQ(verdict(call.tool, *arguments), call.expected) << call.tool << " " << call.arguments;
  }
}

// Calls valid directly with small schemas, malformed ones included, to pin how it reads the
// keywords. A schema without a usable type accepts nothing: {} rejects "x", and a type list
// holding the number 5 rejects 1. minLength asks for a non-empty string whatever its number: "ab"
// passes with 5 and "" fails with 0. Limits of the wrong kind are ignored, as with minimum true
// and maximum "4" for the value 5, and so is an enum with a non-string entry. A pattern that does
// not compile rejects the value.
TEST(Catalogue, ValidFollowsTheSchemaKeywords) {
  const struct {
    const char* value;
    const char* schema;
    bool expected;
  } cases[] = {
      {"true", R"({"type": ["string", "boolean"]})", true},
      {"1", R"({"type": "boolean"})", false},
      {"2.5", R"({"type": "integer"})", false},
      {"-3.0", R"({"type": "integer"})", true},
      {"1", R"({"type": ["number", 5]})", false},
      {"\"x\"", R"({})", false},
      {"\"ab\"", R"({"type": "string", "minLength": 5})", true},
      {"\"\"", R"({"type": "string", "minLength": 0})", false},
      {"\"b\"", R"({"type": "string", "enum": ["a", 1]})", true},
      {"\"b\"", R"({"type": "string", "pattern": "["})", false},
      {"[\"a\"]", R"({"type": "array"})", false},
      {"[]", R"({"type": "array", "items": {}, "minItems": 1.5})", true},
      {"[1]", R"({"type": "array", "items": {"type": "number"}, "minItems": 2})", false},
      {"5", R"({"type": "number", "minimum": true, "maximum": "4"})", true},
      {"0", R"({"type": "number", "exclusiveMinimum": 0})", false},
      {"null", R"({"type": "null"})", false},
      {"{}", R"({"type": "object"})", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(valid(*parseJson(row.value), *parseJson(row.schema)), row.expected)
        << row.value << " against " << row.schema;
  }
}

// Key order is the writer's own, so entries are compared as unordered JSON.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(writeJson(value)); }

// Looks up a tool's catalogue entry. An unknown name records a failure and yields a null JSON
// value, so the caller still has something to refer to; the static keeps that reference valid
// after the return. EXPECT is used because ASSERT can't stand in a function that returns a value.
const Json& entry(const std::string& name) {
  const Json* found = findTool(name);
  EXPECT_NE(found, nullptr) << name;
  static const Json none;
  return found != nullptr ? *found : none;
}

TEST(Catalogue, ListsTheToolsInOrder) {
  std::vector<std::string> names;
  for (const Json& tool : toolsList()) names.push_back(tool.at("name").get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"list_apps", "list_windows", "get_window_state", "click", "right_click",
                                             "double_click", "invoke_menu", "type_text", "set_value", "press_key",
                                             "scroll", "clipboard_read", "clipboard_write", "clipboard_save",
                                             "clipboard_restore", "launch_app", "drag", "hover"}));
  EXPECT_EQ(fields().size(), 33u);
}

// The entry is compared whole, so an extra or missing keyword fails too. In oneOf, a form lists
// the arguments it needs and sets the rival ones to false, a schema no value satisfies; that keeps
// the forms exclusive. With element_token and action given, the first form fails on action, the
// second lacks window_id, and the third alone fits.
TEST(Catalogue, ClickEntry) {
  EXPECT_EQ(unordered(entry("click")), nlohmann::json::parse(R"({
    "name": "click",
    "description": "Press a numbered row, click screenshot pixels, or raise the row's window within its app.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "pid": {"type": "integer", "minimum": 1, "maximum": 2147483647},
        "element_token": {"type": "string", "minLength": 1, "description": "snapshot_id:N from get_window_state."},
        "window_id": {"type": "integer", "minimum": 1, "maximum": 4294967295},
        "snapshot_id": {"type": "string", "minLength": 1,
                        "description": "The snapshot_id of the latest screenshot of this window."},
        "x": {"type": "number", "minimum": 0},
        "y": {"type": "number", "minimum": 0},
        "action": {"type": "string", "enum": ["raise"]}
      },
      "required": ["pid"],
      "additionalProperties": false,
      "oneOf": [
        {"required": ["element_token"],
         "properties": {"window_id": false, "snapshot_id": false, "x": false, "y": false, "action": false}},
        {"required": ["window_id", "snapshot_id", "x", "y"],
         "properties": {"element_token": false, "action": false}},
        {"required": ["element_token", "action"],
         "properties": {"window_id": false, "snapshot_id": false, "x": false, "y": false}}
      ]
    }
  })"));
}

// A tool without target forms has no oneOf at all, while required is written even when empty.
TEST(Catalogue, EntriesWithoutFormsAndWithChangeCounts) {
  EXPECT_EQ(unordered(entry("list_apps")), nlohmann::json::parse(R"({
    "name": "list_apps", "description": "List running desktop applications.",
    "inputSchema": {"type": "object", "properties": {}, "required": [], "additionalProperties": false}
  })"));
  EXPECT_EQ(unordered(entry("clipboard_write")), nlohmann::json::parse(R"({
    "name": "clipboard_write",
    "description": "Write plain text to the clipboard. With if_change_count, refuse when the clipboard's change count is already another; a copy made during the write itself is not detected.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "text": {"type": "string"},
        "if_change_count": {"type": "integer", "minimum": 0, "maximum": 9007199254740991}
      },
      "required": ["text"],
      "additionalProperties": false
    }
  })"));
  EXPECT_EQ(unordered(entry("launch_app")["inputSchema"]), nlohmann::json::parse(R"({
    "type": "object",
    "properties": {
      "urls": {"type": "array", "items": {"type": "string", "pattern": "^file:"}},
      "name": {"type": "string", "minLength": 1},
      "bundle_id": {"type": "string", "minLength": 1}
    },
    "required": [],
    "additionalProperties": false,
    "oneOf": [
      {"required": ["name"], "properties": {"bundle_id": false}},
      {"required": ["bundle_id"], "properties": {"name": false}}
    ]
  })"));
}

// Equal JSON numbers compare equal whatever their kind, so the kind is checked on its own.
void expectIntegralNumbersOnly(const nlohmann::json& value, const std::string& where) {
  if (value.is_number()) {
    EXPECT_TRUE(value.is_number_integer()) << where << " = " << value.dump();
  }
  if (value.is_structured()) {
    // For arrays, items() yields the index as the key, so a failure names a path such as
    // /3/inputSchema/properties/x/minimum, where 3 is click.
    for (const auto& [key, item] : value.items()) expectIntegralNumbersOnly(item, where + "/" + key);
  }
}

TEST(Catalogue, SchemaNumbersAreWrittenAsIntegers) {
  // The written text is examined and not the value in memory, since the text is what a client
  // reads.
  expectIntegralNumbersOnly(nlohmann::json::parse(writeJson(toolsList())), "");
}

// The target forms as the tools announce them, kept here apart from the catalogue's own tables.
using Form = std::set<std::string>;
// Maps a tool to the sets of target arguments it accepts, built once on first use. An empty set
// means that the tool also works with no target argument, as type_text does with pid and text
// alone. The test below covers just the tools listed here, so a tool that gains target forms has
// to be added.
const std::map<std::string, std::vector<Form>>& formsByTool() {
  static const Form row = {"element_token"};
  static const Form pixels = {"window_id", "snapshot_id", "x", "y"};
  static const std::map<std::string, std::vector<Form>> forms = {
      {"click", {row, pixels, {"element_token", "action"}}},
      {"right_click", {row, pixels}},
      {"double_click", {row, pixels}},
      {"type_text", {{}, {"window_id"}, row, pixels}},
      {"scroll", {{}, {"window_id"}, row, pixels}},
      {"launch_app", {{"name"}, {"bundle_id"}}},
      {"drag",
       {{"from_token", "to_token"},
        {"snapshot_id", "window_id", "from_token", "to_x", "to_y"},
        {"snapshot_id", "window_id", "from_x", "from_y", "to_token"},
        {"snapshot_id", "window_id", "from_x", "from_y", "to_x", "to_y"},
        {"window_id", "from_token", "to_token"}}},
      {"hover", {row, pixels, {"element_token", "window_id"}}},
  };
  return forms;
}

// Tries all subsets of the arguments that a tool's forms mention, so unlikely combinations are
// covered as well. drag mentions eight arguments and gets 256 calls, click six and 64.
TEST(Catalogue, AcceptsATargetExactlyWhenOneFormFits) {
  // Each value satisfies its own field's schema, so a refusal can come from the combination alone.
  const Json validValues = {{"element_token", "s1:3"},
                            {"from_token", "s1:4"},
                            {"to_token", "s1:5"},
                            {"window_id", 7},
                            {"snapshot_id", "s1"},
                            {"x", 1},
                            {"y", 2.5},
                            {"from_x", 3},
                            {"from_y", 4},
                            {"to_x", 5},
                            {"to_y", 6},
                            {"action", "raise"},
                            {"name", "Notes"},
                            {"bundle_id", "com.x.notes"}};
  // Values for arguments required outside the forms. If a listed tool gains another required
  // argument, at() throws below until a value is added here.
  const Json requiredValues = {{"pid", 1}, {"text", "hi"}, {"direction", "down"}};
  for (const auto& [tool, forms] : formsByTool()) {
    Form all;
    for (const Form& form : forms) all.insert(form.begin(), form.end());
    // The set removes names shared by several forms; the vector gives each name a position, and
    // that position is its bit in subset.
    const std::vector<std::string> names(all.begin(), all.end());
    Json base = Json::object();
    for (const Json& required : entry(tool)["inputSchema"]["required"]) {
      base[required.get<std::string>()] = requiredValues.at(required.get<std::string>());
    }
    // For launch_app the names are bundle_id and name in sorted order: 0 gives neither and is
    // refused, 1 gives bundle_id, 2 gives name, and 3 gives both and is refused.
    for (unsigned subset = 0; subset < (1u << names.size()); ++subset) {
      Form given;
      Json arguments = base;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if ((subset & (1u << i)) == 0) continue;
        given.insert(names[i]);
        arguments[names[i]] = validValues.at(names[i]);
      }
      const auto fitting = std::count(forms.begin(), forms.end(), given);
      // Guards the table itself: a form listed twice would count 2 and make a valid call look
      // unfit.
      ASSERT_LE(fitting, 1) << tool;
      EXPECT_EQ(verdict(tool, arguments), fitting == 1 ? "" : incomplete(tool)) << tool << " " << writeJson(arguments);
    }
  }
}

}  // namespace
}  // namespace tolka
