// The program as a person meets it, at 10,000 and at 50,000 connections: the real
// program on an X display with a window manager and a system tray, its passwords in
// the real keyring of the session, keys and clicks sent to its window. Each edit is
// timed from the input that makes it until the window answers again ("free"; see
// session_driver.h), and the save is seen when the catalogue file is replaced. The
// peak memory is the program's over its whole session: the start, selecting a
// connection and twenty edits of every kind.
//
// Run it through bench/session.sh, which makes the display, the window manager, the tray
// and the keyring of a private session; by itself it refuses to touch a keyring that is
// not such a session's.
//
//   bench_session [benchmark flags]      e.g. --benchmark_filter=/10000
//
// It ends with a table: each figure beside its goal, MET or MISSED. Edits are judged by
// the median of their twenty (at 10,000 connections, of their twenty ratios to the round
// trip); the worst is given beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/catalogue_document.h"
#include "bench/session_driver.h"
#include "platform/framework/core/shell.h"
#include "plist/plist.h"

namespace {

namespace fs = std::filesystem;
using benchsession::Clock;
using benchsession::Desktop;
using benchsession::FileWatch;
using benchsession::Point;
using benchsession::Program;

constexpr char kPrefsName[] = "org.portulan.Portulan.plist";
constexpr int kEditsPerKind = 20;
constexpr int kStarts = 7;
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPause = std::chrono::milliseconds(30);
// The size whose edits are judged against plistutil's round trip; the larger one has
// goals in milliseconds, and its edits are measured beside the save floor only.
constexpr int kBesidePlistutil = 10000;

// The window as the benchmark's catalogue lays it out (820 x 640 below the menu bar):
// places in window coordinates.
constexpr Point kAddButton{31, 41};
constexpr Point kLabelField{560, 400};
constexpr Point kPasswordField{540, 570};
constexpr int kTreeColumn = 650;  // a column through the tree's rows, right of their text
constexpr int kTreeTop = 50, kTreeBottom = 335;  // the tree's rows lie between
constexpr int kRowHeight = 18;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ------------------------------------------------------------------ scratch and catalogues

struct Catalogue {
  fs::path file;
  std::size_t bytes = 0;
  std::string content;  // the file's bytes, for the save floor
  // The rows the tree shows at start (folders open as the file says): folder or not.
  std::vector<bool> rowIsFolder;
  std::vector<int> rowDepth;
  int selectedRow = -1;
};

fs::path& ScratchDir() {
  static fs::path dir;
  return dir;
}

void WalkRows(plistDict& entries, int depth, Catalogue& c) {
  for (int i = 0; i < entries.count(); ++i) {
    auto e = entries.index(i);
    const bool folder = !e->Exists("Address");
    c.rowIsFolder.push_back(folder);
    c.rowDepth.push_back(depth);
    if (folder && e->GetBoolean("Expanded", false) && e->Exists("Childs"))
      WalkRows(*e->child("Childs"), depth + 1, c);
  }
}

Catalogue& CatalogueOf(int connections) {
  static std::map<int, Catalogue> made;
  auto [it, fresh] = made.try_emplace(connections);
  Catalogue& c = it->second;
  if (!fresh) return c;
  plistbench::CatalogueShape shape;
  shape.topFolders = connections / 100;
  c.file = ScratchDir() / ("catalogue-" + std::to_string(connections) + ".plist");
  c.bytes = plistbench::WriteCatalogue(c.file.string(), shape);
  if (c.bytes == 0) {
    std::fprintf(stderr, "bench_session: could not write %s\n", c.file.c_str());
    std::exit(1);
  }
  std::ifstream in(c.file, std::ios::binary);
  c.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  plist doc{fw::FolderItem(c.file.string())};
  WalkRows(*doc.root->child("Connections"), 0, c);
  c.selectedRow = doc.root->GetInteger("SelectedNode", -1);
  return c;
}

fs::path FreshConfig(const Catalogue& c, const std::string& name) {
  const fs::path config = ScratchDir() / name;
  fs::remove_all(config);
  fs::create_directories(config);
  fs::copy_file(c.file, config / kPrefsName);
  return config;
}

std::string ProgramPath() { return std::string(PORTULAN_TREE) + "/bin/portulan"; }

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

// ------------------------------------------------------------------ figures

struct Figure {
  std::vector<double> ms;     // until free
  std::vector<double> saved;  // until the file was replaced
  // The yardsticks measured right after each of `ms`, in the same order.
  std::vector<double> plistutil;
  std::vector<double> floor;
  double peakMb = -1;
};

std::map<std::string, Figure>& Figures() {
  static std::map<std::string, Figure> figures;
  return figures;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Worst(const std::vector<double>& v) {
  return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

std::string Key(const std::string& kind, int connections) {
  return kind + "/" + std::to_string(connections);
}

// The end of a log, on one line.
std::string LastLines(const fs::path& log) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// ------------------------------------------------------------------ the yardsticks

// plistutil's XML -> binary -> XML round trip of the catalogue, in ms; -1, with
// `problem` set, when it did not convert it.
double PlistutilRoundTripMs(const Catalogue& c, std::string* problem) {
  const std::string bin = (ScratchDir() / "roundtrip.bin").string();
  const std::string back = (ScratchDir() / "roundtrip.plist").string();
  const auto start = Clock::now();
  fw::ShellResult toBin =
      fw::Shell::Execute({"plistutil", "-i", c.file.string(), "-o", bin, "-f", "bin"});
  fw::ShellResult toXml = fw::Shell::Execute({"plistutil", "-i", bin, "-o", back, "-f", "xml"});
  const auto end = Clock::now();
  // Its exit status says little: the results are judged by their size.
  std::error_code ec;
  if (toBin.exit_status != 0 || toXml.exit_status != 0 || fs::file_size(bin, ec) < 1000 ||
      fs::file_size(back, ec) < c.bytes / 2) {
    *problem = "plistutil did not convert the catalogue";
    return -1;
  }
  return Ms(end - start);
}

// The least any whole-file save of the catalogue can take: its bytes written to a new
// file in `folder`, synced, and renamed over the file "floor.plist" there, in ms; -1,
// with `problem` set, on failure. (The program also syncs the folder after its rename,
// so that the rename survives a crash; the floor leaves even that out.)
double FloorSaveMs(const Catalogue& c, const fs::path& folder, std::string* problem) {
  const std::string target = (folder / "floor.plist").string();
  const std::string fresh = (folder / "floor.plist.new").string();
  ::unlink(fresh.c_str());
  const auto start = Clock::now();
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (std::size_t at = 0; ok && at < c.content.size();) {
    const ssize_t wrote = ::write(fd, c.content.data() + at, c.content.size() - at);
    ok = wrote > 0;
    if (ok) at += static_cast<std::size_t>(wrote);
  }
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(fresh.c_str(), target.c_str()) == 0;
  const auto end = Clock::now();
  if (!ok) {
    *problem = "the floor's save of " + target + " failed: " + std::strerror(errno);
    return -1;
  }
  return Ms(end - start);
}

// ------------------------------------------------------------------ the session

// One program with the catalogue of one size, kept from its first edit to its peak.
struct Session {
  int connections = 0;
  Program program;
  fs::path config;
  std::unique_ptr<FileWatch> files;
  unsigned long window = 0;
  Point origin;
  std::string problem;  // why it cannot go on

  Desktop& X() { return TheDesktop(); }
  Point At(Point inWindow) const { return {origin.x + inWindow.x, origin.y + inWindow.y}; }

  bool Free() {
    if (problem.empty() && !X().WaitFree(window, Clock::now() + kPatience, files.get())) {
      problem = program.Running() ? "the window did not answer within a minute"
                                  : "the program ended (" + program.Ended() +
                                        "); its output: " + LastLines(config / "program.log");
    }
    return problem.empty();
  }

  // Between untimed inputs: free, and a person's pause. Without it the toolkit now and
  // then handles a key of a quick burst before the window it is meant for shows, or
  // paints a change after the window answered.
  bool Settle() {
    usleep(std::chrono::duration_cast<std::chrono::microseconds>(kPause).count());
    return Free();
  }

  // Screen row of the selection, or -1 (and a problem). The toolkit lays out and paints
  // a pass or two after an edit; the rows are read once it drew them.
  int SelectedY() {
    if (!problem.empty()) return -1;
    if (!X().WaitForNoMenu(program, Clock::now() + kPatience)) {
      problem = "a menu stays open";
      return -1;
    }
    if (!Settle()) return -1;
    const int y = X().SelectedRowMiddle(window, kTreeColumn, kTreeTop, kTreeBottom);
    if (y < 0 && problem.empty()) problem = "no selected row shows in the tree";
    return y;
  }

  // The tree takes the keys: a click on its selected row.
  bool FocusTree() {
    const int y = SelectedY();
    if (y < 0) return false;
    X().Click({origin.x + kTreeColumn, y});
    return Settle();
  }

  // The detail pane's Save, as its shortcut Ctrl+S.
  bool Save() {
    X().Hold("Control_L", true);
    const bool saved = Edit("save", true, [&] { X().Key("s"); });
    X().Hold("Control_L", false);
    return saved && Settle();
  }

  // A key whose edit saves the catalogue.
  bool SavingKey(const char* key) {
    return Edit(key, true, [&] { X().Key(key); });
  }

  // The selection is back on the row at screen row `y` after an edit and its undoing.
  bool SelectionBackAt(int y, const std::string& what) {
    const int now = SelectedY();
    if (now < 0) return false;
    if (std::abs(now - y) > 2) {
      problem = "after " + what + " and its undoing the selection is not where it was";
      return false;
    }
    return true;
  }

  // After the click that opens a menu: its keys go to it once it shows.
  bool MenuShown() {
    if (!problem.empty()) return false;
    if (!X().WaitForMenu(program, Clock::now() + kPatience)) {
      problem = "the menu did not show";
      return false;
    }
    return Settle();
  }

  bool Keys(std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      X().Key(key);
      if (!Settle()) return false;
    }
    return true;
  }

  // Sends the input and waits until the window is free again; with `saves`, until it is
  // free after the catalogue file was replaced.
  bool Edit(const std::string& kind, bool saves, const std::function<void()>& input) {
    if (!problem.empty()) return false;
    files->Drain(Clock::now());
    files->Reset();
    input();
    if (!Free()) return false;
    if (saves && !files->Replaced()) {
      if (!files->WaitReplaced(Clock::now() + kPatience)) {
        problem = kind + " did not replace the catalogue file";
        return false;
      }
      if (!Free()) return false;
    }
    return true;
  }

  // The same, timed from the input on.
  bool Timed(benchmark::State& state, const std::string& kind, bool saves,
             const std::function<void()>& input) {
    const auto start = Clock::now();
    if (!Edit(kind, saves, input)) return false;
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    Figure& f = Figures()[Key(kind, connections)];
    f.ms.push_back(Ms(end - start));
    if (saves) f.saved.push_back(Ms(files->ReplacedAt() - start));
    return Yardsticks(f);
  }

  // The yardsticks beside the edit just timed, with the window free again.
  bool Yardsticks(Figure& f) {
    const Catalogue& c = CatalogueOf(connections);
    if (connections == kBesidePlistutil) {
      const double ms = PlistutilRoundTripMs(c, &problem);
      if (ms < 0) return false;
      f.plistutil.push_back(ms);
    }
    const double floor = FloorSaveMs(c, config, &problem);
    if (floor < 0) return false;
    f.floor.push_back(floor);
    return true;
  }
};

std::unique_ptr<Session>& CurrentSession() {
  static std::unique_ptr<Session> session;
  return session;
}

void EndSession() { CurrentSession().reset(); }

// Starts the program with a fresh copy of the catalogue and waits for its window to be
// shown and free; the time from the launch until then, in ms (-1 on failure).
double StartProgram(Program& program, const fs::path& config, unsigned long* window,
                    std::string* problem) {
  const auto start = Clock::now();
  if (!program.Start(ProgramPath(), config.string(), (config / "program.log").string())) {
    *problem = "could not start " + ProgramPath();
    return -1;
  }
  *window = TheDesktop().WaitForWindow(program, "Portulan", start + kPatience);
  if (*window == 0) {
    *problem = "the main window did not show (see " + (config / "program.log").string() + ")";
    return -1;
  }
  if (!TheDesktop().WaitFree(*window, start + kPatience)) {
    *problem = "the shown window did not answer";
    return -1;
  }
  return Ms(Clock::now() - start);
}

// The session of this size: started on first use, with the selected connection given
// a password (so that duplicates copy one and deletes remove one, as a person's do).
Session& SessionOf(int connections) {
  auto& current = CurrentSession();
  if (current && current->connections == connections) return *current;
  current.reset();
  current = std::make_unique<Session>();
  Session& s = *current;
  s.connections = connections;
  Catalogue& c = CatalogueOf(connections);
  s.config = FreshConfig(c, "session-" + std::to_string(connections));
  s.files = std::make_unique<FileWatch>(s.config.string(), kPrefsName);
  if (StartProgram(s.program, s.config, &s.window, &s.problem) < 0) return s;
  s.origin = s.X().Origin(s.window);
  const Point size = s.X().Size(s.window);
  if (size.x != 820 || size.y < 640) {
    s.problem = "the window is " + std::to_string(size.x) + " x " + std::to_string(size.y) +
                ", not the 820 x 640 (and menu bar) its places are measured in";
    return s;
  }
  // The rows around the selection that the edits use must be connections on its level.
  const int sel = c.selectedRow;
  for (int row = sel - 2; row <= sel + 2; ++row) {
    if (row < 0 || row >= static_cast<int>(c.rowIsFolder.size()) || c.rowIsFolder[row] ||
        c.rowDepth[row] != c.rowDepth[sel]) {
      s.problem = "the catalogue has no five connections around its selected row";
      return s;
    }
  }
  // Away from the bottom of the tree, so that a drop two rows below stays in sight.
  if (!s.FocusTree() || !s.Keys({"Down", "Down", "Down", "Down", "Up", "Up", "Up", "Up"})) return s;
  s.X().Click(s.At(kPasswordField));
  s.Settle();
  s.X().Type("pw");
  s.Save();
  return s;
}

// ------------------------------------------------------------------ benchmarks

fs::path& ShotFile() {
  static fs::path file;
  return file;
}

// Reports the problem, with a picture of the screen as it then was.
void Fail(benchmark::State& state, const std::string& problem) {
  std::string message = problem;
  if (!ShotFile().empty() && TheDesktop().SaveScreen(ShotFile()))
    message += " (the screen then: " + ShotFile().string() + ")";
  state.SkipWithError(message.c_str());
}

void BM_Start(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  EndSession();
  Catalogue& c = CatalogueOf(n);
  Figure& f = Figures()[Key("start", n)];
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path config = FreshConfig(c, "start");
    state.ResumeTiming();
    Program program;
    unsigned long window = 0;
    std::string problem;
    const double ms = StartProgram(program, config, &window, &problem);
    if (ms < 0) {
      Fail(state, problem);
      break;
    }
    state.SetIterationTime(ms / 1000);
    f.ms.push_back(ms);
    f.peakMb = std::max(f.peakMb, program.PeakKilobytes() / 1024.0);
  }
}

// Down and up between the selected connection and the next: the detail pane shows each,
// with its password read from the keyring.
void BM_Select(benchmark::State& state) {
  Session& s = SessionOf(static_cast<int>(state.range(0)));
  bool down = true;
  if (s.problem.empty()) s.FocusTree();
  for (auto _ : state) {
    if (!s.Timed(state, "select", false, [&] { s.X().Key(down ? "Down" : "Up"); })) break;
    down = !down;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// "+", then "Add Connection" chosen in its menu: a new connection after the selected one.
// Undone by selecting and deleting it.
void BM_Add(benchmark::State& state) {
  Session& s = SessionOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int y = s.SelectedY();
    if (y < 0 || !s.FocusTree()) break;
    s.X().Click(s.At(kAddButton));
    if (!s.MenuShown() || !s.Keys({"Down", "Down"})) break;
    if (!s.Timed(state, "add", true, [&] { s.X().Key("Return"); })) break;
    if (!s.Keys({"Down"}) || !s.SavingKey("Delete") || !s.SelectionBackAt(y, "an add")) break;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// The context menu's "Duplicate Connection" on the selected connection; undone by
// deleting the copy, which the duplicate selected.
void BM_Duplicate(benchmark::State& state) {
  Session& s = SessionOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int y = s.SelectedY();
    if (y < 0) break;
    s.X().Click({s.origin.x + kTreeColumn, y}, 3);
    if (!s.MenuShown() || !s.Keys({"Down", "Down", "Down"})) break;
    if (!s.Timed(state, "duplicate", true, [&] { s.X().Key("Return"); })) break;
    if (!s.SavingKey("Delete") || !s.SelectionBackAt(y, "a duplicate")) break;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// The Delete key on a connection with a stored password (a copy of the selected one,
// made beforehand).
void BM_Delete(benchmark::State& state) {
  Session& s = SessionOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int y = s.SelectedY();
    if (y < 0) break;
    s.X().Click({s.origin.x + kTreeColumn, y}, 3);
    if (!s.MenuShown() || !s.Keys({"Down", "Down", "Down"}) || !s.SavingKey("Return")) break;
    if (!s.Timed(state, "delete", true, [&] { s.X().Key("Delete"); })) break;
    if (!s.SelectionBackAt(y, "a delete")) break;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// A character added at the end of the field at `field`, or taken away again, each turn,
// then the detail pane's Save (Ctrl+S). The field is clicked once: clicks in quick
// succession would select its text.
void EditsInField(benchmark::State& state, const std::string& kind, Point field) {
  Session& s = SessionOf(static_cast<int>(state.range(0)));
  if (s.problem.empty()) {
    s.X().Click(s.At(field));
    s.Settle();
  }
  bool longer = true;
  for (auto _ : state) {
    s.X().Key("End");
    s.X().Key(longer ? "x" : "BackSpace");
    if (!s.Settle()) break;
    s.X().Hold("Control_L", true);
    const bool timed = s.Timed(state, kind, true, [&] { s.X().Key("s"); });
    s.X().Hold("Control_L", false);
    if (!timed) break;
    longer = !longer;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// The detail pane's Save (Ctrl+S) after the label was changed; the password stays.
void BM_DetailSave(benchmark::State& state) { EditsInField(state, "detail save", kLabelField); }

// The same with a changed password.
void BM_NewPassword(benchmark::State& state) {
  EditsInField(state, "save, new password", kPasswordField);
}

// The nearest folder above the selected connection closed and opened by the arrow
// keys, one each turn; the selection goes back afterwards.
void BM_Expand(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Session& s = SessionOf(n);
  const Catalogue& c = CatalogueOf(n);
  int folder = c.selectedRow;
  while (folder >= 0 && !c.rowIsFolder[folder]) --folder;
  if (folder < 0) {
    Fail(state, "no folder above the selected connection");
    return;
  }
  const int ups = c.selectedRow - folder;
  bool open = true;  // as the file has it: a folder above the selection shows its rows
  if (s.FocusTree()) {
    for (int i = 0; i < ups && s.Keys({"Up"}); ++i) {
    }
  }
  for (auto _ : state) {
    if (!s.Timed(state, "expand/collapse", true, [&] { s.X().Key(open ? "Left" : "Right"); }))
      break;
    open = !open;
  }
  if (!open) s.SavingKey("Right");
  for (int i = 0; i < ups && s.Keys({"Down"}); ++i) {
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// The selected connection dragged with the mouse two rows up (onto the upper half of
// that row: it goes before it), then back (onto the lower half of the row below its
// old place).
void BM_Drop(benchmark::State& state) {
  Session& s = SessionOf(static_cast<int>(state.range(0)));
  bool up = true;
  for (auto _ : state) {
    const int y = s.SelectedY();
    if (y < 0) break;
    const int target =
        up ? y - 2 * kRowHeight - kRowHeight / 4 : y + 2 * kRowHeight + kRowHeight / 4;
    const int x = s.origin.x + kTreeColumn;
    s.X().MoveTo({x, y});
    s.X().Button(1, true);
    if (!s.Settle()) break;
    // Past the drag distance, then on to the target in steps, as a hand moves.
    const int step = up ? -4 : 4;
    for (int at = y + step; up ? at > target : at < target; at += step) {
      s.X().MoveTo({x, at});
      if (!s.Free()) break;
    }
    s.X().MoveTo({x, target});
    if (!s.Settle()) break;
    if (!s.Timed(state, "drop", true, [&] { s.X().Button(1, false); })) break;
    const int moved = s.SelectedY();
    if (moved < 0) break;
    if (std::abs(moved - (up ? y - 2 * kRowHeight : y + 2 * kRowHeight)) > kRowHeight / 2) {
      s.problem = "the dropped connection is not where it was dropped";
      break;
    }
    up = !up;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
}

// The session's peak, read once all edits are done; the session ends here.
void BM_SessionPeak(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Session& s = SessionOf(n);
  for (auto _ : state) {
    if (!s.problem.empty()) break;
    const long kb = s.program.PeakKilobytes();
    state.SetIterationTime(0);
    Figures()[Key("peak", n)].peakMb = kb / 1024.0;
  }
  if (!s.problem.empty()) Fail(state, s.problem);
  EndSession();
}

// ------------------------------------------------------------------ the table

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = -1;
  in >> one;
  return one;
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nPortulan as a person meets it (X display, window manager, tray, keyring)\n");
    std::printf("load average (1 min): %.2f at the start, %.2f at the end\n", loadAtStart,
                LoadAverage());
    std::printf("edits: median of %d, from the input until the window answers again\n",
                kEditsPerKind);
    static_assert(kBesidePlistutil == 10000, "the text below names the size");
    std::printf(
        "beside each edit, right after it: plistutil's XML -> binary -> XML round trip of the\n"
        "same file (at 10,000 connections), and the save floor: the same bytes written to a\n"
        "new file beside the catalogue, synced, renamed over it. x plistutil and x floor are\n"
        "the medians of each edit's time over the yardstick measured beside it.\n");
    for (int n : {10000, 50000}) Size(n);
  }

  double loadAtStart = -1;

 private:
  static void Row(const char* what, const std::string& measured, const std::string& toPlistutil,
                  const std::string& goal, int met, const std::string& toFloor,
                  const std::string& note) {
    std::printf("  %-26s %10s %11s   %-10s %-7s %8s   %s\n", what, measured.c_str(),
                toPlistutil.c_str(), goal.c_str(), met < 0 ? "" : (met ? "MET" : "MISSED"),
                toFloor.c_str(), note.c_str());
  }

  static std::string Fmt(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
  }

  // Each time over the yardstick measured beside it.
  static std::vector<double> Ratios(const std::vector<double>& ms,
                                    const std::vector<double>& yardstick) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ms.size() && i < yardstick.size(); ++i) {
      if (yardstick[i] > 0) ratios.push_back(ms[i] / yardstick[i]);
    }
    return ratios;
  }

  // A yardstick over the whole size: its median and its range.
  static void Yardstick(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::printf("  %s: median %.1f ms, %.1f to %.1f ms in this run\n", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), Worst(ms));
  }

  static void Size(int n) {
    auto& figures = Figures();
    auto find = [&](const std::string& kind) -> const Figure* {
      auto it = figures.find(Key(kind, n));
      return it == figures.end() ? nullptr : &it->second;
    };
    const Figure* start = find("start");
    const Figure* peak = find("peak");
    const char* const kinds[] = {
        "add",  "delete", "duplicate",         "detail save", "expand/collapse",
        "drop", "select", "save, new password"};
    std::vector<double> plistutil, floor;
    for (const char* kind : kinds) {
      if (const Figure* f = find(kind)) {
        plistutil.insert(plistutil.end(), f->plistutil.begin(), f->plistutil.end());
        floor.insert(floor.end(), f->floor.begin(), f->floor.end());
      }
    }
    if (!start && !peak && floor.empty()) return;
    std::printf("\n%d connections\n", n);
    Yardstick("plistutil's round trip", plistutil);
    Yardstick("save floor", floor);
    Row("figure", "measured", "x plistutil", "goal", -1, "x floor", "");
    const bool small = n == kBesidePlistutil;
    if (start && !start->ms.empty()) {
      const double ms = Median(start->ms);
      Row("start to shown window", Fmt("%.0f ms", ms), "", "<= 500 ms", ms <= 500, "",
          "worst " + Fmt("%.0f ms", Worst(start->ms)) + ", " + Fmt("%.1f MB", start->peakMb) +
              " when shown");
    }
    if (peak && peak->peakMb >= 0) {
      const double goal = small ? 60 : 120;
      Row("peak memory of the session", Fmt("%.1f MB", peak->peakMb), "",
          "<= " + Fmt("%.0f MB", goal), peak->peakMb <= goal, "", "");
    }
    for (const char* kind : kinds) {
      const Figure* f = find(kind);
      if (!f || f->ms.empty()) continue;
      const double ms = Median(f->ms);
      const bool judged =
          std::strcmp(kind, "select") != 0 && std::strcmp(kind, "save, new password") != 0;
      const std::vector<double> toPlistutil = Ratios(f->ms, f->plistutil);
      const std::vector<double> toFloor = Ratios(f->ms, f->floor);
      const std::string overFloor = toFloor.empty() ? "" : Fmt("%.2fx", Median(toFloor));
      std::string note = "worst " + Fmt("%.1f ms", Worst(f->ms));
      if (!f->saved.empty()) note += ", file replaced " + Fmt("%.1f ms", Median(f->saved));
      if (small && !toPlistutil.empty()) {
        const double ratio = Median(toPlistutil);
        Row(kind, Fmt("%.1f ms", ms), Fmt("%.3fx", ratio), judged ? "<= 0.10x" : "",
            judged ? ratio <= 0.10 : -1, overFloor, note);
      } else if (!small) {
        Row(kind, Fmt("%.1f ms", ms), "", judged ? "<= 100 ms" : "", judged ? ms <= 100 : -1,
            overFloor, note);
      } else {
        Row(kind, Fmt("%.1f ms", ms), "", "", -1, overFloor, note);
      }
    }
  }
};

void Register() {
  for (int n : {10000, 50000}) {
    auto timed = [n](const char* name, void (*fn)(benchmark::State&), int iterations) {
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(n)
          ->Iterations(iterations)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    };
    timed("BM_Start", BM_Start, kStarts);
    timed("BM_Select", BM_Select, kEditsPerKind);
    timed("BM_NewPassword", BM_NewPassword, kEditsPerKind);
    timed("BM_DetailSave", BM_DetailSave, kEditsPerKind);
    timed("BM_Add", BM_Add, kEditsPerKind);
    timed("BM_Duplicate", BM_Duplicate, kEditsPerKind);
    timed("BM_Delete", BM_Delete, kEditsPerKind);
    timed("BM_Expand", BM_Expand, kEditsPerKind);
    timed("BM_Drop", BM_Drop, kEditsPerKind);
    timed("BM_SessionPeak", BM_SessionPeak, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* keyring = std::getenv("PORTULAN_TEST_KEYRING");
  if (keyring == nullptr || std::strcmp(keyring, "1") != 0) {
    std::fprintf(stderr,
                 "bench_session: run me through bench/session.sh: I edit passwords in the "
                 "keyring and need the private session it makes\n");
    return 2;
  }
  if (!TheDesktop().Problem().empty()) {
    std::fprintf(stderr, "bench_session: %s\n", TheDesktop().Problem().c_str());
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "portulan-session-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  ScratchDir() = pattern;
  ShotFile() = fs::absolute(fs::path(argv[0])).parent_path() / "bench_session-failure.ppm";
  Register();
  TableReporter reporter;
  reporter.loadAtStart = LoadAverage();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  EndSession();
  std::error_code ec;
  fs::remove_all(ScratchDir(), ec);
  return 0;
}
