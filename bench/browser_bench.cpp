// The file manager's views with 100,000 rows: opening and sorting a folder
// of 100,000 files into the listing (type texts translated, times local), the
// rows of an opened archive of 100,000 entries, and the CPU time of one frame
// of the file table while it stands still and while it scrolls (no window:
// the toolkit's frame without rendering to the screen).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "browser/draw.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace {

using namespace veltrix;

namespace fs = std::filesystem;

using app::AppState;
using app::ArchiveView;
using lang::load_language_tables;
using lang::set_language;

constexpr int kRows = 100000;

std::string scattered_name(int i) {
  const std::uint64_t k = static_cast<std::uint64_t>(i) * 2654435761u % kRows;  // a permutation of 0..kRows-1
  return (k % 2 ? "Снимок_" : "report ") + std::to_string(k) + (k % 3 ? ".jpg" : ".TXT");
}

struct Setup {
  std::string folder;
  Setup() {
    (void)load_language_tables(std::vector<fs::path>{});
    (void)set_language("ru");
    std::string tmpl = (fs::temp_directory_path() / "veltrix-browser-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    folder = tmpl;
    for (int i = 0; i < kRows; ++i) {
      const int fd = ::open((folder + "/" + scattered_name(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::vector<vltx::archive::ArchiveEntry> archive_entries() {
  std::vector<vltx::archive::ArchiveEntry> entries;
  for (int i = 0; i < kRows; ++i) {
    vltx::archive::ArchiveEntry e;
    e.stored_path = e.path = "photos/" + scattered_name(i);
    e.size = static_cast<std::uint64_t>(i) * 977;
    e.mtime = vltx::base::Instant{1700000000 + i, 0};
    entries.push_back(std::move(e));
  }
  return entries;
}

void BM_OpenAndSortFolder(benchmark::State& state) {
  AppState app;
  const std::string& folder = setup().folder;  // made before the clock runs
  for (auto _ : state) browser::open_folder(app, folder);
  if (app.listing.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("rows missing");
}
BENCHMARK(BM_OpenAndSortFolder)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_ArchiveRows(benchmark::State& state) {
  AppState app;
  ArchiveView view;
  view.path = "/tmp/x.vltx";
  view.inner_folder = "photos";
  view.entries = archive_entries();
  app.location = std::move(view);
  for (auto _ : state) browser::refresh_listing(app);
  if (app.listing.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("rows missing");
}
BENCHMARK(BM_ArchiveRows)->Unit(benchmark::kMillisecond);

// One toolkit frame with the file table of `app`; `scroll` wheel steps a frame.
void frames(benchmark::State& state, AppState& app, float scroll) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {1280, 800};
  io.IniFilename = nullptr;
  io.DeltaTime = 1.0f / 60.0f;
  theme::font_registry().install("ru", {});
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  theme::apply_theme(false);
  io.MousePos = {400, 400};
  browser::CentralHooks hooks;
  auto one = [&] {
    io.MouseWheel = scroll;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
    browser::CentralChoice choice;
    browser::draw_central_panel(app, hooks, choice);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 5; ++i) one();
  for (auto _ : state) one();
  ImGui::DestroyContext();
}

void BM_FolderFrame(benchmark::State& state) {
  AppState app;
  browser::open_folder(app, setup().folder);
  frames(state, app, state.range(0) ? -3.0f : 0.0f);
}
BENCHMARK(BM_FolderFrame)->Arg(0)->Arg(1)->ArgName("scrolling")->Unit(benchmark::kMicrosecond);

void BM_ArchiveFrame(benchmark::State& state) {
  AppState app;
  ArchiveView view;
  view.path = "/tmp/x.vltx";
  view.inner_folder = "photos";
  view.entries = archive_entries();
  app.location = std::move(view);
  browser::refresh_listing(app);
  frames(state, app, state.range(0) ? -3.0f : 0.0f);
}
BENCHMARK(BM_ArchiveFrame)->Arg(0)->Arg(1)->ArgName("scrolling")->Unit(benchmark::kMicrosecond);

}  // namespace
