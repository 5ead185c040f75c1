// The simulated accessibility service as macOS documents it: element identity, destroyed elements, the
// batch read, messaging time-outs on the clock, faults, hooks and the request log.
#include <cmath>

#include "sim_fixture.h"

namespace tolka::sim {
namespace {

using platform::AXValueBox;
using platform::AXValueType;

// Each test starts from one running TextEdit with a single window holding a single OK button. te_
// is built by its member initializer before the constructor body runs, which is why the body can
// already add the window and the button to it.
class SimAccessibility : public SimFixture {
 protected:
  SimAccessibility() {
    window_ = te_.window("Untitled", {100, 100, 600, 400});
    ok_ = window_.button("OK");
  }
  App te_ = world_.app("TextEdit", "com.apple.TextEdit");
  Node window_;
  Node ok_;
};

TEST_F(SimAccessibility, EveryReadHandsOutAFreshHandleThatComparesEqual) {
  const Element first = readElement(te_.element(), "AXFocusedWindow");
  const Element second = readElement(te_.element(), "AXFocusedWindow");
  // Equality and hash have to agree, since a hashed container that looks an element up through a
  // later handle depends on both.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, window_.element());
  EXPECT_EQ(platform::ElementHash()(first), platform::ElementHash()(second));
  // Distinct handles: a time-out set on one is not set on the other.
  ASSERT_EQ(ax().setMessagingTimeout(first, 0.5f), platform::kAXErrorSuccess);
  // 0.5 has an exact float form, so it compares equal without the cast that the 0.4f test needs.
  EXPECT_EQ(first.messagingTimeout(), 0.5f);
  EXPECT_FALSE(second.messagingTimeout().has_value());
  // The window's parent is the application element a client creates itself.
  EXPECT_EQ(readElement(first, "AXParent"), ax().createApplication(te_.pid()));
  EXPECT_FALSE(readElement(first, "AXParent") == ok_.element());
}

TEST_F(SimAccessibility, DestroyedElementAnswersInvalidElementAtOnceAndKeepsItsPid) {
  // The handle is taken while the button still exists, so it stands for one that a client kept
  // across the destruction.
  const Element button = readElements(window_.element(), "AXChildren").at(0);
  ok_.destroy();
  // The latency is there to be not paid. Eight calls follow, and if each waited for the
  // application the clock would move by 1.6 s, whereas the check after them wants it unmoved.
  te_.setLatency(0.2);
  const double before = now();
  AXAny value;
  std::optional<AXAny> batch;
  long count = 0;
  bool settable = false;
  std::uint32_t number = 0;
  EXPECT_EQ(ax().copyAttributeValue(button, "AXTitle", value), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyMultipleAttributeValues(button, {"AXTitle"}, 0, batch), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().getAttributeValueCount(button, "AXChildren", count), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().isAttributeSettable(button, "AXFocused", settable), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().setAttributeValue(button, "AXFocused", true), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyActionNames(button, value), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().performAction(button, "AXPress"), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().getWindow(button, number), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(now(), before);
  pid_t pid = 0;
  // The pid comes back even though the element is gone, so a client can still tell which process a
  // dead handle belonged to.
  EXPECT_EQ(ax().getPid(button, pid), platform::kAXErrorSuccess);
  EXPECT_EQ(pid, te_.pid());
  // Still comparable, and gone from its parent.
  EXPECT_EQ(button, ok_.element());
  EXPECT_TRUE(readElements(window_.element(), "AXChildren").empty());
}

// Unconfirmed on the platform, so both: nobody answers for a process that is gone (the default), or the
// element is invalid at once.
TEST_F(SimAccessibility, AnEndedProcessAnswersNothingOrInvalidElement) {
  const Element app = te_.element();
  te_.quit();
  // No application in this test is given pid 4242, yet creating the element succeeds. The absence
  // of a process shows up at the first read.
  const Element never = ax().createApplication(4242);
  ax().setMessagingTimeout(never, 0.5f);
  double start = now();
  EXPECT_EQ(read(app, "AXWindows"), platform::kAXErrorCannotComplete);
  // The handle has no time-out of its own, so the wait is the default 6 s. The other handle below
  // waits its own 0.5 s.
  EXPECT_EQ(now() - start, 6.0);
  start = now();
  EXPECT_EQ(read(never, "AXTitle"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(now() - start, static_cast<double>(0.5f));

  // From here the same handles fail at once. The window element is read too, to show that the mode
  // covers elements inside the ended application and not just application elements.
  world_.answerEndedProcesses(World::EndedProcess::invalidElement);
  start = now();
  EXPECT_EQ(read(app, "AXWindows"), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(read(window_.element(), "AXTitle"), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(read(never, "AXTitle"), platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(now(), start);
}

TEST_F(SimAccessibility, BatchReadAnswersOnePerNameWithErrorBoxes) {
  std::optional<AXAny> out;
  // The 0 asks for a full answer with an error box in each failing slot; the last read in this
  // test passes 1 to stop at the first error. Slots follow the order of the names, so AXRole is
  // still at index 3 after two failures.
  ASSERT_EQ(ax().copyMultipleAttributeValues(ok_.element(), {"AXTitle", "AXBogus", "AXSubrole", "AXRole"}, 0, out),
            platform::kAXErrorSuccess);
  // This reference points into out, so it must not be used after the next batch read writes to
  // out. The later checks fetch the array again.
  const auto& values = *out->get<AXAny::Array>();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(*values[0].get<std::string>(), "OK");
  EXPECT_TRUE(
      platform::cfEqual(values[1], AXValueBox{AXValueType::axError, platform::kAXErrorAttributeUnsupported, true}));
  // The two failures differ: AXBogus is an attribute the button does not support, while AXSubrole
  // is supported but has no value.
  EXPECT_TRUE(platform::cfEqual(values[2], AXValueBox{AXValueType::axError, platform::kAXErrorNoValue, true}));
  EXPECT_EQ(*values[3].get<std::string>(), "AXButton");
  // A per-attribute fault answers in its slot; the request is one request.
  ok_.inject(Fault::error(platform::kAXErrorCannotComplete, Match::named("AXTitle")));
  // The log is emptied so that the count below covers the following batch alone: two names, one
  // entry.
  world_.clearRequests();
  ASSERT_EQ(ax().copyMultipleAttributeValues(ok_.element(), {"AXTitle", "AXRole"}, 0, out), platform::kAXErrorSuccess);
  EXPECT_TRUE(platform::cfEqual((*out->get<AXAny::Array>())[0],
                                AXValueBox{AXValueType::axError, platform::kAXErrorCannotComplete, true}));
  EXPECT_EQ(world_.requests().size(), 1u);
  // Stop on error: the first error's code, no values.
  EXPECT_EQ(ax().copyMultipleAttributeValues(ok_.element(), {"AXRole", "AXSubrole"}, 1, out),
            platform::kAXErrorNoValue);
  // AXRole was read successfully before AXSubrole failed, but its value is not handed out either.
  EXPECT_FALSE(out.has_value());
}

// Runs the same two-name batch against each kind of refusal and checks the code and the shape of
// the answer. Four of the seven cases report success and still give something a client cannot take
// as two plain values, and noAnswer reports success with no array at all, so the code alone
// decides nothing.
TEST_F(SimAccessibility, ApplicationsRefuseTheBatchReadInEachWay) {
  const AXValueBox point{AXValueType::cgPoint, platform::Point{1, 2}, true};
  struct Case {
    adversarial::BatchRefusal refusal;
    AXError code;
    std::optional<std::size_t> entries;  // none: no array
  };
  const std::vector<Case> cases = {
      {adversarial::BatchRefusal::soft(platform::kAXErrorNotImplemented), platform::kAXErrorNotImplemented,
       std::nullopt},
      {adversarial::BatchRefusal::hard(platform::kAXErrorFailure), platform::kAXErrorFailure, std::nullopt},
      {adversarial::BatchRefusal::noAnswer(), platform::kAXErrorSuccess, std::nullopt},
      {adversarial::BatchRefusal::notArray(), platform::kAXErrorSuccess, std::nullopt},
      {adversarial::BatchRefusal::shortArray(1), platform::kAXErrorSuccess, 1},
      {adversarial::BatchRefusal::unreadableBox("AXRole"), platform::kAXErrorSuccess, 2},
      {adversarial::BatchRefusal::foreignBox("AXRole", point), platform::kAXErrorSuccess, 2},
  };
  for (const Case& c : cases) {
    // Each pass replaces the refusal set by the pass before, so the order of the table does not
    // matter.
    te_.refuseBatch(c.refusal);
    std::optional<AXAny> out;
    EXPECT_EQ(ax().copyMultipleAttributeValues(ok_.element(), {"AXTitle", "AXRole"}, 0, out), c.code);
    // An empty out and an out that holds something other than an array both become null here, so
    // noAnswer and notArray are checked alike.
    const auto* values = out ? out->get<AXAny::Array>() : nullptr;
    // The kind is printed as a number because the loop would otherwise not show which case failed.
    ASSERT_EQ(values != nullptr, c.entries.has_value()) << static_cast<int>(c.refusal.kind);
    if (!values) continue;
    ASSERT_EQ(values->size(), *c.entries);
    if (c.refusal.kind == adversarial::BatchRefusal::Kind::unreadableErrorBox) {
      // Slot 1 is AXRole, the second name asked for. The size check above has already made the
      // index valid for this case.
      const auto* slot = (*values)[1].get<AXValueBox>();
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->type, AXValueType::axError);
      // The box has the error type but its code cannot be read, so a client must check readable
      // before it relies on the number.
      EXPECT_FALSE(slot->readable);
    }
    if (c.refusal.kind == adversarial::BatchRefusal::Kind::foreignBox) {
      // A point is a well-formed box that is not an error box, so a client has to look at the type
      // and not just at whether a box came back.
      EXPECT_TRUE(platform::cfEqual((*values)[1], point));
    }
  }
  // Lifting the refusal must bring back the ordinary answer, with nothing left over from the last
  // case.
  te_.acceptBatch();
  std::optional<AXAny> out;
  ASSERT_EQ(ax().copyMultipleAttributeValues(ok_.element(), {"AXTitle", "AXRole"}, 0, out), platform::kAXErrorSuccess);
  EXPECT_EQ(out->get<AXAny::Array>()->size(), 2u);
}

TEST_F(SimAccessibility, AnAnswerSlowerThanTheTimeOutTakesExactlyTheTimeOut) {
  te_.setLatency(2.0);
  // An unprepared handle has the platform's default of 6 s: the slow answer comes.
  double start = now();
  EXPECT_EQ(read(ok_.element(), "AXTitle"), platform::kAXErrorSuccess);
  EXPECT_EQ(now() - start, 2.0);
  // A handle prepared with 0.4 s gives up after exactly that float, with -25204.
  const Element prepared = ok_.element();
  ax().setMessagingTimeout(prepared, 0.4f);
  start = now();
  EXPECT_EQ(read(prepared, "AXTitle"), platform::kAXErrorCannotComplete);
  // 0.4f is not exactly 0.4; widened to double it is about 0.400000006. The expected value goes
  // through the same conversion, since a plain 0.4 would fail this exact comparison.
  EXPECT_EQ(now() - start, static_cast<double>(0.4f));
  // Setting a time-out is logged as well, so the log is filtered by call to leave just the two
  // reads.
  const auto log = world_.requests(Call::copyAttributeValue);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].timeout, 6.0);
  EXPECT_FALSE(log[0].prepared);
  EXPECT_EQ(log[1].timeout, static_cast<double>(0.4f));
  EXPECT_TRUE(log[1].prepared);
  EXPECT_EQ(log[1].code, platform::kAXErrorCannotComplete);
}

TEST_F(SimAccessibility, AHungApplicationCostsTheDefaultTimeOutAndTheGlobalOneCanChange) {
  te_.hang();
  double start = now();
  EXPECT_EQ(read(ok_.element(), "AXTitle"), platform::kAXErrorCannotComplete);
  EXPECT_EQ(now() - start, 6.0);
  // The system-wide element sets the global time-out; 0 puts the default back.
  const Element systemWide = ax().createSystemWide();
  ax().setMessagingTimeout(systemWide, 2.5f);
  start = now();
  EXPECT_EQ(read(ok_.element(), "AXTitle"), platform::kAXErrorCannotComplete);
  // 2.5 is exact as a float, so no cast is needed. The handle read here is unprepared and
  // therefore takes the global time-out.
  EXPECT_EQ(now() - start, 2.5);
  ax().setMessagingTimeout(systemWide, 0);
  // A negative time-out is refused. The last check in this test shows 6.0 in force again, which is
  // the effect of the 0 on the line above.
  EXPECT_EQ(ax().setMessagingTimeout(ok_.element(), -1), platform::kAXErrorIllegalArgument);
  te_.unhang();
  start = now();
  EXPECT_EQ(read(ok_.element(), "AXTitle"), platform::kAXErrorSuccess);
  // The reads given up on while the application hung leave no backlog: with no latency set, this
  // one is answered without the clock moving.
  EXPECT_EQ(now(), start);
  EXPECT_EQ(world_.requests().back().timeout, 6.0);
}

// Giving up on a request does not withdraw it. The write is sent at 0 and abandoned at 1.0, but
// the application finishes it at 1.5. A read sent at 1.0 is taken up at 1.5 and answered at 3.0,
// already with the new value. So a time-out on a write does not mean that the write failed.
TEST_F(SimAccessibility, TheApplicationAnswersInOrderAndStillCarriesOutAWriteItWasLateFor) {
  te_.setLatency(1.5);
  Node field = window_.textField("old");
  const Element impatient = field.element();
  ax().setMessagingTimeout(impatient, 1.0f);
  EXPECT_EQ(ax().setAttributeValue(impatient, "AXValue", std::string("new")), platform::kAXErrorCannotComplete);
  EXPECT_EQ(elapsed(), 1.0);
  // The node shows the application's own state without sending a request, so looking at it neither
  // waits nor moves the clock.
  EXPECT_EQ(*field.value().get<std::string>(), "old");
  // The next request waits for the app to finish the write first: 1.5 + 1.5.
  AXAny value;
  // A fresh handle is used on purpose. This read waits 2.0 s, which fits the default 6 s but would
  // exceed the 1.0 s set on the other handle.
  EXPECT_EQ(read(field.element(), "AXValue", &value), platform::kAXErrorSuccess);
  EXPECT_EQ(elapsed(), 3.0);
  EXPECT_EQ(*value.get<std::string>(), "new");
}

TEST_F(SimAccessibility, InjectedCodesApplyPerElementAttributeAndAction) {
  Node cancel = window_.button("Cancel");
  // With times(1) the fault is used up by the first press, so the second one reaches the handler.
  ok_.inject(Fault::error(platform::kAXErrorCannotComplete, {Call::performAction, "AXPress"}).times(1));
  // Injected on the application, the fault reaches elements inside it: Cancel fails on
  // AXDescription below, while its AXTitle still reads.
  te_.inject(Fault::error(platform::kAXErrorFailure, Match::named("AXDescription")));
  int presses = 0;
  ok_.onPress([&] { ++presses; });
  EXPECT_EQ(ax().performAction(ok_.element(), "AXPress"), platform::kAXErrorCannotComplete);
  // The failed press must not have run the handler. An injected error takes the place of the
  // action and is not merely reported after it.
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(ax().performAction(ok_.element(), "AXPress"), platform::kAXErrorSuccess);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(ax().performAction(cancel.element(), "AXPress"), platform::kAXErrorSuccess);
  EXPECT_EQ(read(cancel.element(), "AXDescription"), platform::kAXErrorFailure);
  EXPECT_EQ(read(cancel.element(), "AXTitle"), platform::kAXErrorSuccess);
  // A write the app accepts and ignores.
  Node field = window_.textField("kept");
  field.inject(Fault::ignored(Call::setAttributeValue));
  EXPECT_EQ(ax().setAttributeValue(field.element(), "AXValue", std::string("lost")), platform::kAXErrorSuccess);
  // The caller sees success and the value is unchanged, so a client finds out only by reading the
  // value back.
  EXPECT_EQ(*field.value().get<std::string>(), "kept");
  // A local call fails only when asked for by name.
  ok_.inject(Fault::error(platform::kAXErrorFailure, Call::getPid));
  pid_t pid = 0;
  EXPECT_EQ(ax().getPid(ok_.element(), pid), platform::kAXErrorFailure);
  EXPECT_EQ(ax().getPid(cancel.element(), pid), platform::kAXErrorSuccess);
}

TEST_F(SimAccessibility, HooksRunBeforeOrAfterTheNthMatchingRequest) {
  const Element window = window_.element();
  // The count goes up only on requests that match. The first title read is number 1, the role read
  // is not counted, and the second title read is number 2. The window closes before that one is
  // answered, so it gets the invalid element code.
  window_.beforeRequest(2, {Call::copyAttributeValue, "AXTitle"}, [&] { window_.close(); });
  EXPECT_EQ(read(window, "AXTitle"), platform::kAXErrorSuccess);
  EXPECT_EQ(read(window, "AXRole"), platform::kAXErrorSuccess);
  EXPECT_EQ(read(window, "AXTitle"), platform::kAXErrorInvalidUIElement);
  Node second = te_.window("Second", {0, 0, 100, 100});
  // Counting starts when the hook is set: the three reads above do not count, and the next one is
  // number 1. The answer is fixed before the hook runs, so the client gets the old title while the
  // node already has the new one.
  world_.afterRequest(1, Call::copyAttributeValue, [&] { second.setTitle("Renamed"); });
  AXAny title;
  EXPECT_EQ(read(second.element(), "AXTitle", &title), platform::kAXErrorSuccess);
  EXPECT_EQ(*title.get<std::string>(), "Second");
  EXPECT_EQ(second.title(), "Renamed");
}

TEST_F(SimAccessibility, TheLogRecordsEveryRequest) {
  te_.setLatency(0.25);
  const Element button = ok_.element();
  ax().setMessagingTimeout(button, 1.0f);
  read(button, "AXTitle");
  ax().performAction(button, "AXShowMenu");
  const auto log = world_.requests();
  // Setting the time-out makes an entry too, and so does an action that fails. Building the window
  // and the button in the fixture leaves none.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].call, Call::setMessagingTimeout);
  EXPECT_EQ(log[1].call, Call::copyAttributeValue);
  EXPECT_EQ(log[1].element, ok_.key());
  EXPECT_EQ(log[1].name, "AXTitle");
  EXPECT_EQ(log[1].timeout, 1.0);
  // Setting the time-out took no virtual time, so the read starts at kStart. The caller waits for
  // each answer, so the action starts at the moment the read ended.
  EXPECT_EQ(log[1].time, kStart);
  EXPECT_EQ(log[1].end, kStart + 0.25);
  EXPECT_EQ(log[2].code, platform::kAXErrorActionUnsupported);
  EXPECT_EQ(log[2].time, kStart + 0.25);
}

TEST_F(SimAccessibility, WithoutTrustEveryRequestIsRefused) {
  EXPECT_TRUE(platform::axIsProcessTrusted());
  world_.setTrusted(false);
  EXPECT_FALSE(platform::axIsProcessTrusted());
  EXPECT_EQ(read(ok_.element(), "AXTitle"), platform::kAXErrorAPIDisabled);
  // The refusal does not depend on an application: the system-wide element gets the same code.
  EXPECT_EQ(read(ax().createSystemWide(), "AXFocusedApplication"), platform::kAXErrorAPIDisabled);
}

class SimObservers : public SimAccessibility {
 protected:
  struct Heard {
    Element element;
    std::string name;
    // The time is taken when the callback runs, so it is the time of delivery rather than of the
    // change itself.
    double at;
  };
  // Creates an observer whose callback appends to heard_. The callback holds this, so a test must
  // not let deliveries run on after the fixture is gone. The caller still has to register
  // notifications and add the source to the main run loop, and releases the observer itself.
  platform::Observer observe(pid_t pid) {
    platform::Observer observer;
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(ax().observerCreate(
                  pid,
                  [this](const Element& e, const std::string& n) {
                    heard_.push_back({e, n, platform::uptime()});
                  },
                  observer),
              platform::kAXErrorSuccess);
    return observer;
  }
  std::vector<Heard> heard_;  // written and read on the main thread, or after draining it
};

TEST_F(SimObservers, ARegistrationOnTheAppHearsEveryElementOnlyWhileItsSourceIsAdded) {
  // Deliveries run on the main run loop, so it has to be served before drainMain can show whether
  // anything arrived.
  serveMainRunLoop();
  Node field = window_.textField("a");
  const platform::Observer observer = observe(te_.pid());
  ASSERT_EQ(ax().observerAddNotification(observer, te_.element(), "AXValueChanged"), platform::kAXErrorSuccess);
  ASSERT_EQ(ax().observerAddNotification(observer, te_.element(), "AXFocusedUIElementChanged"),
            platform::kAXErrorSuccess);
  // Not added yet: nothing is delivered.
  field.setValue(std::string("b"));
  drainMain();
  EXPECT_TRUE(heard_.empty());

  platform::RunLoop::main().addSource(observer.source);
  ASSERT_EQ(ax().setAttributeValue(field.element(), "AXFocused", true), platform::kAXErrorSuccess);
  field.setValue(std::string("c"));
  drainMain();
  // Two, not three: the change to "b" made before the source was added is dropped, not held back
  // and delivered later.
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0].name, "AXFocusedUIElementChanged");
  EXPECT_EQ(heard_[0].element, field.element());  // the element affected, not the application
  EXPECT_EQ(heard_[1].name, "AXValueChanged");
  EXPECT_EQ(heard_[1].element, field.element());

  // Queued, then the source is removed before the main thread gets to it: never delivered.
  platform::mainAsync([&] { platform::RunLoop::main().removeSource(observer.source); });
  // The removal was put on the main queue before this change is made, so it runs ahead of the
  // delivery that the change would cause.
  field.setValue(std::string("d"));
  drainMain();
  EXPECT_EQ(heard_.size(), 2u);
  ax().observerRelease(observer);
}

TEST_F(SimObservers, ReleaseDropsWhatWasQueued) {
  serveMainRunLoop();
  const platform::Observer observer = observe(te_.pid());
  ax().observerAddNotification(observer, window_.element(), "AXTitleChanged");
  platform::RunLoop::main().addSource(observer.source);
  // The block occupies the main thread from the rename to the release, so no delivery can slip in
  // between them. Done from the test's thread, the callback could run before the release and the
  // test would depend on timing.
  platform::mainSync([&] {
    // On the main thread, so that the delivery is still queued when the observer goes.
    window_.setTitle("Renamed");
    ax().observerRelease(observer);
  });
  drainMain();
  EXPECT_TRUE(heard_.empty());
}

TEST_F(SimObservers, RegistrationsAreRefusedAsThePlatformRefusesThem) {
  const platform::Observer observer = observe(te_.pid());
  EXPECT_EQ(ax().observerAddNotification(observer, te_.element(), "AXTitleChanged"), platform::kAXErrorSuccess);
  // A repeated registration is an error of its own and not a silent success, so a client that
  // registers again must expect this code.
  EXPECT_EQ(ax().observerAddNotification(observer, te_.element(), "AXTitleChanged"),
            platform::kAXErrorNotificationAlreadyRegistered);
  EXPECT_EQ(ax().observerAddNotification(observer, ax().createSystemWide(), "AXTitleChanged"),
            platform::kAXErrorNotificationUnsupported);
  EXPECT_EQ(ax().observerRemoveNotification(observer, te_.element(), "AXValueChanged"),
            platform::kAXErrorNotificationNotRegistered);
  // The fault names a single notification, so other registrations on the same application are
  // unaffected.
  te_.inject(
      Fault::error(platform::kAXErrorNotificationUnsupported, {Call::observerAddNotification, "AXLoadComplete"}));
  EXPECT_EQ(ax().observerAddNotification(observer, te_.element(), "AXLoadComplete"),
            platform::kAXErrorNotificationUnsupported);
  ax().observerRelease(observer);
  // After the release the observer itself is refused, although the application still runs and this
  // notification has not been registered before.
  EXPECT_EQ(ax().observerAddNotification(observer, te_.element(), "AXValueChanged"),
            platform::kAXErrorInvalidUIElementObserver);

  platform::Observer none;
  EXPECT_EQ(ax().observerCreate(
                4242, [](const Element&, const std::string&) {}, none),
            platform::kAXErrorIllegalArgument);
  te_.refuseObservers(platform::kAXErrorFailure);
  EXPECT_EQ(ax().observerCreate(
                te_.pid(), [](const Element&, const std::string&) {}, none),
            platform::kAXErrorFailure);
  // Passing success lifts the refusal. Without this the next creation could fail because of it and
  // would show nothing about the ended process.
  te_.refuseObservers(platform::kAXErrorSuccess);
  te_.quit();
  EXPECT_EQ(ax().observerCreate(
                te_.pid(), [](const Element&, const std::string&) {}, none),
            platform::kAXErrorIllegalArgument);
}

TEST_F(SimObservers, ScheduledChangesHappenAtExactVirtualTimes) {
  serveMainRunLoop();
  const platform::Observer observer = observe(te_.pid());
  ax().observerAddNotification(observer, te_.element(), "AXTitleChanged");
  ax().observerAddNotification(observer, te_.element(), "AXWindowCreated");
  platform::RunLoop::main().addSource(observer.source);
  int tick = 0;
  // The lambda holds tick by reference, so the timer has to be cancelled before the test returns.
  const auto ticking = world_.every(0.1, [&] { window_.setTitle("tick " + std::to_string(++tick)); });
  world_.at(kStart + 0.25, [&] { te_.window("Later", {0, 0, 200, 100}); });
  // Sleeping moves the virtual clock and lets what is due happen on the way: ticks at 0.1, 0.2 and
  // 0.3 and the new window at 0.25. Stopping at 0.35 leaves the cancel clear of the tick due at
  // 0.4.
  platform::sleepFor(0.35);
  world_.cancel(ticking);
  // A timer still running would tick about ten more times here, so the count of four below also
  // proves the cancel.
  platform::sleepFor(1.0);
  drainMain();
  ASSERT_EQ(heard_.size(), 4u);
  const std::vector<std::pair<std::string, double>> expected = {
      {"AXTitleChanged", 0.1}, {"AXTitleChanged", 0.2}, {"AXWindowCreated", 0.25}, {"AXTitleChanged", 0.3}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(heard_[i].name, expected[i].first);
    // Times built from steps of 0.1 pick up rounding errors, so they are compared within a
    // tolerance and not exactly.
    EXPECT_NEAR(heard_[i].at - kStart, expected[i].second, 1e-9);
  }
  EXPECT_EQ(window_.title(), "tick 3");
  ax().observerRelease(observer);
}

}  // namespace
}  // namespace tolka::sim
