// Font atlas builds: the time to bake the fonts of a language and the size of
// the atlas texture. The Japanese case stands in for its language table with
// the kana blocks and the first 800 characters of the CJK block. The Hindi
// case has its language table's texts shaped first, as the window does
// before its atlas is built, so the shaped glyphs are baked too.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "theme/fonts.hpp"
#include "theme/shaping.hpp"

namespace {

std::string japanese_sample() {
  std::string s;
  for (char32_t c = 0x3041; c <= 0x30FF; ++c) vltx::base::append_utf8(s, c);
  for (char32_t c = 0x4E00; c < 0x4E00 + 800; ++c) vltx::base::append_utf8(s, c);
  return s;
}

// Every text of the Hindi table, shaped once (the shaper keeps its glyphs).
std::string hindi_texts() {
  std::string all;
  for (const auto& file : veltrix::lang::builtin_language_files()) {
    if (file.name != "hi.json") continue;
    auto table = veltrix::lang::parse_language_file(file.bytes);
    if (!table.ok()) break;
    for (const auto& [key, text] : table->texts) {
      (void)veltrix::theme::shape_text(text);
      all += text;
    }
  }
  return all;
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
void BM_InstallFontsHindi(benchmark::State& state) {
  const std::string texts = hindi_texts();
  state.counters["shaped_glyphs"] = static_cast<double>(veltrix::theme::text_shaper().glyph_count());
  install(state, "hi", texts);
}

BENCHMARK(BM_InstallFontsRussian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallFontsJapanese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallFontsHindi)->Unit(benchmark::kMillisecond);

}  // namespace
