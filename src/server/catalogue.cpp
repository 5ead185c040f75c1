/*
 * Builds the tool catalogue as JSON on first use and checks calls against that same JSON.
 * buildFields() makes one schema per argument name, and tool() copies the schemas a tool needs
 * into its entry, together with a "oneOf" when the tool has alternative targets. validateTool()
 * finds the entry, checks the required names, then each given value through valid(), and last the
 * combination of target arguments. The built JSON is constant and shared, so references and
 * pointers into it stay good for the life of the process.
 */
#include "server/catalogue.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/tolka_error.h"
#include "platform/text.h"

namespace tolka {

namespace {

using Names = std::vector<std::string>;
using Forms = std::vector<Names>;

// Schema pieces that several arguments share. They are copied into each field, so a change here
// reaches every argument built from the piece.
struct Fragments {
  Json string = {{"type", "string"}};
  Json named = {{"type", "string"}, {"minLength", 1}};
  Json boolean = {{"type", "boolean"}};
  Json coordinate = {{"type", "number"}, {"minimum", 0}};
  Json positiveInteger = {{"type", "integer"}, {"minimum", 1}, {"maximum", 2147483647}};
  Json token = {{"type", "string"}, {"minLength", 1}, {"description", "snapshot_id:N from get_window_state."}};
};

const Fragments& fragments() {
  static const Fragments built;
  return built;
}

// The validators below read "type", "minimum", "exclusiveMinimum", "maximum", "minLength", "enum",
// "pattern", "items" and "minItems". Another keyword put here would be announced to the client but
// not checked, until a validator learns it.
Json buildFields() {
  const Fragments& f = fragments();
  Json schemas = Json::object();
  schemas["pid"] = f.positiveInteger;
  // The maximum is the largest unsigned 32-bit number; the LL suffix keeps the literal a signed
  // 64-bit one.
  schemas["window_id"] = {{"type", "integer"}, {"minimum", 1}, {"maximum", 4294967295LL}};
  schemas["snapshot_id"] = {{"type", "string"},
                            {"minLength", 1},
                            {"description", "The snapshot_id of the latest screenshot of this window."}};
  schemas["query"] = f.string;
  schemas["include_screenshot"] = f.boolean;
  schemas["timeout_ms"] = f.positiveInteger;
  schemas["max_elements"] = f.positiveInteger;
  schemas["element_token"] = f.token;
  schemas["x"] = f.coordinate;
  schemas["y"] = f.coordinate;
  schemas["action"] = {{"type", "string"}, {"enum", Json::array({"raise"})}};
  schemas["choose"] = f.named;
  // A path has at least two steps, none of them empty: ["File"] is refused, ["File", "Save"]
  // passes.
  schemas["path"] = {{"type", "array"}, {"items", f.named}, {"minItems", 2}};
  schemas["text"] = f.string;
  schemas["include_text"] = f.boolean;
  // Three types are open here; null, an array or an object is refused.
  schemas["value"] = {{"type", Json::array({"string", "number", "boolean"})}};
  schemas["token"] = f.named;
  // Above 2^53 - 1 a change count no longer reads back exactly, and the clipboard check would be lost.
  schemas["if_change_count"] = {{"type", "integer"}, {"minimum", 0}, {"maximum", 9007199254740991LL}};
  schemas["key"] = {{"type", "string"},
                    {"minLength", 1},
                    {"description",
                     "A letter, digit, punctuation mark, return, enter, kpenter, tab, space, escape, "
                     "delete, forwarddelete, arrow (up/down/left/right), home, end, pageup, pagedown, or "
                     "f1 through f12."}};
  schemas["modifiers"] = {
      {"type", "array"},
      {"items",
       {{"type", "string"},
        {"enum", Json::array({"cmd", "ctrl", "alt", "opt", "shift", "fn", "command", "control", "option"})}}}};
  schemas["delivery_mode"] = {{"type", "string"}, {"enum", Json::array({"background", "foreground"})}};
  schemas["direction"] = {{"type", "string"}, {"enum", Json::array({"up", "down", "left", "right"})}};
  // Zero itself is refused, while a fraction such as 0.5 passes.
  schemas["amount"] = {{"type", "number"}, {"exclusiveMinimum", 0}, {"maximum", 2147483647}};
  schemas["bundle_id"] = f.named;
  schemas["name"] = f.named;
  // Without "minItems" an empty list passes; each entry that is given must begin with "file:".
  schemas["urls"] = {{"type", "array"}, {"items", {{"type", "string"}, {"pattern", "^file:"}}}};
  schemas["from_token"] = f.token;
  schemas["from_x"] = f.coordinate;
  schemas["from_y"] = f.coordinate;
  schemas["to_token"] = f.token;
  schemas["to_x"] = f.coordinate;
  schemas["to_y"] = f.coordinate;
  schemas["ms"] = {{"type", "number"}, {"minimum", 0}, {"maximum", 60000}};
  return schemas;
}

// A row, or pixels of the latest screenshot.
Forms targets() { return {{"element_token"}, {"window_id", "snapshot_id", "x", "y"}}; }

// Each end is a row or a pixel. As soon as one end is a pixel, the form also needs the window and
// the snapshot the pixel belongs to; two rows need neither.
Forms dragTargets() {
  return {{"from_token", "to_token"},
          {"snapshot_id", "window_id", "from_token", "to_x", "to_y"},
          {"snapshot_id", "window_id", "from_x", "from_y", "to_token"},
          {"snapshot_id", "window_id", "from_x", "from_y", "to_x", "to_y"}};
}

// `forms` is taken by value, so the caller's list stays as it was and the longer copy is returned.
Forms with(Forms forms, const Forms& more) {
  forms.insert(forms.end(), more.begin(), more.end());
  return forms;
}

bool has(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One catalogue entry; `forms` are the alternative target forms, each branch of "oneOf" naming what its
// form needs and forbidding the target arguments of every other form.
Json tool(std::string_view name, std::string_view description, const Names& required, const Names& optional,
          const Forms& forms) {
  // The union of all forms' arguments, each once. For click it is element_token, window_id,
  // snapshot_id, x, y and action.
  Names formFields;
  for (const Names& form : forms) {
    for (const std::string& field : form) {
      if (!has(formFields, field)) formFields.push_back(field);
    }
  }
  // Required names come first, then optional ones, then those of the forms. An argument in two
  // groups is listed once.
  Names names;
  for (const Names* group : std::initializer_list<const Names*>{&required, &optional, &formFields}) {
    for (const std::string& field : *group) {
      if (!has(names, field)) names.push_back(field);
    }
  }
  Json properties = Json::object();
  // at() throws for a name that buildFields() does not define, so a misspelt argument in the list
  // below shows as soon as the catalogue is built.
  for (const std::string& field : names) properties[field] = fields().at(field);
  // "required" is written even when it is empty, because validateTool() reads it with at().
  // Arguments that belong to a form are not in it; they are demanded by the branches.
  Json schema = {{"type", "object"},
                 {"properties", std::move(properties)},
                 {"required", Json(required)},
                 {"additionalProperties", false}};
  if (!forms.empty()) {
    Json branches = Json::array();
    for (const Names& form : forms) {
      Json forbidden = Json::object();
      // The schema `false` accepts nothing, so a listed argument may not appear. For click, the
      // branch of the plain element_token form forbids window_id, snapshot_id, x, y and action.
      for (const std::string& field : formFields) {
        if (!has(form, field)) forbidden[field] = false;
      }
      branches.push_back({{"required", Json(form)}, {"properties", std::move(forbidden)}});
    }
    schema["oneOf"] = std::move(branches);
  }
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

Json buildToolsList() {
  // The empty form is a call without any target argument. It needs a branch of its own, since
  // otherwise "oneOf" would refuse such a call; the next form names a window alone.
  const Forms windowTargets = with({{}, {"window_id"}}, targets());
  Json tools = Json::array();
  const auto add = [&](std::string_view name, std::string_view description, const Names& required,
                       const Names& optional,
                       const Forms& forms) { tools.push_back(tool(name, description, required, optional, forms)); };
  add("list_apps", "List running desktop applications.", {}, {}, {});
  add("list_windows", "List the application's windows in stacking order.", {"pid"}, {}, {});
  add("get_window_state", "Read numbered accessibility rows and optionally capture the window.", {"pid"},
      {"window_id", "query", "include_screenshot", "max_elements", "timeout_ms"}, {});
  // Raising is a separate form because the plain element_token form forbids "action". So "action"
  // goes with a row and not with pixels.
  add("click", "Press a numbered row, click screenshot pixels, or raise the row's window within its app.", {"pid"}, {},
      with(targets(), {{"element_token", "action"}}));
  add("right_click", "Return a context menu's item titles and dismiss it, or choose an item.", {"pid"}, {"choose"},
      targets());
  add("double_click", "Double-click a row or screenshot pixels.", {"pid"}, {}, targets());
  add("invoke_menu", "Run a menu command by its path from the menu bar.", {"pid", "path"}, {"window_id"}, {});
  add("type_text", "Insert text in the specified field or the window's focused field.", {"pid", "text"}, {},
      windowTargets);
  add("set_value", "Set a control's value or select a choice.", {"pid", "element_token", "value"}, {}, {});
  // Here element_token and window_id are plain optional arguments, not forms: no "oneOf" is made,
  // and a call may give both, either or neither.
  add("press_key", "Send a key to the target. Foreground delivery temporarily activates the app.", {"pid", "key"},
      {"modifiers", "element_token", "window_id", "delivery_mode"}, {});
  add("scroll", "Scroll a target's scroll area by a fraction of a page.", {"pid", "direction"}, {"amount"},
      windowTargets);
  add("clipboard_read", "Read plain text from the clipboard.", {}, {"include_text"}, {});
  add("clipboard_write",
      "Write plain text to the clipboard. With if_change_count, refuse when the clipboard's change count "
      "is already another; a copy made during the write itself is not detected.",
      {"text"}, {"if_change_count"}, {});
  add("clipboard_save", "Save all clipboard items and types in memory. Returns a token and change_count.", {},
      {"include_text"}, {});
  add("clipboard_restore",
      "Restore a saved clipboard unless its change count is already not if_change_count; a copy made "
      "during the restore itself is not detected.",
      {"token", "if_change_count"}, {}, {});
  // Two forms of one argument each: a call gives the name or the bundle identifier, but not both
  // and not neither.
  add("launch_app", "Open an application and optional file URLs in the background.", {}, {"urls"},
      {{"name"}, {"bundle_id"}});
  // The added form lets a drag between rows also name the window, which the form with the two
  // tokens alone forbids.
  add("drag", "Drag between row centres or screenshot pixel coordinates.", {"pid"}, {},
      with(dragTargets(), {{"window_id", "from_token", "to_token"}}));
  add("hover", "Hover over a row or screenshot pixels for the specified milliseconds.", {"pid"}, {"ms"},
      with(targets(), {{"element_token", "window_id"}}));
  return tools;
}

// Whether the schema's "type" (one string, or an array of strings) includes `type`; a missing or other
// "type" counts as the empty string.
bool typeIncludes(const Json& schema, std::string_view type) {
  const auto found = schema.find("type");
  if (found != schema.end() && found->is_string()) return found->get_ref<const std::string&>() == type;
  if (found != schema.end() && found->is_array() &&
      std::all_of(found->begin(), found->end(), [](const Json& t) { return t.is_string(); })) {
    return std::any_of(found->begin(), found->end(),
                       [&](const Json& t) { return t.get_ref<const std::string&>() == type; });
  }
  return type.empty();
}

// A bound the schema holds as a number (a Boolean is none).
std::optional<double> bound(const Json& schema, const char* key) {
  const auto found = schema.find(key);
  if (found == schema.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

bool validNumber(double number, const Json& schema) {
  // Each comparison with a NaN is false, so without this line a NaN would slip past the bounds of
  // a "number".
  if (!std::isfinite(number)) return false;
  if (!typeIncludes(schema, "number") && !(typeIncludes(schema, "integer") && std::round(number) == number)) {
    return false;
  }
  if (const auto minimum = bound(schema, "minimum"); minimum && *minimum > number) return false;
  // The bound itself is refused: with 0, the number 0 fails and 0.1 passes.
  if (const auto exclusive = bound(schema, "exclusiveMinimum"); exclusive && *exclusive >= number) {
    return false;
  }
  if (const auto maximum = bound(schema, "maximum"); maximum && *maximum < number) return false;
  return true;
}

// Compiled patterns, kept so that validation does not compile one per call. A pattern that does not
// compile matches nothing.
bool patternFound(const std::string& pattern, const std::string& text) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<platform::Regex>> compiled;
  std::optional<platform::Regex> expression;
  {
    // The lock guards the map, which all callers share. The expression is copied out so that the
    // search runs after the lock is released. A pattern that failed to compile is kept as well,
    // and is not compiled again.
    std::lock_guard lock(mutex);
    auto found = compiled.find(pattern);
    if (found == compiled.end()) found = compiled.emplace(pattern, platform::Regex::compile(pattern)).first;
    expression = found->second;
  }
  return expression && expression->search(text).value_or(false);
}

// "minLength" is read as "not empty", whatever its number. An "enum" of strings settles the matter
// alone, and a "pattern" beside it is not consulted.
bool validString(const std::string& text, const Json& schema) {
  if (!typeIncludes(schema, "string")) return false;
  if (schema.contains("minLength") && text.empty()) return false;
  const auto members = schema.find("enum");
  if (members != schema.end() && members->is_array() &&
      std::all_of(members->begin(), members->end(), [](const Json& m) { return m.is_string(); })) {
    return std::any_of(members->begin(), members->end(),
                       [&](const Json& m) { return m.get_ref<const std::string&>() == text; });
  }
  const auto pattern = schema.find("pattern");
  if (pattern != schema.end() && pattern->is_string()) {
    return patternFound(pattern->get_ref<const std::string&>(), text);
  }
  return true;
}

// The schema must have an "items" object, or even an empty array is refused. Elements go back
// through valid(), so nested arrays would be checked the same way.
bool validArray(const Json& array, const Json& schema) {
  if (!typeIncludes(schema, "array")) return false;
  const auto items = schema.find("items");
  if (items == schema.end() || !items->is_object()) return false;
  const auto minItems = schema.find("minItems");
  if (minItems != schema.end() && minItems->is_number_integer() &&
      static_cast<double>(array.size()) < minItems->get<double>()) {
    return false;
  }
  return std::all_of(array.begin(), array.end(), [&](const Json& item) { return valid(item, *items); });
}

// True for an empty `names`, which is how the form without a target gets past this half of the
// check.
bool contains(const Json& arguments, const Json& names) {
  return std::all_of(names.begin(), names.end(),
                     [&](const Json& name) { return arguments.contains(name.get_ref<const std::string&>()); });
}

// Looks only at the keys of `properties`: a forbidden argument counts as present whatever its
// value, null included.
bool containsNone(const Json& arguments, const Json& properties) {
  for (const auto& property : properties.items()) {
    if (arguments.contains(property.key())) return false;
  }
  return true;
}

}  // namespace

// Must not call toolsList(): building that list calls this function, and the two initialisations
// would wait on each other.
const Json& fields() {
  static const Json built = buildFields();
  return built;
}

const Json& toolsList() {
  static const Json built = buildToolsList();
  return built;
}

// The pointer leads into the shared list, so the caller does not own it. Names are compared
// exactly, case included.
const Json* findTool(std::string_view name) {
  for (const Json& entry : toolsList()) {
    if (entry.at("name").get_ref<const std::string&>() == name) return &entry;
  }
  return nullptr;
}

// Picks the check by the value's own type, and the check then asks whether the schema allows that
// type. Null and objects fit no schema, and a schema that is not an object, such as `false`,
// accepts nothing.
bool valid(const Json& value, const Json& schema) {
  if (!schema.is_object()) return false;
  if (value.is_boolean()) return typeIncludes(schema, "boolean");
  if (value.is_number()) return validNumber(value.get<double>(), schema);
  if (value.is_string()) return validString(value.get_ref<const std::string&>(), schema);
  if (value.is_array()) return validArray(value, schema);
  return false;
}

// The order of the checks decides which message the client sees: unknown tool, missing required
// argument, unknown or malformed argument, then incomplete or mixed target.
void validateTool(std::string_view name, const Json& arguments) {
  const Json* entry = findTool(name);
  const Json* schema = entry != nullptr && entry->contains("inputSchema") ? &(*entry)["inputSchema"] : nullptr;
  const Json* properties = schema != nullptr && schema->contains("properties") ? &(*schema)["properties"] : nullptr;
  if (properties == nullptr || !properties->is_object()) {
    throw TolkaError{"unknown tool \"" + std::string(name) + "\". Use tools/list to see the available tools."};
  }
  static const Json none = Json::object();
  // Arguments that are not an object count as none given: list_apps still passes, while
  // list_windows fails with "supply pid for list_windows."
  const Json& given = arguments.is_object() ? arguments : none;
  for (const Json& required : schema->at("required")) {
    const auto& argument = required.get_ref<const std::string&>();
    if (!given.contains(argument)) throw TolkaError{"supply " + argument + " for " + std::string(name) + "."};
  }
  for (const auto& [argument, value] : given.items()) {
    const auto property = properties->find(argument);
    if (property == properties->end()) {
      throw TolkaError{std::string(name) + " has no " + argument + " argument. Check tools/list."};
    }
    if (!valid(value, *property)) {
      throw TolkaError{"supply a valid " + argument + " for " + std::string(name) +
                       ". Check its format in tools/list."};
    }
  }
  const auto branches = schema->find("oneOf");
  if (branches == schema->end()) return;
  // A branch matches only when the target arguments given are exactly those of its form. As a
  // tool's forms all differ, at most one can match, and the first match is enough for "oneOf". For
  // click, element_token with x fails: the row forms forbid x, and the pixel form lacks window_id.
  for (const Json& branch : *branches) {
    if (contains(given, branch.at("required")) && containsNone(given, branch.at("properties"))) return;
  }
  throw TolkaError{"supply one complete target for " + std::string(name) +
                   " using the argument combinations in tools/list."};
}

}  // namespace tolka
