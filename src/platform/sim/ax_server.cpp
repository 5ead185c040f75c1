// The simulated accessibility service: what each request does once its application gets to it. How it
// gets there (faults, hooks, the app's main thread, time-outs) is in timeline.cpp.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/sim/backends.h"

namespace tolka::sim {

namespace {

// Puts the names of a batch into the one name a request carries: {"AXRole", "AXTitle"} gives
// "AXRole,AXTitle", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// Calls the platform answers without messaging the application.
bool isLocal(Call call) {
  return call == Call::setMessagingTimeout || call == Call::getPid || call == Call::observerCreate;
}

// The last field says that the code can be read out of the box; the staged unreadable box below is
// built with false there.
AXAny errorBox(AXError code) { return platform::AXValueBox{platform::AXValueType::axError, code, true}; }

}  // namespace

const char* callName(Call call) {
  switch (call) {
    case Call::setMessagingTimeout:
      return "AXUIElementSetMessagingTimeout";
    case Call::copyAttributeValue:
      return "AXUIElementCopyAttributeValue";
    case Call::copyMultipleAttributeValues:
      return "AXUIElementCopyMultipleAttributeValues";
    case Call::getAttributeValueCount:
      return "AXUIElementGetAttributeValueCount";
    case Call::isAttributeSettable:
      return "AXUIElementIsAttributeSettable";
    case Call::setAttributeValue:
      return "AXUIElementSetAttributeValue";
    case Call::copyActionNames:
      return "AXUIElementCopyActionNames";
    case Call::performAction:
      return "AXUIElementPerformAction";
    case Call::copyElementAtPosition:
      return "AXUIElementCopyElementAtPosition";
    case Call::getPid:
      return "AXUIElementGetPid";
    case Call::getWindow:
      return "_AXUIElementGetWindow";
    case Call::observerCreate:
      return "AXObserverCreate";
    case Call::observerAddNotification:
      return "AXObserverAddNotification";
    case Call::observerRemoveNotification:
      return "AXObserverRemoveNotification";
  }
  // Reached only by a value that no case above lists.
  return "?";
}

// Collects, in the order they stand in `faults`, the entries that fit this request; an entry must
// pass every test below. The pointers lead into `faults` itself, so a change made through one
// lasts, and removing an entry leaves its pointer dangling.
std::vector<FaultEntry*> World::State::faultsFor(pid_t pid, std::optional<std::uint64_t> element, Call call,
                                                 const std::string* name) {
  std::vector<FaultEntry*> found;
  for (FaultEntry& f : faults) {
    // A fault whose count is 0 is skipped but stays in the list.
    if (f.pid != pid || f.fault.count == 0) continue;
    // A fault without an element holds for the whole application; one with an element never fits a
    // request that gives none.
    if (f.element && f.element != element) continue;
    // An unset `match.call` compares unequal to every call, so a catch-all fault on the app leaves
    // these calls working.
    if (isLocal(call) && f.fault.match.call != call) continue;  // local calls fail only when asked by name
    if (f.fault.match.call && *f.fault.match.call != call) continue;
    // A fault that names an attribute, action or notification never fits a call that passes no
    // name.
    if (f.fault.match.name && (!name || *f.fault.match.name != *name)) continue;
    found.push_back(&f);
  }
  return found;
}

bool AXServer::isProcessTrusted() {
  std::lock_guard<std::mutex> guard(s_.mutex);
  return s_.trusted;
}

// Id 0 stands for the application element of its pid. No lookup is made, so a handle can be had
// for a pid that runs nothing; requests on it find that out later.
Element AXServer::createApplication(pid_t pid) { return Element(ElementKey{pid, 0}); }

Element AXServer::createSystemWide() { return Element(ElementKey{0, kSystemWideId}); }

AXError AXServer::setMessagingTimeout(const Element& element, float seconds) {
  return local(element, Call::setMessagingTimeout, seconds, [&] {
    // Written as a negation so that NaN is refused too: `seconds < 0` would be false for it and
    // let it through.
    if (!(seconds >= 0)) return platform::kAXErrorIllegalArgument;
    if (element.key().id == kSystemWideId) {
      // On the system-wide element the value becomes the default for handles without a time-out of
      // their own; 0 puts back 6 seconds, so the stored default is never 0.
      s_.globalTimeout = seconds == 0 ? 6.0f : seconds;
    } else {
      element.setMessagingTimeout(seconds);  // 0: the handle falls back to the global time-out
    }
    return platform::kAXErrorSuccess;
  });
}

AXError AXServer::getPid(const Element& element, pid_t& out) {
  return local(element, Call::getPid, 0, [&] {
    if (element.isNull() || element.key().id == kSystemWideId) return platform::kAXErrorIllegalArgument;
    // The pid is taken from the handle's own key, with no check here that the application still
    // runs.
    out = element.key().pid;
    return platform::kAXErrorSuccess;
  });
}

AXError AXServer::copyAttributeValue(const Element& element, const std::string& name, AXAny& out) {
  AXAny value;
  const AXError code =
      request(element, {Call::copyAttributeValue, name, {}, false},
              [&](World::State& s, NodeState& n, std::vector<Work>&) { return s.read(n, name, value); });
  if (code == platform::kAXErrorSuccess) out = std::move(value);
  return code;
}

AXError AXServer::copyMultipleAttributeValues(const Element& element, const std::vector<std::string>& names,
                                              int options, std::optional<AXAny>& out) {
  std::optional<AXAny> answer;
  // Its address goes along with the request, so that codes for single names can be put in before
  // the work runs. A name found here takes that code, and its attribute is not read.
  std::map<std::string, AXError> slotCodes;
  const pid_t pid = element.key().pid;
  const AXError code = request(
      element, {Call::copyMultipleAttributeValues, joined(names), names, false, &slotCodes},
      [&](World::State& s, NodeState& n, std::vector<Work>&) -> AXError {
        if (names.empty() || (options != 0 && options != 1)) return platform::kAXErrorIllegalArgument;
        AXAny::Array values;
        for (const auto& name : names) {
          AXAny value;
          auto staged = slotCodes.find(name);
          const AXError slot = staged != slotCodes.end() ? staged->second : s.read(n, name, value);
          // With option 1 the first failing name ends the whole batch with its code. With option 0
          // the failure takes its slot: for names A, B, C where B is unsupported, the answer is
          // A's value, an error box holding -25205, C's value.
          if (slot != platform::kAXErrorSuccess && options == 1) return slot;
          values.push_back(slot == platform::kAXErrorSuccess ? value : errorBox(slot));
        }
        // The staged refusal comes after the slots are read, so under option 1 a failing name
        // answers before the refusal gets its turn.
        const AppState* a = s.app(pid);
        if (a && a->batch) {
          const adversarial::BatchRefusal& refusal = *a->batch;
          switch (refusal.kind) {
            case adversarial::BatchRefusal::Kind::softCode:
            case adversarial::BatchRefusal::Kind::hardCode:
              return refusal.code;
            case adversarial::BatchRefusal::Kind::noAnswer:
              // Success with `answer` still empty: the caller gets a success code and no value,
              // and has to check for both.
              return platform::kAXErrorSuccess;
            case adversarial::BatchRefusal::Kind::notArray:
              answer = AXAny(std::string("not an array"));
              return platform::kAXErrorSuccess;
            case adversarial::BatchRefusal::Kind::shortArray:
              // The minimum keeps the resize from growing the array: a length of 2 cuts five
              // values to two, a length of 9 leaves all five.
              values.resize(std::min(values.size(), refusal.length));
              break;
            case adversarial::BatchRefusal::Kind::unreadableErrorBox:
            case adversarial::BatchRefusal::Kind::foreignBox:
              // Each name pushed exactly one value above, so index i means the same attribute in
              // both lists. The loop goes on after a match, so a name asked for twice has both its
              // slots replaced.
              for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] != refusal.name) continue;
                if (refusal.kind == adversarial::BatchRefusal::Kind::foreignBox) {
                  values[i] = refusal.box;
                } else {
                  values[i] = platform::AXValueBox{platform::AXValueType::axError, platform::kAXErrorNoValue, false};
                }
              }
              break;
          }
        }
        answer = AXAny(std::move(values));
        return platform::kAXErrorSuccess;
      });
  // Unlike the single reads, a failure clears `out`, so an old array cannot be taken for this
  // answer.
  out = code == platform::kAXErrorSuccess ? std::move(answer) : std::nullopt;
  return code;
}

AXError AXServer::getAttributeValueCount(const Element& element, const std::string& name, long& out) {
  long count = 0;
  const AXError code = request(element, {Call::getAttributeValueCount, name, {}, false},
                               [&](World::State& s, NodeState& n, std::vector<Work>&) {
                                 AXAny value;
                                 // The count comes from reading the whole value, so an attribute
                                 // that cannot be read fails here with the same code as a read. An
                                 // empty array counts 0 with success, while a value that is no
                                 // array is an illegal argument.
                                 const AXError read = s.read(n, name, value);
                                 if (read != platform::kAXErrorSuccess) return read;
                                 const auto* array = value.get<AXAny::Array>();
                                 if (!array) return platform::kAXErrorIllegalArgument;
                                 count = static_cast<long>(array->size());
                                 return platform::kAXErrorSuccess;
                               });
  if (code == platform::kAXErrorSuccess) out = count;
  return code;
}

AXError AXServer::isAttributeSettable(const Element& element, const std::string& name, bool& out) {
  bool settable = false;
  const AXError code = request(element, {Call::isAttributeSettable, name, {}, false},
                               [&](World::State& s, NodeState& n, std::vector<Work>&) {
                                 // An attribute the element lacks is an error, not a "false":
                                 // `out` is set only for attributes it supports.
                                 if (!s.supports(n, name)) return platform::kAXErrorAttributeUnsupported;
                                 settable = s.isSettable(n, name);
                                 return platform::kAXErrorSuccess;
                               });
  if (code == platform::kAXErrorSuccess) out = settable;
  return code;
}

AXError AXServer::setAttributeValue(const Element& element, const std::string& name, const AXAny& value) {
  // The name and value are captured by copy, unlike in the reads: a hung app works through its
  // writes after their callers gave up, when the caller's own objects may be gone. `performAction`
  // copies its action for the same reason.
  return request(element, {Call::setAttributeValue, name, {}, true},
                 [name, value](World::State& s, NodeState& n, std::vector<Work>&) { return s.write(n, name, value); });
}

AXError AXServer::copyActionNames(const Element& element, AXAny& out) {
  AXAny names;
  const AXError code =
      request(element, {Call::copyActionNames, {}, {}, false}, [&](World::State& s, NodeState& n, std::vector<Work>&) {
        AXAny::Array list;
        // An element without actions answers an empty array and success, not an error.
        for (const auto& action : s.actionsOf(n)) list.emplace_back(action);
        names = std::move(list);
        return platform::kAXErrorSuccess;
      });
  if (code == platform::kAXErrorSuccess) out = std::move(names);
  return code;
}

AXError AXServer::performAction(const Element& element, const std::string& action) {
  return request(element, {Call::performAction, action, {}, true},
                 [action](World::State& s, NodeState& n, std::vector<Work>& later) {
                   const AXError code = s.perform(n, action, later);
                   // A menu its control opened: the app tracks it until it closes.
                   const AppState* app = s.app(n.key.pid);
                   // Read after the action has run. A pop-up or menu button always counts; a
                   // menu-bar item counts only while the app's variant tracks the menu, so with
                   // answersAtOnce its press starts no loop.
                   const bool control =
                       n.role == "AXPopUpButton" || n.role == "AXMenuButton" ||
                       (n.role == "AXMenuBarItem" && app && app->variants.menuBarPress == MenuBarPress::tracksMenu);
                   // AXShowMenu counts on every role, AXPress only on the controls above, and
                   // either needs a menu to be open by now. Pressing a plain button while some
                   // menu is open therefore starts no tracking.
                   if ((action == "AXShowMenu" || (action == "AXPress" && control)) && app && !app->openMenus.empty()) {
                     s.enterLoop({Loop::Kind::menuTracking, 0});
                   }
                   return code;
                 });
}

AXError AXServer::copyElementAtPosition(const Element& application, float x, float y, Element& out) {
  std::optional<Node> hit;
  const AXError code = request(application, {Call::copyElementAtPosition, {}, {}, false},
                               [&](World::State& s, NodeState& n, std::vector<Work>&) {
                                 const bool systemWide = n.key.id == kSystemWideId;
                                 // Only an application element (id 0) or the system-wide one can
                                 // be asked for a hit; a window or control is refused, even when
                                 // the point lies inside it.
                                 if (n.key.id != 0 && !systemWide) return platform::kAXErrorIllegalArgument;
                                 hit = s.elementAt(n.key.pid, {x, y}, systemWide);
                                 return hit ? platform::kAXErrorSuccess : platform::kAXErrorNoValue;
                               });
  if (code == platform::kAXErrorSuccess) out = hit->element();
  return code;
}

AXError AXServer::getWindow(const Element& element, std::uint32_t& out) {
  std::uint32_t number = 0;
  const AXError code =
      request(element, {Call::getWindow, {}, {}, false}, [&](World::State&, NodeState& n, std::vector<Work>&) {
        // A staged number wins over everything, whatever the role; otherwise only windows and
        // sheets have a number, and any other element fails.
        if (n.stagedNumber) {
          number = *n.stagedNumber;
        } else if (n.role == "AXWindow" || n.role == "AXSheet") {
          number = n.window;
        } else {
          return platform::kAXErrorFailure;
        }
        return platform::kAXErrorSuccess;
      });
  if (code == platform::kAXErrorSuccess) out = number;
  return code;
}

AXError AXServer::observerCreate(pid_t pid, platform::ObserverCallback callback, platform::Observer& out) {
  return local(Element(ElementKey{pid, 0}), Call::observerCreate, 0, [&] {
    const AppState* a = s_.app(pid);
    // The checks come before an id is taken or a source made, so a refused creation leaves nothing
    // behind to release.
    if (!a || !a->alive) return platform::kAXErrorIllegalArgument;
    if (a->observerRefusal != platform::kAXErrorSuccess) return a->observerRefusal;
    const std::uint64_t id = s_.nextObserver++;
    const auto source = platform::RunLoop::main().createSource("AXObserver " + std::to_string(pid));
    // The state stays in the world, keyed by id, and the caller's handle holds just the id and the
    // source. Registrations start empty, and the entry lives until `observerRelease` erases it.
    s_.observers[id] = ObserverState{pid, std::move(callback), source, {}};
    out = platform::Observer{id, source};
    return platform::kAXErrorSuccess;
  });
}

AXError AXServer::observerAddNotification(const platform::Observer& observer, const Element& element,
                                          const std::string& notification) {
  const std::uint64_t id = observer.id;
  return request(element, {Call::observerAddNotification, notification, {}, false},
                 [id, notification](World::State& s, NodeState& n, std::vector<Work>&) {
                   auto it = s.observers.find(id);
                   // Looked up by id when the request is served, not when it is made, since the
                   // observer may have been released in between.
                   if (it == s.observers.end()) return platform::kAXErrorInvalidUIElementObserver;
                   if (n.key.id == kSystemWideId) return platform::kAXErrorNotificationUnsupported;
                   // An observer serves one process: an element of another pid is refused, as is a
                   // notification name longer than 1024 bytes.
                   if (notification.size() > 1024 || it->second.pid != n.key.pid) {
                     return platform::kAXErrorIllegalArgument;
                   }
                   auto& registrations = it->second.registrations;
                   const std::pair<ElementKey, std::string> registration{n.key, notification};
                   // A registration is the pair of element and name, kept once. Adding it again
                   // changes nothing, so a single removal is enough to end it.
                   if (std::find(registrations.begin(), registrations.end(), registration) != registrations.end()) {
                     return platform::kAXErrorNotificationAlreadyRegistered;
                   }
                   registrations.push_back(registration);
                   return platform::kAXErrorSuccess;
                 });
}

AXError AXServer::observerRemoveNotification(const platform::Observer& observer, const Element& element,
                                             const std::string& notification) {
  const std::uint64_t id = observer.id;
  return request(element, {Call::observerRemoveNotification, notification, {}, false},
                 [id, notification](World::State& s, NodeState& n, std::vector<Work>&) {
                   auto it = s.observers.find(id);
                   if (it == s.observers.end()) return platform::kAXErrorInvalidUIElementObserver;
                   auto& registrations = it->second.registrations;
                   auto found = std::find(registrations.begin(), registrations.end(),
                                          std::pair<ElementKey, std::string>{n.key, notification});
                   // The pair must match exactly: removing "AXMoved" from a window leaves its
                   // other notifications, and a second removal of the same pair lands here.
                   if (found == registrations.end()) return platform::kAXErrorNotificationNotRegistered;
                   registrations.erase(found);
                   return platform::kAXErrorSuccess;
                 });
}

void AXServer::observerRelease(const platform::Observer& observer) {
  // Moved out under the lock and used after it, so that neither the run loop call nor the
  // destruction of the callback happens while the world's mutex is held.
  ObserverState released;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    auto it = s_.observers.find(observer.id);
    // A second release finds no entry and stops here, so the source is removed only once.
    if (it == s_.observers.end()) return;
    released = std::move(it->second);
    s_.observers.erase(it);
  }
  // Releasing the observer invalidates its source: nothing queued for it runs any more.
  platform::RunLoop::main().removeSource(released.source);
}

}  // namespace tolka::sim
