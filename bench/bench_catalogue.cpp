// The program at 10,000 connections in 1,000 folders (a generated catalogue, headless, in
// this process, passwords in memory; --connections=N for another size, in hundreds): the start,
// every kind of edit through the controller (with its save, the index of connections and the tray
// menu's rebuild), and the parts of that work, for profiling them one by one. Each figure is also
// given as a ratio to plistutil's XML -> binary -> XML round trip of the same file, timed in the
// same run. The goals are judged as a person meets the program, by bench/session.sh.
//
//   bench_catalogue [--connections=N] [benchmark flags]
//
// Without flags it runs 9 repetitions in random interleaving and prints the medians.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "app/Window1.h"
#include "bench/catalogue_document.h"
#include "catalogue/Controller.h"
#include "catalogue/IdentityCount.h"
#include "catalogue/Prefs.h"
#include "catalogue/StatusMenu.h"
#include "controls/EnhancedTreeView.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/desktop/ns_status_item_mbs.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/plugin_binder.h"
#include "platform/framework/core/shell.h"
#include "platform/framework/toolkit_testing.h"

namespace {

namespace fs = std::filesystem;
using Node = std::shared_ptr<fw::TreeViewNode>;

// ------------------------------------------------------------------ scratch files

struct Files {
  fs::path dir;
  fs::path catalogue;  // the generated preferences file
  fs::path config;     // XDG_CONFIG_HOME of the in-process window
  std::size_t bytes = 0;
  int runs = 0;  // numbers the configuration folders of started processes
};

Files& Scratch() {
  static Files files;
  return files;
}

fs::path PrefsFileIn(const fs::path& config) { return config / Prefs::kPrefsFileName; }

void CopyCatalogueInto(const fs::path& config) {
  fs::create_directories(config);
  fs::copy_file(Scratch().catalogue, PrefsFileIn(config), fs::copy_options::overwrite_existing);
}

// ------------------------------------------------------------------ the main window

// The window the edits and parts work on: opened once with the catalogue and kept, as
// the program keeps its one main window. Nothing else opens a main window in this
// process: a person's program loads its catalogue once, and every further load here
// would leave the heap in a shape that no running program has.
std::shared_ptr<Window1>& OpenedWindow() {
  static std::shared_ptr<Window1> window;
  return window;
}

void CloseWindow() {
  if (auto& open = OpenedWindow()) {
    open->Close();
    open.reset();
  }
  fw::ProcessEvents();
}

Window1& EditWindow() {
  auto& window = OpenedWindow();
  if (!window) {
    CopyCatalogueInto(Scratch().config);
    window = Window1::Shared();
    fw::ProcessEvents();
  }
  return *window;
}

EnhancedTreeView& Tree() { return EditWindow().Get<EnhancedTreeView>("TreeView1"); }

// Runs what the edit queued for later (the tray menu's copy is rebuilt there).
void Settle() { fw::ProcessEvents(); }

// An open top-level folder in the middle of the catalogue, and in it a sub-folder and
// a connection: rows that show, so that the edits work on them as the user would.
struct Targets {
  Node folder;
  Node subFolder;
  Node connection;
};

Targets FindTargets() {
  auto& tree = Tree();
  for (int i = tree.RootNodeCount() / 2; i < tree.RootNodeCount(); ++i) {
    Node folder = tree.RootNodes(i);
    if (!folder->HasExpander() || folder->NodeCount() < 2) continue;
    if (!folder->Expanded()) folder->SetExpanded(true);
    Targets t{folder, nullptr, nullptr};
    for (int c = 0; c < folder->NodeCount(); ++c) {
      Node child = folder->Node(c);
      if (child->HasExpander() && !t.subFolder) t.subFolder = child;
      if (!child->HasExpander() && !t.connection) t.connection = child;
    }
    if (t.subFolder && t.connection) return t;
  }
  std::fprintf(stderr, "bench_catalogue: the catalogue has no folder to edit in\n");
  std::abort();
}

int PositionIn(const Node& parent, const Node& child) {
  for (int i = 0; i < parent->NodeCount(); ++i) {
    if (parent->Node(i) == child) return i;
  }
  return -1;
}

// ------------------------------------------------------------------ start and memory

// What one start of the program, in a process of its own, reported.
struct Started {
  bool ok = false;
  std::string output;
  double peakMb = 0;
  double windowSeconds = 0;  // from the start-up routine's call to the shown window
};

// Starts the program once (bench_start), with the catalogue or without a preferences
// file; the wall time of the call is the start of the whole process.
Started StartProgram(benchmark::State& state, bool withCatalogue) {
  state.PauseTiming();
  const fs::path config = Scratch().dir / ("start-" + std::to_string(++Scratch().runs));
  fs::create_directories(config);
  if (withCatalogue) CopyCatalogueInto(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  state.ResumeTiming();

  fw::ShellResult run = fw::Shell::Execute({BENCH_START_PROGRAM});

  state.PauseTiming();
  setenv("XDG_CONFIG_HOME", Scratch().config.c_str(), 1);
  fs::remove_all(config);
  Started started;
  started.output = run.output;
  const auto peak = run.output.find("shown peak_kb=");
  const auto window = run.output.find(" window_us=");
  if (run.exit_status == 0 && peak != std::string::npos && window != std::string::npos) {
    started.ok = true;
    started.peakMb = std::stod(run.output.substr(peak + 14)) / 1024.0;
    started.windowSeconds = std::stod(run.output.substr(window + 11)) / 1e6;
  }
  state.ResumeTiming();
  return started;
}

// The whole program, from its launch until its main window is shown; `state.range(0)`
// is 1 with the catalogue, 0 without a preferences file.
void BM_StartProcess(benchmark::State& state) {
  const bool withCatalogue = state.range(0) != 0;
  double peakMb = 0;
  for (auto _ : state) {
    const Started started = StartProgram(state, withCatalogue);
    if (!started.ok) {
      state.SkipWithError(("the program did not start: " + started.output).c_str());
      break;
    }
    peakMb = std::max(peakMb, started.peakMb);
  }
  state.counters["peak_MB"] = peakMb;
}

// The part of that start from the start-up routine on: the main window opens, loads the
// catalogue, builds the tree, the index and the tray menu, and is shown. Timed inside
// the started program, which is fresh each time as a person's program is.
void BM_StartWindow(benchmark::State& state) {
  for (auto _ : state) {
    const Started started = StartProgram(state, true);
    if (!started.ok) {
      state.SkipWithError(("the program did not start: " + started.output).c_str());
      break;
    }
    state.SetIterationTime(started.windowSeconds);
  }
}

// ------------------------------------------------------------------ edits

void BM_EditAdd(benchmark::State& state) {
  Targets t = FindTargets();
  auto& tree = Tree();
  tree.SetSelectedIndex(t.connection->Index());
  Settle();
  for (auto _ : state) {
    Controller::OnCommandButtonAction(1);
    Settle();
    state.PauseTiming();
    tree.RemoveNode(t.connection->Index() + 1);
    Settle();
    state.ResumeTiming();
  }
}

void BM_EditDelete(benchmark::State& state) {
  Targets t = FindTargets();
  auto& tree = Tree();
  for (auto _ : state) {
    state.PauseTiming();
    const int position = PositionIn(t.folder, t.connection);
    state.ResumeTiming();
    Controller::OnContextMenu(t.connection, 4);
    Settle();
    state.PauseTiming();
    tree.InsertNode(t.folder->Index(), position, t.connection);
    Settle();
    state.ResumeTiming();
  }
}

void BM_EditDuplicate(benchmark::State& state) {
  Targets t = FindTargets();
  auto& tree = Tree();
  for (auto _ : state) {
    Controller::OnContextMenu(t.connection, 2);
    Settle();
    state.PauseTiming();
    tree.RemoveNode(t.connection->Index() + 1);
    Settle();
    state.ResumeTiming();
  }
}

void BM_EditDetailSave(benchmark::State& state) {
  Targets t = FindTargets();
  auto& tree = Tree();
  tree.SetSelectedIndex(t.connection->Index());
  Settle();
  auto& label = EditWindow().Get<fw::EditField>("ConnLabelEditField");
  const std::string original = label.Text();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    flip = !flip;
    label.SetText(flip ? original + " (edited)" : original);
    state.ResumeTiming();
    Controller::OnSaveButtonAction();
    Settle();
  }
}

// A folder opened or closed by the user, each iteration the other way.
void BM_EditExpand(benchmark::State& state) {
  Targets t = FindTargets();
  for (auto _ : state) {
    t.subFolder->SetExpanded(!t.subFolder->Expanded());
    Settle();
  }
}

// A connection dragged within its folder, as the tree moves it on a drop; each
// iteration to the other place.
void BM_EditDrop(benchmark::State& state) {
  Targets t = FindTargets();
  auto& tree = Tree();
  const int home = PositionIn(t.folder, t.connection);
  bool away = false;
  for (auto _ : state) {
    away = !away;
    tree.RemoveNode(t.connection->Index());
    tree.InsertNode(t.folder->Index(), away ? t.folder->NodeCount() : home, t.connection);
    tree.SetSelectedIndex(t.connection->Index());
    Controller::NotifyConnectionsChanged(nullptr);
    Settle();
  }
}

// ------------------------------------------------------------------ parts of an edit

// The whole save after an edit: the catalogue written from the tree into the file.
void BM_PartSave(benchmark::State& state) {
  EditWindow();
  for (auto _ : state) Controller::SavePrefs(nullptr);
}

void BM_PartIndex(benchmark::State& state) {
  EditWindow();
  for (auto _ : state) Controller::BuildConnectionList();
}

void BM_PartTrayMenu(benchmark::State& state) {
  EditWindow();
  for (auto _ : state) {
    StatusMenu::BuildStatusMenu();
    Settle();
  }
}

// A delete's own part, without the save and the rebuilds that follow it (BM_EditDelete
// has those): one connection of a catalogue of state.range(0) connections in 1% as many
// folders taken out, learning which of its passwords go with it (none: a hand-copied
// entry elsewhere shares it); put back untimed. On a tree of its own, not the main
// window's, so that both sizes run in one process; its count of identities is made
// before the first turn, as the program makes it before it loads the catalogue.
void BM_PartDelete(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  fw::TreeView tree;
  Node target;
  const int middle = connections / 200;  // the top folder in the middle
  std::string shared;
  for (int top = 0; top < connections / 100; ++top) {
    auto folder = Controller::GetNewConnectionFolder();
    Node node = Controller::AddConnectionFolder(folder, false, nullptr);
    auto fill = [&](const Node& into) {
      for (int c = 0; c < 10; ++c)
        into->AppendNode(Controller::AddConnection(Controller::GetNewConnection(), false, nullptr));
    };
    fill(node);
    for (int sub = 0; sub < 9; ++sub) {
      Node inner =
          Controller::AddConnectionFolder(Controller::GetNewConnectionFolder(), false, nullptr);
      fill(inner);
      node->AppendNode(inner);
    }
    if (top == middle) {
      node->SetExpanded(true);
      target = node->Node(0);
      shared = target->ItemDataPointer<Connection>()->UID;
    }
    if (top == middle + 1) {
      auto copy = std::make_shared<Connection>();
      copy->UID = shared;
      node->AppendNode(Controller::AddConnection(copy, false, nullptr));
    }
    tree.AppendNode(node);
  }
  Controller::IdentityCount::Following(tree);
  const Node folder = tree.GetNodeParent(target);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> gone = Controller::TakeOutEntry(tree, target->Index());
    const auto end = std::chrono::steady_clock::now();
    if (!gone.empty()) {
      state.SkipWithError("the password of a shared identity would go");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    tree.InsertNode(folder->Index(), 0, target);
  }
}

// ------------------------------------------------------------------ the yardstick

void BM_PlistutilRoundTrip(benchmark::State& state) {
  const std::string xml = Scratch().catalogue.string();
  const std::string bin = (Scratch().dir / "roundtrip.bin").string();
  const std::string back = (Scratch().dir / "roundtrip.plist").string();
  for (auto _ : state) {
    fw::ShellResult toBin = fw::Shell::Execute({"plistutil", "-i", xml, "-o", bin, "-f", "bin"});
    fw::ShellResult toXml = fw::Shell::Execute({"plistutil", "-i", bin, "-o", back, "-f", "xml"});
    state.PauseTiming();
    // Its exit status says little: the results are judged by their size.
    if (toBin.exit_status != 0 || toXml.exit_status != 0 || fs::file_size(bin) < 1000 ||
        fs::file_size(back) < Scratch().bytes / 2) {
      state.SkipWithError("plistutil did not convert the catalogue");
      break;
    }
    state.ResumeTiming();
  }
}

constexpr char kYardstick[] = "BM_PlistutilRoundTrip";

#define PORTULAN_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()
PORTULAN_BENCH(BM_PlistutilRoundTrip);
PORTULAN_BENCH(BM_StartProcess)->Arg(1)->Arg(0);
BENCHMARK(BM_StartWindow)->Unit(benchmark::kMillisecond)->UseManualTime();
PORTULAN_BENCH(BM_EditAdd);
PORTULAN_BENCH(BM_EditDelete);
PORTULAN_BENCH(BM_EditDuplicate);
PORTULAN_BENCH(BM_EditDetailSave);
PORTULAN_BENCH(BM_EditExpand);
PORTULAN_BENCH(BM_EditDrop);
PORTULAN_BENCH(BM_PartSave);
PORTULAN_BENCH(BM_PartIndex);
PORTULAN_BENCH(BM_PartTrayMenu);
BENCHMARK(BM_PartDelete)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseManualTime();
#undef PORTULAN_BENCH

// ------------------------------------------------------------------ the ratio table

// The console report, followed by a table of the medians (of the single run without
// repetitions), each as a ratio to the yardstick, against the targets.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || !(median || single)) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Row& row = rows_[name];
      row.ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      auto peak = run.counters.find("peak_MB");
      row.peakMb = peak == run.counters.end() ? -1 : static_cast<double>(peak->second);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto yard = rows_.find(kYardstick);
    if (yard == rows_.end() || yard->second.ms <= 0) return;
    const double base = yard->second.ms;
    std::printf("\n%-26s %10s %8s\n", "median of", "ms", "ratio");
    for (const auto& [name, row] : rows_) {
      std::printf(row.ms < 1 ? "%-26s %10.4f %9.6fx\n" : "%-26s %10.1f %7.3fx\n", name.c_str(),
                  row.ms, row.ms / base);
      if (row.peakMb >= 0) std::printf("%-26s %10.1f MB peak\n", "", row.peakMb);
    }
  }

 private:
  struct Row {
    double ms = 0;
    double peakMb = -1;
  };
  std::map<std::string, Row> rows_;  // by name, so the table's order is fixed
};

int& Connections() {
  static int connections = 10000;
  return connections;
}

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

void SetUpOrDie() {
  Files& files = Scratch();
  std::string pattern = (fs::temp_directory_path() / "portulan-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  files.dir = pattern;
  files.catalogue = files.dir / "catalogue.plist";
  files.config = files.dir / "config";
  plistbench::CatalogueShape shape;
  shape.topFolders = Connections() / 100;
  files.bytes = plistbench::WriteCatalogue(files.catalogue.string(), shape);
  if (files.bytes == 0) std::abort();
  fs::create_directories(files.config);

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", files.config.c_str(), 1);
  fw::StartToolkitForTests();
  desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
  const std::string error = Startup::BindPluginMethods(
      fw::PluginBinder::Load(std::string(PORTULAN_TREE) + "/lib/libstampwell.so.1"));
  if (!error.empty()) {
    std::fprintf(stderr, "bench_catalogue: %s\n", error.c_str());
    std::exit(1);
  }
  Controller::SetMainWindowAccessor([] { return std::shared_ptr<fw::Window>(Window1::Shared()); });
  // The tray menu is kept as a desktop with a tray keeps it.
  desktop::NSStatusItemMBS::SetActAsShownForTesting(true);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  constexpr char kConnections[] = "--connections=";
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kConnections, sizeof kConnections - 1) == 0) {
      Connections() = std::max(100, std::atoi(argv[i] + sizeof kConnections - 1));
    } else {
      args.push_back(argv[i]);
    }
  }
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
    args.push_back(repetitions.data());
    if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
      args.push_back(interleave.data());
    if (!HasFlag(argc, argv, "--benchmark_report_aggregates_only"))
      args.push_back(aggregates.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SetUpOrDie();
  benchmark::AddCustomContext("catalogue bytes", std::to_string(Scratch().bytes));
  benchmark::AddCustomContext("connections", std::to_string(Connections()));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  CloseWindow();
  std::error_code ec;
  fs::remove_all(Scratch().dir, ec);
  return 0;
}
