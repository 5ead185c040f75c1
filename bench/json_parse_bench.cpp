// Reading one protocol line that holds a single object of 10,000 to 320,000 keys (about 5 MB at the
// top), as the line server reads every input line. Keys per second should stay flat as the line grows.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"

namespace {

// {"key0":0,"key1":1,...}: distinct keys, so that every key is a new member.
std::string objectLine(int keys) {
  std::string line = "{";
  for (int i = 0; i < keys; ++i) {
    if (i > 0) line += ',';
    line += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  line += '}';
  return line;
}

void ParseObjectLine(benchmark::State& state) {
  const std::string line = objectLine(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = tolka::parseJson(line);
    if (!parsed || parsed->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the line did not read back whole");
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.counters["keys"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(ParseObjectLine)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Arg(320000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
