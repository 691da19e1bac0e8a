// Load and save of a catalogue-shaped preferences document of 10,000 connections
// in 1,000 folders, and saves of a document holding a few megabytes of text whose
// characters are coded. The documents are generated once per run into a scratch folder.
//
//   bench_plist [benchmark flags]
//   bench_plist --write-catalogue=PATH   writes the document to PATH and exits
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/catalogue_document.h"
#include "platform/framework/core/shell.h"
#include "plist/plist.h"

namespace {

struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plistbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    source = dir + "/catalogue.plist";
    target = dir + "/saved.plist";
    size = plistbench::WriteCatalogue(source);
    if (size == 0) std::abort();
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir, source, target;
  std::size_t size = 0;
};

Scratch& Files() {
  static Scratch scratch;
  return scratch;
}

std::unique_ptr<plist> LoadOrFail(benchmark::State& state, const std::string& path) {
  auto doc = std::make_unique<plist>(fw::FolderItem(path));
  if (doc->error) state.SkipWithError(("load failed: " + doc->errorMessage).c_str());
  return doc;
}

void BM_Load(benchmark::State& state) {
  Scratch& files = Files();
  for (auto _ : state) {
    auto doc = LoadOrFail(state, files.source);
    benchmark::DoNotOptimize(doc->root.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.size));
}

void BM_Save(benchmark::State& state) {
  Scratch& files = Files();
  auto doc = LoadOrFail(state, files.source);
  doc->savePath = fw::FolderItem(files.target);
  for (auto _ : state) {
    doc->Save(true);
    if (doc->error) state.SkipWithError(("save failed: " + doc->errorMessage).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.size));
}

void BM_LoadSave(benchmark::State& state) {
  Scratch& files = Files();
  for (auto _ : state) {
    auto doc = LoadOrFail(state, files.source);
    doc->savePath = fw::FolderItem(files.target);
    doc->Save(true);
    if (doc->error) state.SkipWithError(("save failed: " + doc->errorMessage).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.size));
}

// A document holding one text of 4 MiB made of characters a save codes, as a log pasted
// into Notes: ">" alone, "&" alone (coded only in the XML a binary document's save gives
// plistutil) and "<>&". Each save writes it, in the text form, or in the binary form
// through plistutil and back.
constexpr std::size_t kCodedTextBytes = std::size_t{4} << 20;
const char* const kCodedUnits[] = {">", "&", "<>&"};

void BM_SaveCodedText(benchmark::State& state) {
  const bool binary = state.range(0) != 0;
  const std::string unit = kCodedUnits[state.range(1)];
  Scratch& files = Files();
  const std::string path = files.dir + "/coded.plist";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n</dict>\n"
      "</plist>\n";
  if (std::FILE* f = std::fopen((binary ? path + ".xml" : path).c_str(), "w")) {
    std::fputs(xml.c_str(), f);
    std::fclose(f);
  }
  if (binary) {
    const fw::ShellResult made =
        fw::Shell::Execute({"plistutil", "-i", path + ".xml", "-o", path, "-f", "bin"});
    if (made.exit_status != 0) state.SkipWithError("plistutil failed");
  }
  auto doc = LoadOrFail(state, path);
  std::string text;
  while (text.size() + unit.size() <= kCodedTextBytes) text += unit;
  doc->root->SetString("Notes", text);
  for (auto _ : state) {
    doc->Save(true);
    if (doc->error) state.SkipWithError(("save failed: " + doc->errorMessage).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::remove(path.c_str());
  std::remove((path + ".xml").c_str());
}

// Real time: a save waits for the disk (the file is synced before it replaces the old one).
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveCodedText)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"binary", "unit"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const char kWrite[] = "--write-catalogue=";
  if (argc == 2 && std::strncmp(argv[1], kWrite, sizeof kWrite - 1) == 0) {
    const std::size_t size = plistbench::WriteCatalogue(argv[1] + sizeof kWrite - 1);
    if (size == 0) {
      std::fprintf(stderr, "could not write %s\n", argv[1] + sizeof kWrite - 1);
      return 1;
    }
    std::printf("%zu\n", size);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("catalogue bytes", std::to_string(Files().size));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
