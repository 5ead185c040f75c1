// The caseless key of a launch_app name of alternating combining marks (U+0301 U+0316 repeated), 20,000
// to 80,000 marks: the form every name comparison makes. Marks per second should stay flat as the name
// grows.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text.h"

namespace {

void CaselessKeyOfMarks(benchmark::State& state) {
  std::string name;
  for (std::int64_t i = 0; i < state.range(0) / 2; ++i) name += "\u0301\u0316";
  for (auto _ : state) benchmark::DoNotOptimize(tolka::platform::caselessKey(name));
  state.SetComplexityN(state.range(0));
  state.counters["marks"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(CaselessKeyOfMarks)->Arg(20000)->Arg(40000)->Arg(80000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
