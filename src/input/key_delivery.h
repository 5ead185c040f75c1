// Keys addressed to a background application land wherever its keyboard focus is when they arrive: the
// checks that the target window and row hold keyboard focus, giving a row focus, posting a chord's events
// after the checks, press_key's foreground delivery, and the small decisions press_key makes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/windows.h"
#include "platform/ax.h"
#include "platform/events.h"

namespace tolka {

enum class MenuAim { lands, elsewhere };
enum class StaleShortcut { inWindow, appWide, refused };
// Whether keys may go only while the target application is in front.
enum class AppInFront { optional, required };

// All throw TolkaError (the accessibility reads' failures pass on); request thread.
std::optional<platform::Element> focusedWindow(const platform::Element& app);
void checkKeyWindow(const WindowInfo& window, const platform::Element& app);
bool holdsFocus(const platform::Element& row, const platform::Element& app);
void focusRow(const platform::Element& row, const platform::Element& app);
void postChord(pid_t pid, const WindowInfo& window, const std::optional<platform::Element>& row,
               const std::vector<platform::Event>& events, AppInFront front = AppInFront::optional);
// `confirmRow` runs once the row holds focus, before any key goes out; it throws to send nothing.
std::string foregroundKey(pid_t pid, const WindowInfo& window, const std::optional<platform::Element>& row,
                          const std::vector<platform::Event>& events, const std::function<void()>& confirmRow = {});
// A text field, text area, search field or combo box.
bool isTextRole(const platform::Element& element);
bool isTextFieldApart(const platform::Element& element, const platform::Element& other);

// For any window value that compares for equality.
template <class Window>
MenuAim menuAim(const std::optional<Window>& key, const std::optional<Window>& main, const std::vector<Window>& aimed,
                bool namesOwnFocus) {
  const std::optional<Window>& window = key ? key : main;
  if (!namesOwnFocus || !window) return MenuAim::lands;
  for (const Window& w : aimed) {
    if (w == *window) return MenuAim::lands;
  }
  return MenuAim::elsewhere;
}

inline StaleShortcut staleShortcut(bool windowLives, bool cameUpInAction) {
  if (windowLives) return StaleShortcut::inWindow;
  return cameUpInAction ? StaleShortcut::appWide : StaleShortcut::refused;
}

}  // namespace tolka
