// Extraction of deep trees. Goal: the cost grows with the entries and the
// folders made, not with entries times depth; a tree 1,500 folders deep with
// 100 files at its bottom extracts within 200 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/tar.hpp"
#include "archive/unpack.hpp"
#include "base/io.hpp"

namespace {

using namespace vltx;
namespace fs = std::filesystem;

void check(const Status& s) {
  if (s.ok()) return;
  std::fprintf(stderr, "%s\n", s.error().full().c_str());
  std::abort();
}

// A folder entry for every level of "d/d/…", then `files` files at the bottom.
std::vector<std::uint8_t> deep_tree(int depth, int files) {
  VectorWriter out;
  {
    tar::TarWriter writer(out);
    std::string path;
    for (int i = 0; i < depth; ++i) {
      path += path.empty() ? "d" : "/d";
      check(writer.append_dir(path, 0755, 1700000000));
    }
    for (int i = 0; i < files; ++i) {
      MemoryReader empty({});
      const std::string name = path + "/f" + std::to_string(i);
      tar::EntryInfo info{.path = name, .mtime = 1700000000};
      check(writer.append(info, empty));
    }
    check(writer.finish());
  }
  return out.bytes();
}

void BM_ExtractDeepTree(benchmark::State& state) {
  const auto bytes = deep_tree(static_cast<int>(state.range(0)), 100);
  std::string templ = (fs::temp_directory_path() / "vltx-bench-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  const fs::path root = templ;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root / "dest");
    fs::create_directory(root / "dest");
    state.ResumeTiming();
    MemoryReader in(bytes);
    tar::TarReader reader(in);
    auto n = extract_entries(reader, root / "dest", {});
    if (!n.ok()) state.SkipWithError(n.error().full().c_str());
  }
  fs::remove_all(root);
}
BENCHMARK(BM_ExtractDeepTree)->Arg(250)->Arg(1000)->Arg(1500)->Unit(benchmark::kMillisecond);

}  // namespace
