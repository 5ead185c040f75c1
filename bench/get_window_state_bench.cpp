// get_window_state on generated windows, the simulated Mac answering at once. Each iteration makes one
// look and then a bare walk: the very platform requests that look made, replayed in order with nothing
// built from the answers. Both are timed as process CPU time, so the difference is what our own code
// costs per row. Printed per scene, as medians over the iterations: round trips to the application per
// row (requests a real Mac answers in-process - reading a pid, setting a time-out, creating an observer -
// left out), all platform calls per row, the look's and the bare walk's CPU per row, and our own.
//
// Scenes: "sections N", N elements of plain titled sections, every row listed; "realistic", an ordinary
// application window as a look sees it by default (500 rows at most, here reached): a menu bar of closed
// menus, unlabelled groups, labels beyond ASCII, a message list of 150 items and a long message.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/snapshots/snapshot_store.h"
#include "base/json.h"
#include "platform/ax.h"
#include "platform/sim/world.h"

namespace {

using tolka::Json;
using tolka::platform::AXAny;
using tolka::platform::Element;
using tolka::sim::Call;
using tolka::sim::Node;
using tolka::sim::Request;

// Sections of ten elements: a titled group with a button, a checkbox, a field, two labels, a link, an
// image and a titled group holding one more button. Twenty sections make a page, so that no child list
// is long enough to be cut to what is in view.
constexpr int sectionSize = 10;
constexpr int sectionsPerPage = 20;
constexpr int realisticScene = 0;

struct Scene {
  tolka::sim::World world;
  tolka::sim::App app;
  Node window;
  Json arguments;
};

void fillSections(Scene& scene, int wanted) {
  scene.app = scene.world.app("Inventory", "com.example.inventory");
  scene.window = scene.app.window("Stock", {50, 50, 1200, 800});
  Node list = scene.window.scrollArea();
  int elements = 2;
  Node page;
  for (int section = 0; elements + sectionSize <= wanted; ++section) {
    if (section % sectionsPerPage == 0) {
      page = list.group("Page " + std::to_string(section / sectionsPerPage));
      ++elements;
      if (elements + sectionSize > wanted) break;
    }
    const std::string n = std::to_string(section);
    Node group = page.group("Section " + n);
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
  scene.arguments = {{"max_elements", 1000000}};
}

void fillRealistic(Scene& scene) {
  scene.app = scene.world.app("Mail", "com.example.mail");
  Node bar = scene.app.menuBar();
  const std::vector<std::string> menus = {"File", "Edit", "View", "Mailbox", "Message", "Format", "Window", "Help"};
  for (const std::string& title : menus) {
    Node menu = bar.menuBarItem(title).menu();
    for (int i = 0; i < 12; ++i) {
      if (i % 5 == 4) {
        menu.separator();
      } else {
        menu.menuItem(title + " Befehl " + std::to_string(i) + "…", i < 3 ? std::to_string(i) : "");
      }
    }
  }
  scene.window = scene.app.window("Posteingang – 1 234 Nachrichten", {0, 25, 1400, 875});
  Node toolbar = scene.window.toolbar();
  for (const char* name : {"Abrufen", "Neue E-Mail", "Archivieren", "Löschen", "Antworten", "Weiterleiten"}) {
    toolbar.button(name);
  }
  toolbar.group().add("AXSearchField").set("AXPlaceholderValue", "Suchen");

  Node sidebar = scene.window.scrollArea(tolka::sim::Bounds{0, 52, 220, 820});
  Node outline = sidebar.group();
  for (const char* box : {"Eingang", "Entwürfe", "Gesendet", "Werbung", "Papierkorb", "Archiv", "Δουλειά", "仕事"}) {
    Node row = outline.group();  // unlabelled, as most row containers are
    row.staticText(box);
    row.image("");
    row.group().staticText("12");
  }

  Node messages = scene.window.scrollArea(tolka::sim::Bounds{220, 52, 480, 820}).add("AXList");
  for (int i = 0; i < 150; ++i) {
    Node item = messages.group();
    item.staticText(i % 3 == 0 ? "Grüße aus Zürich №" + std::to_string(i) : "件名 " + std::to_string(i) + " – Café");
    item.staticText("Absender " + std::to_string(i));
  }

  Node preview = scene.window.group();
  Node header = preview.group();
  header.staticText("Von: Zoë Ångström");
  header.staticText("An: Jürgen Müller");
  header.link("Anhang.pdf");
  Node body = preview.scrollArea().add("AXWebArea");
  for (int i = 0; i < 160; ++i) {
    Node paragraph = body.group();
    paragraph.staticText("Absatz " + std::to_string(i) + ": Lorem ipsum – „Zitat“ … ✓");
    if (i % 4 == 0) paragraph.link("Verweis " + std::to_string(i));
  }
  Node reply = preview.group();
  reply.textField("", "Antwort …");
  reply.checkbox("Zitat einfügen", true);
  reply.button("Senden");
  scene.arguments = Json::object();
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t rowsOf(const Json& result) {
  const std::string text = result.at("structuredContent").at("tree_markdown").get<std::string>();
  return text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Requests a real Mac answers in the calling process, without messaging the application.
bool inProcess(Call call) {
  return call == Call::setMessagingTimeout || call == Call::getPid || call == Call::observerCreate;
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

struct Figures {
  std::string scene;
  std::size_t rows = 0;
  std::size_t calls = 0;
  std::size_t roundTrips = 0;
  std::vector<double> look;  // CPU seconds per iteration
  std::vector<double> bare;
  std::vector<double> own;
};
std::map<int, Figures>& figures() {
  static std::map<int, Figures> all;
  return all;
}

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

void GetWindowState(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Scene scene;
  if (size == realisticScene) {
    fillRealistic(scene);
  } else {
    fillSections(scene, size);
  }
  scene.app.activate();
  tolka::Snapshots store;
  tolka::platform::AXBackend& ax = tolka::platform::axBackend();
  Figures& figure = figures()[size];
  figure.scene = size == realisticScene ? "realistic" : "sections " + std::to_string(size);
  for (auto _ : state) {
    scene.world.clearRequests();
    const double start = cpuSeconds();
    const Json result = store.state(scene.app.pid(), scene.window.number(), scene.arguments);
    const double looked = cpuSeconds();
    const std::vector<Request> recorded = scene.world.requests();
    const double replayStart = cpuSeconds();
    for (const Request& request : recorded) replay(ax, request);
    const double replayed = cpuSeconds();

    figure.look.push_back(looked - start);
    figure.bare.push_back(replayed - replayStart);
    figure.own.push_back((looked - start) - (replayed - replayStart));
    state.SetIterationTime(figure.own.back());
    figure.rows = rowsOf(result);
    figure.calls = recorded.size();
    figure.roundTrips = static_cast<std::size_t>(std::count_if(
        recorded.begin(), recorded.end(), [](const Request& request) { return !inProcess(request.call); }));
  }
  state.counters["rows"] = static_cast<double>(figure.rows);
}

BENCHMARK(GetWindowState)
    ->Arg(realisticScene)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printSummary() {
  std::printf("\n%-14s %6s %12s %11s %12s %16s %15s\n", "scene", "rows", "round trips", "all calls", "look us/row",
              "bare walk us/row", "our own us/row");
  for (const auto& [size, figure] : figures()) {
    if (figure.rows == 0) continue;
    const double rows = static_cast<double>(figure.rows);
    std::printf("%-14s %6zu %12.2f %11.2f %12.2f %16.2f %15.2f\n", figure.scene.c_str(), figure.rows,
                static_cast<double>(figure.roundTrips) / rows, static_cast<double>(figure.calls) / rows,
                median(figure.look) / rows * 1e6, median(figure.bare) / rows * 1e6, median(figure.own) / rows * 1e6);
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
