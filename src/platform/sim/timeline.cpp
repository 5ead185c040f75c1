// Applications' main-thread timelines: every accessibility request reaches the world's thread, waits its
// turn at its application, costs that application's latency and comes back with its code, or with -25204
// when its caller's messaging time-out runs out first.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/sim/backends.h"

namespace tolka::sim {

namespace {

// A call or a name left unset in the match fits anything. For a request with several attributes,
// one fitting name is enough.
bool matches(const Match& match, Call call, const std::vector<std::string>& names) {
  if (match.call && *match.call != call) return false;
  if (!match.name) return true;
  return std::find(names.begin(), names.end(), *match.name) != names.end();
}

std::vector<std::string> namesOf(const Job& job) {
  return job.slots.empty() ? std::vector<std::string>{job.name} : job.slots;
}

// Menu tracking lasts as long as the application has any open menu; the other loops last until
// their window is gone or no longer live.
bool loopEnded(const World::State& s, const AppState& app, const Loop& loop) {
  if (loop.kind == Loop::Kind::menuTracking) return app.openMenus.empty();
  const NodeState* window = s.find({app.pid, loop.window});
  return window == nullptr || !s.isLive(*window);
}

}  // namespace

std::vector<Work> World::State::dueHooks(HookTime when, Call call, const ElementKey& key,
                                         const std::vector<std::string>& names) {
  std::vector<Work> due;
  for (auto it = hooks.begin(); it != hooks.end();) {
    // The countdown stands last in the chain, so it runs only when all else fits. A hook with
    // remaining 2 lets the first fitting request pass and fires on the second, then it is removed.
    // The actions are returned, not run, because the callers hold the mutex here.
    if (it->before == (when == HookTime::before) && matches(it->match, call, names) &&
        (!it->element || *it->element == key) && --it->remaining == 0) {
      due.push_back(std::move(it->action));
      it = hooks.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

void World::State::settle(const std::shared_ptr<Job>& shared, AXError code) {
  Job& job = *shared;
  // The first answer wins: a job that timed out keeps that code when the application gets round to
  // serving it later.
  if (job.settled) return;
  job.settled = true;
  job.code = code;
  if (job.giveUp != 0) actor.cancel(job.giveUp);
  // The entry is looked up by index and generation together, and the job is settled even if the
  // journal no longer has it.
  if (Request* entry = journal.request(job.entry, job.generation)) {
    entry->end = platform::uptime();
    entry->code = code;
  }
  if (!job.delivery) job.after = dueHooks(HookTime::after, job.call, job.key, namesOf(job));
  // This only queues the job. The waiting caller wakes in flush, which has to be called once the
  // mutex is released.
  settled.push_back(shared);
}

void World::State::enterLoop(Loop loop) {
  // Only notes the loop on the request being served; serve then holds its answer back.
  if (serving && actor.isCurrent()) serving->loop = loop;
}

void World::State::pump(AppState& app) {
  // One request at a time is in an application's hands; inHand blocks the rest until carryOut
  // clears it.
  if (app.hung || app.inHand || app.waiting.empty()) return;
  std::shared_ptr<Job> job = std::move(app.waiting.front());
  app.waiting.pop_front();
  app.inHand = job;
  if (job->hangFault != 0) {
    const bool stands =
        std::any_of(faults.begin(), faults.end(), [&](const FaultEntry& f) { return f.id == job->hangFault; });
    // No serving is scheduled and inHand stays set, so the requests behind this one are stuck too
    // and end by their time-outs.
    if (stands) return;  // stuck until the fault goes
    job->hangFault = 0;
  }
  // The latency runs from the moment the request gets its turn, not from its arrival: of two that
  // arrive together at 0.1 s each, the second is served after about 0.2 s.
  actor.at(platform::uptime() + job->latency, [this, job] { ax->serve(job); });
}

void World::State::resume(pid_t pid) {
  if (AppState* a = app(pid)) a->hung = false;
  // The application is looked up again when the work runs, since it may be gone by then.
  actor.at(platform::uptime(), [this, pid] {
    std::lock_guard<std::mutex> guard(mutex);
    if (AppState* a = app(pid)) pump(*a);
  });
}

void World::State::endLoops() {
  for (auto& [pid, a] : apps) {
    if (!a.alive) continue;  // a process that went away answers nothing more
    // Nested loops end from the inside out: an outer loop whose window has closed still waits
    // until the inner ones are over.
    while (!a.loops.empty() && loopEnded(*this, a, *a.loops.back()->loop)) {
      std::shared_ptr<Job> job = std::move(a.loops.back());
      a.loops.pop_back();
      settle(job, job->answer);
    }
  }
}

AXError AXServer::submit(const std::shared_ptr<Job>& job) {
  if (s_.actor.isCurrent()) {
    throw std::logic_error("an accessibility request from the world's own thread would wait for itself");
  }
  // On success the job is already settled, so there is nothing to wait for.
  if (job->local && answeredAtOnce(job)) return job->code;
  s_.actor.at(platform::uptime(), [this, job] { arrive(job); });
  // The world's thread settles every request by the caller's time-out at the latest.
  job->done.wait(std::nullopt);
  return job->code;
}

AXError AXServer::request(const Element& element, const Kind& kind, Job::Body body) {
  auto job = std::make_shared<Job>();
  job->call = kind.call;
  job->key = element.key();
  job->name = kind.name;
  job->slots = kind.slots;
  job->changes = kind.changes;
  job->slotCodes = kind.slotCodes;
  job->body = std::move(body);
  job->ownTimeout = element.messagingTimeout();
  return submit(job);
}

AXError AXServer::local(const Element& element, Call call, double timeout, std::function<AXError()> body) {
  auto job = std::make_shared<Job>();
  job->call = call;
  job->key = element.key();
  job->local = true;
  job->localBody = std::move(body);
  job->ownTimeout = element.messagingTimeout();
  // Local calls bring their time-out along; admit replaces the value only for requests that go to
  // an application.
  job->timeout = timeout;
  return submit(job);
}

// A call the platform answers without messaging the app, asked while the world's thread has nothing due,
// would be the next thing that thread does: it is answered here, in the same order, without two thread
// switches per call (a look makes thousands). Hooks run on the world's thread only.
bool AXServer::answeredAtOnce(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    // A pending hook or due work has to come first, so the call then takes the normal way through
    // the world's thread. The mutex is held from this check through admit.
    if (!s_.hooks.empty() || !s_.actor.idleAt(platform::uptime())) return false;
    admit(job);
    s_.endLoops();
  }
  flush();
  return true;
}

void AXServer::arrive(const std::shared_ptr<Job>& job) {
  std::vector<Work> before;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    before = s_.dueHooks(HookTime::before, job->call, job->key, namesOf(*job));
  }
  // The hooks run without the mutex, so they may use the world themselves, and before admit, so
  // the request meets what they changed.
  for (auto& work : before) work();
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    admit(job);
    s_.endLoops();
  }
  flush();
}

void AXServer::admit(const std::shared_ptr<Job>& job) {
  job->start = platform::uptime();
  job->prepared = job->ownTimeout && *job->ownTimeout > 0;
  // Only a positive time-out of the element's own counts; unset or 0 falls back to the global one.
  if (!job->local) job->timeout = static_cast<double>(job->prepared ? *job->ownTimeout : s_.globalTimeout);
  job->generation = s_.journal.generation();
  job->entry =
      s_.journal.add(Request{job->call, job->key, job->name, job->timeout, job->prepared, job->start, job->start, 0});

  auto now = [&](AXError code) { s_.settle(job, code); };
  if (job->local) {
    std::optional<AXError> injected;
    for (FaultEntry* f : s_.faultsFor(job->key.pid, job->key.id, job->call, &job->name)) {
      // A fault with skip 2 lets two fitting calls pass and acts on the third. If several faults
      // carry a code, the last one decides, and the real body is not run.
      if (f->fault.skip > 0) {
        --f->fault.skip;
        continue;
      }
      if (f->fault.count > 0) --f->fault.count;
      if (f->fault.code) injected = f->fault.code;
    }
    return now(injected ? *injected : job->localBody());
  }
  if (!s_.trusted) return now(platform::kAXErrorAPIDisabled);
  // The timer is set before any path that may leave the request unanswered, so hangs, lost
  // processes and endless answers still end.
  job->giveUp = s_.actor.at(
      job->start + job->timeout, [this, job] { giveUp(job); }, Actor::Phase::giveUp);

  const NodeState* node = s_.find(job->key, Lookup::evenDestroyed);
  if (!node || !s_.isLive(*node)) {
    const AppState* owner = s_.app(job->key.pid);
    const bool ended = job->key.id != kSystemWideId && (!owner || !owner->alive);
    // Nobody answers for a process that is gone: the caller waits its time-out out.
    if (ended && s_.endedProcess == World::EndedProcess::timesOut) return;
    return now(platform::kAXErrorInvalidUIElement);
  }
  // The system-wide element is answered at the pace of the focused application.
  AppState* target = job->key.id == kSystemWideId ? s_.systemWideTarget() : s_.app(job->key.pid);
  pickFaults(*job);
  if (!target) {
    // With no application there is no queue to wait in: the request is served after its own
    // latency alone, and job->app stays unset.
    s_.actor.at(job->start + job->latency, [this, job] { serve(job); });
    return;
  }
  job->app = target->pid;
  job->latency += target->latency;
  target->waiting.push_back(job);
  s_.pump(*target);
}

void AXServer::pickFaults(Job& job) {
  auto apply = [&](FaultEntry* f, std::optional<AXError>& into) {
    if (f->fault.skip > 0) {
      --f->fault.skip;
      return;
    }
    if (f->fault.count > 0) --f->fault.count;
    // Latencies of several faults add up and an ignored write stays ignored, while for codes and
    // delays the last fault wins.
    job.latency += f->fault.latency;
    if (f->fault.hang) job.hangFault = f->id;
    if (f->fault.code) into = f->fault.code;
    job.ignore = job.ignore || f->fault.ignoreWrite;
    if (f->fault.effectAfter) job.effectAfter = f->fault.effectAfter;
    if (f->fault.answerAfter) job.answerAfter = f->fault.answerAfter;
  };
  if (job.slots.empty()) {
    for (FaultEntry* f : s_.faultsFor(job.key.pid, job.key.id, job.call, &job.name)) apply(f, job.injected);
    return;
  }
  // Faults without a name concern the whole request; those of one attribute answer in its slot.
  for (FaultEntry* f : s_.faultsFor(job.key.pid, job.key.id, job.call, nullptr)) apply(f, job.injected);
  for (const auto& slot : job.slots) {
    for (FaultEntry* f : s_.faultsFor(job.key.pid, job.key.id, Call::copyAttributeValue, &slot)) {
      // Nameless faults belong to the loop above; taken here as well, they would count once for
      // each slot.
      if (!f->fault.match.name) continue;
      std::optional<AXError> slotCode;
      apply(f, slotCode);
      // The code goes to this slot only, so the other attributes still get their answers. A
      // request with slots must therefore come with slotCodes set.
      if (slotCode) (*job.slotCodes)[slot] = *slotCode;
    }
  }
}

// Performs the request and leaves its code in job->answer. The result says whether serve may
// settle it; false leaves the caller to its time-out.
bool AXServer::carryOut(const std::shared_ptr<Job>& job, std::vector<Work>& later) {
  AppState* a = job->app ? s_.app(job->app) : nullptr;
  if (a && a->inHand == job) a->inHand.reset();
  job->answer = platform::kAXErrorSuccess;
  if (a && !a->alive) {
    job->answer = platform::kAXErrorInvalidUIElement;
    return s_.endedProcess == World::EndedProcess::invalidElement;
  }
  // A read whose caller left has nobody to answer to; a write or action still lands.
  if (job->abandoned && !job->changes) return true;
  NodeState* node = s_.find(job->key);
  if (!node) {
    job->answer = platform::kAXErrorInvalidUIElement;  // it went away while the app was busy
  } else if (job->injected) {
    job->answer = *job->injected;
  } else if (job->ignore) {
    job->answer = platform::kAXErrorSuccess;
  } else if (job->effectAfter && job->changes) {
    // The caller gets success at once and the change follows later. The element may be gone by
    // then, so the key is kept and looked up again, and the code of the late body is dropped.
    s_.actor.at(platform::uptime() + *job->effectAfter, [this, key = job->key, body = job->body] {
      std::vector<Work> effects;
      {
        std::lock_guard<std::mutex> late(s_.mutex);
        if (NodeState* n = s_.find(key)) body(s_, *n, effects);
      }
      for (auto& work : effects) work();
      {
        std::lock_guard<std::mutex> late(s_.mutex);
        s_.endLoops();
      }
      flush();
    });
  } else {
    // Lets enterLoop find this request, both from the body and from the later work; serve clears
    // it after that work has run.
    s_.serving = job;
    job->answer = job->body(s_, *node, later);
  }
  return true;
}

void AXServer::serve(const std::shared_ptr<Job>& job) {
  std::vector<Work> later;
  bool answers = true;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    answers = carryOut(job, later);
  }
  // Later work runs between the two locked sections, so it may take the mutex itself and can still
  // start a loop before the answer is decided.
  for (auto& work : later) work();
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    s_.serving.reset();
    AppState* a = job->app ? s_.app(job->app) : nullptr;
    if (job->loop && a) {
      // The answer waits with the loop until endLoops finds it over, while the application goes on
      // serving other requests.
      a->loops.push_back(job);
    } else if (job->answerAfter) {
      // An infinite delay schedules nothing, which leaves the request to its time-out.
      if (std::isfinite(*job->answerAfter)) {
        s_.actor.at(platform::uptime() + *job->answerAfter, [this, job] {
          {
            std::lock_guard<std::mutex> late(s_.mutex);
            s_.settle(job, job->answer);
          }
          flush();
        });
      }
    } else if (answers) {
      s_.settle(job, job->answer);
    }
    if (a) s_.pump(*a);
    // Comes after the push above, because the later work may already have ended the very loop this
    // request opened.
    s_.endLoops();
  }
  flush();
}

void AXServer::giveUp(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    if (job->settled) return;
    s_.settle(job, platform::kAXErrorCannotComplete);
    // The job keeps its place in the queue. The mark lets carryOut skip a read nobody waits for,
    // while a write is still carried out.
    job->abandoned = true;
  }
  flush();
}

void AXServer::flush() {
  std::vector<std::shared_ptr<Job>> ready;
  {
    std::lock_guard<std::mutex> guard(s_.mutex);
    ready.swap(s_.settled);
  }
  for (const auto& job : ready) {
    // The hooks' work is finished before the signal, so a caller that wakes up already sees its
    // effects. The list was swapped out under the mutex, and nothing here runs while holding it.
    for (auto& work : job->after) work();
    job->after.clear();
    job->done.signal();
  }
}

void Node::runModal() {
  World::State& s = world_->state();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Has an effect only while a request to this node's own application is being served; that
  // request is then answered once the window is gone.
  if (s.serving && s.serving->app == key_.pid) s.enterLoop({Loop::Kind::modal, key_.id});
}

}  // namespace tolka::sim
