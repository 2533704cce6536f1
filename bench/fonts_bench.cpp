// Font atlas builds: the time to bake the fonts of a language and the size of
// the atlas texture. The Japanese case stands in for its language table with
// the kana blocks and the first 800 characters of the CJK block.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.hpp"
#include "imgui.h"
#include "theme/fonts.hpp"

namespace {

std::string japanese_sample() {
  std::string s;
  for (char32_t c = 0x3041; c <= 0x30FF; ++c) vltx::base::append_utf8(s, c);
  for (char32_t c = 0x4E00; c < 0x4E00 + 800; ++c) vltx::base::append_utf8(s, c);
  return s;
}

void install(benchmark::State& state, const char* language, const std::string& texts) {
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  veltrix::theme::load_system_fonts();  // read once per process, as in the program
  veltrix::theme::FontRegistry registry;
  for (auto _ : state) {
    registry.install(language, {texts});
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    benchmark::DoNotOptimize(pixels);
  }
  state.counters["atlas_MiB"] = static_cast<double>(registry.atlas_bytes()) / (1024.0 * 1024.0);
  state.counters["glyph_set"] = static_cast<double>(registry.glyphs().size());
  ImGui::DestroyContext();
}

void BM_InstallFontsRussian(benchmark::State& state) { install(state, "ru", "Файл Архив Вид Настройки Справка"); }
void BM_InstallFontsJapanese(benchmark::State& state) { install(state, "ja", japanese_sample()); }

BENCHMARK(BM_InstallFontsRussian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallFontsJapanese)->Unit(benchmark::kMillisecond);

}  // namespace
