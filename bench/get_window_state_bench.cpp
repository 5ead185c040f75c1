// get_window_state on generated windows of 1,000, 5,000 and 20,000 elements, the simulated Mac answering
// at once. Beside each look runs a bare walk: the very platform requests that look made, replayed in
// order with nothing built from the answers, so the cost of our own code shows against the cost of
// asking. Printed per size: platform requests per row, our own time per row (look minus bare walk), and
// the ratio of the look to the bare walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/snapshots/snapshot_store.h"
#include "platform/ax.h"
#include "platform/clock.h"
#include "platform/sim/world.h"

namespace {

using tolka::Json;
using tolka::platform::AXAny;
using tolka::platform::Element;
using tolka::sim::Call;
using tolka::sim::Request;

// Sections of ten elements: a titled group with a button, a checkbox, a field, two labels, a link, an
// image and a titled group holding one more button. Twenty sections make a page, so that no child list
// is long enough to be cut to what is in view.
constexpr int sectionSize = 10;
constexpr int sectionsPerPage = 20;

// A large window in front with `wanted` accessibility elements, the window included (`elements` counts
// what was made).
struct LargeWindow {
  explicit LargeWindow(int wanted) {
    app = world.app("Inventory", "com.example.inventory");
    window = app.window("Stock", {50, 50, 1200, 800});
    tolka::sim::Node list = window.scrollArea();
    elements = 2;
    tolka::sim::Node page;
    for (int section = 0; elements + sectionSize <= wanted; ++section) {
      if (section % sectionsPerPage == 0) {
        page = list.group("Page " + std::to_string(section / sectionsPerPage));
        ++elements;
        if (elements + sectionSize > wanted) break;
      }
      const std::string n = std::to_string(section);
      tolka::sim::Node group = page.group("Section " + n);
      group.button("Order " + n);
      group.checkbox("Reserved " + n, section % 3 == 0);
      group.textField("Item " + n, "Name");
      group.staticText("In stock: " + n);
      group.link("Details " + n);
      group.image("Photo " + n);
      group.staticText("Price " + n);
      group.group("Actions " + n).button("Remove " + n);
      elements += sectionSize;
    }
    app.activate();
  }

  tolka::sim::World world;
  tolka::sim::App app;
  tolka::sim::Node window;
  int elements = 0;
};

struct Figures {
  double lookSeconds = 0;
  double bareSeconds = 0;
  long lookRuns = 0;
  long bareRuns = 0;
  std::size_t rows = 0;
  std::size_t requests = 0;
  int elements = 0;
};
std::map<int, Figures>& figures() {
  static std::map<int, Figures> all;
  return all;
}

const Json& everyRow() {
  static const Json arguments = {{"max_elements", 1000000}};
  return arguments;
}

std::size_t rowsOf(const Json& result) {
  const std::string text = result.at("structuredContent").at("tree_markdown").get<std::string>();
  return text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Makes one recorded request again, answering nothing to anyone.
void replay(tolka::platform::AXBackend& ax, const Request& request) {
  const Element element(request.element);
  switch (request.call) {
    case Call::setMessagingTimeout:
      ax.setMessagingTimeout(element, static_cast<float>(request.timeout));
      break;
    case Call::copyAttributeValue: {
      AXAny value;
      ax.copyAttributeValue(element, request.name, value);
      benchmark::DoNotOptimize(value);
      break;
    }
    case Call::copyMultipleAttributeValues: {
      std::vector<std::string> names;
      for (std::size_t start = 0, end; start <= request.name.size(); start = end + 1) {
        end = request.name.find(',', start);
        if (end == std::string::npos) end = request.name.size();
        names.push_back(request.name.substr(start, end - start));
      }
      std::optional<AXAny> values;
      ax.copyMultipleAttributeValues(element, names, 0, values);
      benchmark::DoNotOptimize(values);
      break;
    }
    case Call::copyActionNames: {
      AXAny names;
      ax.copyActionNames(element, names);
      benchmark::DoNotOptimize(names);
      break;
    }
    case Call::getPid: {
      pid_t pid = 0;
      ax.getPid(element, pid);
      break;
    }
    case Call::getWindow: {
      std::uint32_t number = 0;
      ax.getWindow(element, number);
      break;
    }
    case Call::getAttributeValueCount: {
      long count = 0;
      ax.getAttributeValueCount(element, request.name, count);
      break;
    }
    default:
      break;
  }
}

void GetWindowState(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  LargeWindow scene(size);
  tolka::Snapshots store;
  Figures& figure = figures()[size];
  figure.elements = scene.elements;
  for (auto _ : state) {
    scene.world.clearRequests();
    const double start = tolka::platform::uptime();
    const Json result = store.state(scene.app.pid(), scene.window.number(), everyRow());
    const double seconds = tolka::platform::uptime() - start;
    state.SetIterationTime(seconds);
    figure.lookSeconds += seconds;
    ++figure.lookRuns;
    figure.rows = rowsOf(result);
    figure.requests = scene.world.requests().size();
  }
  state.counters["rows"] = static_cast<double>(figure.rows);
  state.counters["requests/row"] = static_cast<double>(figure.requests) / static_cast<double>(figure.rows);
}

void BareWalk(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  LargeWindow scene(size);
  tolka::Snapshots store;
  scene.world.clearRequests();
  store.state(scene.app.pid(), scene.window.number(), everyRow());
  const std::vector<Request> recorded = scene.world.requests();
  tolka::platform::AXBackend& ax = tolka::platform::axBackend();
  Figures& figure = figures()[size];
  for (auto _ : state) {
    scene.world.clearRequests();
    const double start = tolka::platform::uptime();
    for (const Request& request : recorded) replay(ax, request);
    const double seconds = tolka::platform::uptime() - start;
    state.SetIterationTime(seconds);
    figure.bareSeconds += seconds;
    ++figure.bareRuns;
  }
  state.counters["requests"] = static_cast<double>(recorded.size());
}

BENCHMARK(GetWindowState)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareWalk)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

void printSummary() {
  std::printf("\n%8s %8s %14s %16s %16s %16s %8s\n", "elements", "rows", "requests/row", "look us/row",
              "bare walk us/row", "our own us/row", "ratio");
  for (const auto& [size, figure] : figures()) {
    if (figure.lookRuns == 0 || figure.bareRuns == 0 || figure.rows == 0) continue;
    const double rows = static_cast<double>(figure.rows);
    const double look = figure.lookSeconds / static_cast<double>(figure.lookRuns) / rows * 1e6;
    const double bare = figure.bareSeconds / static_cast<double>(figure.bareRuns) / rows * 1e6;
    std::printf("%8d %8zu %14.2f %16.2f %16.2f %16.2f %8.2f\n", figure.elements, figure.rows,
                static_cast<double>(figure.requests) / rows, look, bare, look - bare, look / bare);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
