// Creation failures staged as data, for the platform calls that make something (event sources, events,
// taps, run-loop sources) and answer null when they cannot.
#pragma once

#include <vector>

namespace tolka::sim {

// Calls of one kind that make nothing: after `skip` further calls that work, `times` calls (-1: every
// one after them).
template <class Call>
struct CreationFault {
  Call call{};
  int skip = 0;
  int times = -1;
};

// The staged failures of one backend; its owner guards it with its own lock.
template <class Call>
class CreationFaults {
 public:
  void inject(CreationFault<Call> fault) { faults_.push_back({fault, 0}); }

  // Counts the call against every fault of its kind; false when one of them makes it fail.
  bool makes(Call call) {
    bool works = true;
    for (State& f : faults_) {
      if (f.fault.call != call) continue;
      const int n = f.seen++;
      if (n >= f.fault.skip && (f.fault.times < 0 || n < f.fault.skip + f.fault.times)) works = false;
    }
    return works;
  }

 private:
  struct State {
    CreationFault<Call> fault;
    int seen = 0;
  };
  std::vector<State> faults_;
};

}  // namespace tolka::sim
