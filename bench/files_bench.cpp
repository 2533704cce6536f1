// File manager services: reading a folder of 100,000 files and sorting its
// rows by name, the work behind showing a large folder; and the search walk
// over the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/folder.hpp"
#include "files/order.hpp"
#include "files/search.hpp"

namespace {

constexpr int kFiles = 100000;

// One folder of generated files, made once and removed at exit.
struct BigFolder {
  std::string root;
  BigFolder(const char* stem, bool cyrillic) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    for (int i = 0; i < kFiles; ++i) {
      // Mixed case and numbers in a scattered order, as a camera or download folder has them.
      unsigned k = static_cast<unsigned>(i) * 2654435761u % kFiles;
      std::string name = (cyrillic ? (k % 2 ? "Снимок_" : "отчёт ") : (k % 2 ? "IMG_" : "report ")) +
                         std::to_string(k) + (k % 3 ? ".jpg" : ".TXT");
      int fd = ::open((root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~BigFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

struct Row {
  std::string name;
  bool is_dir = false;
  std::optional<std::uint64_t> size;
  std::string type_text;
  std::optional<vltx::base::Instant> modified;
};

void open_and_sort(benchmark::State& state, const BigFolder& folder) {
  for (auto _ : state) {
    auto records = veltrix::files::read_folder(folder.root);
    if (!records.ok()) std::abort();
    std::vector<Row> rows;
    rows.reserve(records->size());
    for (auto& r : *records)
      rows.push_back(Row{std::move(r.name), r.is_dir, r.size, std::string(), r.modified});
    veltrix::files::sort_entries(rows, veltrix::files::SortColumn::Name, true);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["files"] = kFiles;
}

void BM_OpenAndSortLatin(benchmark::State& state) {
  static BigFolder folder("veltrix-bench-latin", false);
  open_and_sort(state, folder);
}
BENCHMARK(BM_OpenAndSortLatin)->Unit(benchmark::kMillisecond);

void BM_OpenAndSortCyrillic(benchmark::State& state) {
  static BigFolder folder("veltrix-bench-cyrillic", true);
  open_and_sort(state, folder);
}
BENCHMARK(BM_OpenAndSortCyrillic)->Unit(benchmark::kMillisecond);

void BM_ReadFolder(benchmark::State& state) {
  static BigFolder folder("veltrix-bench-read", false);
  for (auto _ : state) benchmark::DoNotOptimize(veltrix::files::read_folder(folder.root));
}
BENCHMARK(BM_ReadFolder)->Unit(benchmark::kMillisecond);

void BM_SearchWalk(benchmark::State& state) {
  static BigFolder folder("veltrix-bench-search", true);
  for (auto _ : state) benchmark::DoNotOptimize(veltrix::files::search_folder(folder.root, "ОТЧЁТ 7"));
}
BENCHMARK(BM_SearchWalk)->Unit(benchmark::kMillisecond);

}  // namespace
