// Extraction of deep trees. Goals: the cost grows with the entries and the
// folders made, not with entries times depth; a tree 1,500 folders deep with
// 100 files at its bottom extracts within 200 ms; 2,000 files that alternate
// between a folder 1,999 levels deep and its parent extract within twice the
// time GNU tar takes on the same stream (BM_ExtractAlternating against
// BM_TarAlternating).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tar/tar.hpp"
#include "archive/unpack.hpp"
#include "base/io.hpp"

namespace {

using namespace vltx;
namespace fs = std::filesystem;

void check(const base::Status& s) {
  if (s.ok()) return;
  std::fprintf(stderr, "%s\n", s.error().full().c_str());
  std::abort();
}

// A folder entry for every level of "d/d/…", then `files` files at the bottom.
std::vector<std::uint8_t> deep_tree(int depth, int files) {
  base::VectorWriter out;
  {
    tar::TarWriter writer(out);
    std::string path;
    for (int i = 0; i < depth; ++i) {
      path += path.empty() ? "d" : "/d";
      check(writer.append_dir(path, 0755, 1700000000));
    }
    for (int i = 0; i < files; ++i) {
      base::MemoryReader empty({});
      const std::string name = path + "/f" + std::to_string(i);
      tar::EntryInfo info{.path = name, .mtime = 1700000000};
      check(writer.append(info, empty));
    }
    check(writer.finish());
  }
  return out.bytes();
}

// `count` files alternating between "d/…/d" (depth - 1 folders) and its
// parent: entries at depth `depth` and `depth - 1`.
std::vector<std::uint8_t> alternating(int depth, int count) {
  base::VectorWriter out;
  {
    tar::TarWriter writer(out);
    std::string deep;
    for (int i = 0; i < depth - 1; ++i) deep += "d/";
    const std::string shallow = deep.substr(2);
    for (int i = 0; i < count; ++i) {
      base::MemoryReader empty({});
      const std::string name = (i % 2 == 0 ? deep + "f" : shallow + "g") + std::to_string(i);
      tar::EntryInfo info{.path = name, .mtime = 1700000000};
      check(writer.append(info, empty));
    }
    check(writer.finish());
  }
  return out.bytes();
}

fs::path make_bench_dir() {
  std::string templ = (fs::temp_directory_path() / "vltx-bench-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  return templ;
}

// Trees this deep are past what path-based removal takes: rm walks them
// relative to each folder.
void remove_tree(const fs::path& path) {
  const std::string command = "rm -rf '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) std::abort();
}

// An empty destination for the next round, made outside the timing.
void fresh_destination(benchmark::State& state, const fs::path& dest) {
  state.PauseTiming();
  remove_tree(dest);
  fs::create_directory(dest);
  state.ResumeTiming();
}

// Extracts `bytes` into a fresh destination in every round.
void extract_rounds(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  const fs::path root = make_bench_dir();
  for (auto _ : state) {
    fresh_destination(state, root / "dest");
    base::MemoryReader in(bytes);
    tar::TarReader reader(in);
    auto n = archive::extract_entries(reader, root / "dest", {});
    if (!n.ok()) state.SkipWithError(n.error().full().c_str());
  }
  remove_tree(root);
}

void BM_ExtractAlternating(benchmark::State& state) {
  extract_rounds(state, alternating(static_cast<int>(state.range(0)), 2000));
}
BENCHMARK(BM_ExtractAlternating)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// GNU tar on the same stream, read from a file.
void BM_TarAlternating(benchmark::State& state) {
  const auto bytes = alternating(static_cast<int>(state.range(0)), 2000);
  const fs::path root = make_bench_dir();
  {
    std::FILE* f = std::fopen((root / "alt.tar").c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  const std::string command = "tar -xf '" + (root / "alt.tar").string() + "' -C '" + (root / "dest").string() + "'";
  for (auto _ : state) {
    fresh_destination(state, root / "dest");
    if (std::system(command.c_str()) != 0) state.SkipWithError("tar failed");
  }
  remove_tree(root);
}
BENCHMARK(BM_TarAlternating)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractDeepTree(benchmark::State& state) {
  extract_rounds(state, deep_tree(static_cast<int>(state.range(0)), 100));
}
BENCHMARK(BM_ExtractDeepTree)->Arg(250)->Arg(1000)->Arg(1500)->Unit(benchmark::kMillisecond);

}  // namespace
