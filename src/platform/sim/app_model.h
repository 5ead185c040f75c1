// How an application behaves where applications differ, one application model per family, found in
// one table: a generic AppKit application, the Chromium family and the seller's editor. LibreOffice Calc
// joins as a family of its own, with its builder. The variants an application shows where the
// documentation leaves a point open (world.h) are per application, beside its model.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/state.h"

namespace tolka::sim {

struct AppModel {
  std::string family;
  // What the application element offers beyond the generic one.
  void (*setUp)(AppState&) = nullptr;
  // Whether a web area of the application shows its content to accessibility.
  bool (*showsWebContent)(const AppState&) = nullptr;
  // What the app does with an event delivered to it, when its main thread gets to it; reactions go to
  // `later`.
  void (*take)(World::State&, AppState&, const EventRecord&, std::vector<Work>& later) = nullptr;
};

enum class AppFamily { generic, chromium, editor, calc };

const AppModel& appModel(AppFamily family);

// How AppKit hands an event to the app's windows and controls (delivery.cpp).
void appKitTake(World::State& s, AppState& app, const EventRecord& event, std::vector<Work>& later);

// A pixel wheel event the app took in `window` at `point` (global): it scrolls the innermost scroll
// area there (scroll_areas.cpp).
void takeWheel(World::State& s, std::uint64_t window, platform::Point point, const EventRecord& event);

// A key event that an open menu of the app takes (menu_keys.cpp): true when one is open.
// `text` is the key's character.
bool takeMenuKey(World::State& s, AppState& app, const EventRecord& event, const std::u16string& text,
                 std::vector<Work>& later);
// The app whose open menus take the seller's input (OpenMenuInput::takesHardware); null for none.
AppState* menuTakingHardware(World::State& s);

// A command or control key-down that runs a menu item's shortcut (key_equivalents.cpp): true when an
// item took it; `text` is the key's character.
bool takeKeyEquivalent(World::State& s, AppState& app, const EventRecord& event, const std::u16string& text,
                       std::vector<Work>& later);

// A menu item's standard action reaching the focused control of the app's key window
// (key_equivalents.cpp).
void sendToFocused(World::State& s, AppState& app, EditAction action);

// Activation and addressed clicks sent by another process (activation_events.cpp).
bool postedByProcess(const World::State& s, const EventRecord& event);
// The app's window or sheet with the window server's number `number`; 0 for none.
std::uint64_t ownWindow(const World::State& s, const AppState& app, std::int64_t number);
// The window an event names for the app (field 51): one of its own, else 0.
std::uint64_t namedWindow(const World::State& s, const AppState& app, const EventRecord& event);
// An AppKit-defined activation or deactivation, as the app's SyntheticActivation variant takes it.
void takeActivation(World::State& s, AppState& app, const EventRecord& event);
// What a left mouse-down another process posted does to `window` as a first mouse, as the app's
// AddressedClick variant says.
void takeAddressedClick(World::State& s, AppState& app, std::uint64_t window);

// The first mouse (first_mouse.cpp): whether a left press in `window` is one; whether the control it
// lands on takes it; and what it does to the window.
bool isFirstMouse(const AppState& app, std::uint64_t window);
bool acceptsFirstMouse(const World::State& s, const AppState& app, const NodeState& control);
void takeFirstMouse(World::State& s, AppState& app, const EventRecord& event, std::uint64_t window);

}  // namespace tolka::sim
