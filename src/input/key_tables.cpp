#include "input/key_tables.h"

namespace tolka {

const std::map<std::string, platform::CGKeyCode>& namedKeys() {
  static const std::map<std::string, platform::CGKeyCode> table{
      {"return", 36}, {"enter", 36},   {"kpenter", 76},   {"tab", 48},       {"space", 49},
      {"escape", 53}, {"esc", 53},     {"delete", 117},   {"backspace", 51}, {"forwarddelete", 117},
      {"up", 126},    {"down", 125},   {"left", 123},     {"right", 124},    {"home", 115},
      {"end", 119},   {"pageup", 116}, {"pagedown", 121}, {"f1", 122},       {"f2", 120},
      {"f3", 99},     {"f4", 118},     {"f5", 96},        {"f6", 97},        {"f7", 98},
      {"f8", 100},    {"f9", 101},     {"f10", 109},      {"f11", 103},      {"f12", 111},
  };
  return table;
}

const std::map<std::string, std::string>& keyAliases() {
  static const std::map<std::string, std::string> table{
      {"arrowup", "up"},
      {"arrowdown", "down"},
      {"arrowleft", "left"},
      {"arrowright", "right"},
      {"pgup", "pageup"},
      {"pgdn", "pagedown"},
      {"next", "pagedown"},
      {"prior", "pageup"},
      {"plus", "+"},
      {"minus", "-"},
      {"asterisk", "*"},
      {"slash", "/"},
      {"del", "delete"},
      {"bksp", "backspace"},
      {"fwddelete", "forwarddelete"},
      {"deleteforward", "forwarddelete"},
      {"ret", "return"},
  };
  return table;
}

const std::vector<Modifier>& modifiers() {
  static const std::vector<Modifier> table{
      {{"cmd", "command"}, 55, platform::kCGEventFlagMaskCommand},
      {{"ctrl", "control"}, 59, platform::kCGEventFlagMaskControl},
      {{"alt", "opt", "option"}, 58, platform::kCGEventFlagMaskAlternate},
      {{"shift"}, 56, platform::kCGEventFlagMaskShift},
      {{"fn"}, 63, platform::kCGEventFlagMaskSecondaryFn},
  };
  return table;
}

}  // namespace tolka
