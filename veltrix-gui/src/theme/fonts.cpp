#include "theme/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "imgui.h"
#include "imgui_freetype.h"
#include "platform/file_system.hpp"
#include "theme/shaping.hpp"

namespace veltrix::theme {

namespace {

struct FcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcFontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

bool fontconfig_ready() {
  static const bool ok = FcInit() == FcTrue;
  return ok;
}

struct TableEntry {
  const char* name;
  const char* pattern;
  char32_t sample;
  int min_weight;
};

// The system font table, in order. The samples prove that a match really draws
// the script: ह (Devanagari), 中 (Han), あ (Hiragana), 한 (Hangul).
constexpr TableEntry kFontTable[] = {
    {kFontSans, "sans-serif", U'A', 0},
    {kFontSemibold, "sans-serif:weight=semibold", U'A', FC_WEIGHT_SEMIBOLD},
    {kFontMono, "monospace:spacing=mono", U'A', 0},
    {kFontHindi, ":lang=hi", 0x0939, 0},
    {kFontChinese, ":lang=zh-cn", 0x4E2D, 0},
    {kFontJapanese, ":lang=ja", 0x3042, 0},
    {kFontKorean, ":lang=ko", 0xD55C, 0},
};

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Light hinting keeps glyph spacing; no auto-hinter, whose per-size analysis
// of the large CJK fonts is the slowest part of an atlas build.
constexpr unsigned kBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting | ImGuiFreeTypeBuilderFlags_NoAutoHint;

int half_points_of(float size) {
  float clamped = std::clamp(size, 6.0f, 96.0f);
  return static_cast<int>(std::lround(clamped * 2.0f));
}

}  // namespace

std::optional<FontFile> find_font(std::string_view pattern, char32_t sample, int min_weight) {
  if (!fontconfig_ready()) return std::nullopt;
  std::string text(pattern);
  std::unique_ptr<FcPattern, FcPatternDeleter> pat(FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str())));
  if (!pat) return std::nullopt;
  FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
  FcDefaultSubstitute(pat.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FcFontSetDeleter> set(FcFontSort(nullptr, pat.get(), FcFalse, nullptr, &result));
  if (!set) return std::nullopt;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, sample)) {
      continue;
    }
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    if (weight < min_weight) continue;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return FontFile{reinterpret_cast<const char*>(file), index};
  }
  return std::nullopt;
}

std::shared_ptr<const FontBytes> map_font_file(const std::string& path) {
  std::optional<platform::MappedFile> file = platform::map_file(path);
  if (!file) return nullptr;
  return std::make_shared<const FontBytes>(file->data, file->size, std::move(file->keeper));
}

const std::vector<SystemFont>& load_system_fonts() {
  static const std::vector<SystemFont> fonts = [] {
    std::vector<SystemFont> out;
    std::map<std::string, std::shared_ptr<const FontBytes>> read;
    for (const TableEntry& entry : kFontTable) {
      std::optional<FontFile> file = find_font(entry.pattern, entry.sample, entry.min_weight);
      if (!file) continue;
      auto& bytes = read[file->path];
      if (!bytes) bytes = map_font_file(file->path);
      if (!bytes) continue;
      out.push_back(SystemFont{entry.name, *file, bytes});
    }
    return out;
  }();
  return fonts;
}

FamilyLists family_lists(const std::vector<std::string>& loaded, std::string_view language) {
  std::vector<std::string> fallbacks;
  for (const char* name : {kFontHindi, kFontChinese, kFontJapanese, kFontKorean}) {
    if (contains_name(loaded, name)) fallbacks.emplace_back(name);
  }
  std::string_view preferred = language == "ja"   ? kFontJapanese
                               : language == "ko" ? kFontKorean
                               : language == "hi" ? kFontHindi
                                                  : kFontChinese;
  auto it = std::find(fallbacks.begin(), fallbacks.end(), preferred);
  if (it != fallbacks.end()) std::rotate(fallbacks.begin(), it, it + 1);

  const bool sans = contains_name(loaded, kFontSans);
  FamilyLists lists;
  if (sans) lists.proportional.emplace_back(kFontSans);
  if (contains_name(loaded, kFontMono)) lists.monospace.emplace_back(kFontMono);
  // The plain sans face follows the monospace and bold faces, as the toolkit's
  // own proportional font would: it fills what they lack before the fallbacks.
  if (sans) lists.monospace.emplace_back(kFontSans);
  if (contains_name(loaded, kFontSemibold)) lists.bold.emplace_back(kFontSemibold);
  if (sans) lists.bold.emplace_back(kFontSans);
  for (auto* list : {&lists.proportional, &lists.monospace, &lists.bold}) {
    list->insert(list->end(), fallbacks.begin(), fallbacks.end());
  }
  return lists;
}

TextStyleFont text_style_font(TextStyle style) {
  switch (style) {
    case TextStyle::Small: return {FontFamily::Proportional, 11.5f};
    case TextStyle::Body: return {FontFamily::Proportional, 14.0f};
    case TextStyle::Button: return {FontFamily::Proportional, 14.0f};
    case TextStyle::Monospace: return {FontFamily::Monospace, 14.0f};
    case TextStyle::Heading: return {FontFamily::Bold, 18.0f};
  }
  return {FontFamily::Proportional, 14.0f};
}

const std::vector<float>& FontRegistry::preloaded_sizes() {
  static const std::vector<float> sizes = {12.0f, 12.5f, 13.0f};
  return sizes;
}

void FontRegistry::install(std::string_view language, const std::vector<std::string_view>& glyph_texts) {
  if (ImGui::GetIO().Fonts->Locked) {
    PendingInstall pending{std::string(language), {}};
    pending.texts.assign(glyph_texts.begin(), glyph_texts.end());
    pending_ = std::move(pending);
    dirty_ = true;
    return;
  }
  pending_.reset();
  install_with(load_system_fonts(), language, glyph_texts);
}

void FontRegistry::install_with(std::vector<SystemFont> fonts, std::string_view language,
                                const std::vector<std::string_view>& glyph_texts) {
  fonts_ = std::move(fonts);
  std::vector<std::string> names;
  for (const SystemFont& f : fonts_) names.push_back(f.name);
  families_ = family_lists(names, language);
  fallback_only_ = fonts_.empty();
  glyphs_ = GlyphSet::base();
  for (std::string_view text : glyph_texts) glyphs_.add_text(text);
  wanted_.clear();
  for (TextStyle style : {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Heading}) {
    TextStyleFont f = text_style_font(style);
    wanted_.push_back({f.family, half_points_of(f.size)});
  }
  wanted_.push_back({FontFamily::Bold, half_points_of(14.0f)});
  // The main window's own bold sizes (the table header and the toolbar's
  // name), so that its first frame finds them baked and needs no rebuild.
  wanted_.push_back({FontFamily::Bold, half_points_of(13.0f)});
  wanted_.push_back({FontFamily::Bold, half_points_of(22.0f)});
  for (float size : preloaded_sizes()) wanted_.push_back({FontFamily::Proportional, half_points_of(size)});
  build_atlas();
}

void FontRegistry::build_atlas() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = kBuilderFlags;
  ranges_ = glyphs_.ranges();
  std::sort(wanted_.begin(), wanted_.end());
  wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
  baked_.clear();
  for (const Key& key : wanted_) {
    const float size = key.half_points / 2.0f;
    const std::vector<std::string>& names = key.family == FontFamily::Proportional ? families_.proportional
                                            : key.family == FontFamily::Monospace  ? families_.monospace
                                                                                   : families_.bold;
    ImFont* font = nullptr;
    std::vector<const SystemFont*> used;
    for (const std::string& name : names) {
      auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const SystemFont& f) { return f.name == name; });
      if (it == fonts_.end()) continue;
      // Several fallbacks are often one collection file: merging a face twice adds nothing.
      bool seen = std::any_of(used.begin(), used.end(), [&](const SystemFont* f) {
        return f->file.path == it->file.path && f->file.face_index == it->file.face_index;
      });
      if (seen) continue;
      used.push_back(&*it);
      ImFontConfig cfg;
      cfg.FontData = const_cast<unsigned char*>(it->bytes->data());
      cfg.FontDataSize = static_cast<int>(it->bytes->size());
      // The atlas copies the file for every font it is told it does not own
      // (a dozen sizes times each fallback came to about 60 MiB). Told it
      // owns the bytes it takes them as they are; its entry is then marked as
      // not owning them, so it never frees them: `fonts_` keeps them alive,
      // and every rebuild starts with atlas->Clear(), which reads no font data.
      cfg.FontDataOwnedByAtlas = true;
      cfg.FontNo = it->file.face_index;
      cfg.SizePixels = size;
      cfg.MergeMode = font != nullptr;
      cfg.GlyphRanges = ranges_.data();
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1fpx", name.c_str(), static_cast<double>(size));
      ImFont* added = atlas->AddFont(&cfg);
      atlas->ConfigData.back().FontDataOwnedByAtlas = false;
      if (font == nullptr) font = added;
    }
    if (font == nullptr) {
      ImFontConfig cfg;
      cfg.SizePixels = size;
      font = atlas->AddFontDefault(&cfg);
    }
    baked_[key] = font;
  }
  // The shaped Devanagari glyphs, drawn for each baked size: rectangles now,
  // their pixels once the atlas has placed them.
  struct PrivateRect {
    ImFont* font;
    int rect;
    RenderedGlyph glyph;
  };
  std::vector<PrivateRect> private_rects;
  TextShaper& shaper = text_shaper();
  baked_private_glyphs_ = shaper.glyph_count();
  if (shaper.active() && !fallback_only_) {
    for (const auto& [key, font] : baked_) {
      for (RenderedGlyph& g : shaper.render(key.half_points / 2.0f)) {
        const int rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(g.code_point), g.width, g.height,
                                                       g.advance, {g.offset_x, g.offset_y});
        private_rects.push_back({font, rect, std::move(g)});
      }
    }
  }
  atlas->Build();
  if (!private_rects.empty()) {
    unsigned char* pixels = nullptr;
    int tex_width = 0, tex_height = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &tex_width, &tex_height);
    for (const PrivateRect& p : private_rects) {
      const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(p.rect);
      for (int y = 0; y < p.glyph.height; ++y) {
        std::copy_n(p.glyph.alpha.begin() + static_cast<std::ptrdiff_t>(y) * p.glyph.width, p.glyph.width,
                    pixels + static_cast<std::ptrdiff_t>(r->Y + y) * tex_width + r->X);
      }
      // The offsets were given from the baseline; the toolkit measures from the line's top.
      if (auto* glyph = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(static_cast<ImWchar>(p.glyph.code_point)))) {
        const float ascent = std::round(p.font->Ascent);
        glyph->Y0 += ascent;
        glyph->Y1 += ascent;
      }
    }
  }
  ImGui::GetIO().FontDefault = get(TextStyle::Body);
  dirty_ = false;
  texture_stale_ = true;
}

bool FontRegistry::needs_rebuild() const {
  return dirty_ || (installed() && !fallback_only_ && text_shaper().active() &&
                    text_shaper().glyph_count() != baked_private_glyphs_);
}

void FontRegistry::rebuild() {
  if (pending_) {
    PendingInstall pending = std::move(*pending_);
    pending_.reset();
    std::vector<std::string_view> texts(pending.texts.begin(), pending.texts.end());
    install_with(load_system_fonts(), pending.language, texts);
    return;
  }
  if (!installed()) return;
  build_atlas();
}

ImFont* FontRegistry::nearest(FontFamily family, int half_points) const {
  ImFont* best = nullptr;
  int best_distance = 0;
  for (const auto& [key, font] : baked_) {
    if (key.family != family) continue;
    int distance = std::abs(key.half_points - half_points);
    if (best == nullptr || distance < best_distance) {
      best = font;
      best_distance = distance;
    }
  }
  if (best == nullptr && family != FontFamily::Proportional) return nearest(FontFamily::Proportional, half_points);
  return best;
}

ImFont* FontRegistry::get(FontFamily family, float size) {
  const Key key{family, half_points_of(size)};
  auto it = baked_.find(key);
  if (it != baked_.end()) return it->second;
  if (!installed()) return nullptr;
  if (std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end()) {
    wanted_.push_back(key);
    dirty_ = true;
  }
  return nearest(family, key.half_points);
}

ImFont* FontRegistry::get(TextStyle style) {
  TextStyleFont f = text_style_font(style);
  return get(f.family, f.size);
}

void FontRegistry::note_text(std::string_view utf8) {
  if (!installed()) return;
  // Fast path: plain ASCII is always baked.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  if (glyphs_.add_text(utf8) > 0) dirty_ = true;
}

std::size_t FontRegistry::atlas_bytes() const {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  return static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight) * 4;
}

FontRegistry& font_registry() {
  static FontRegistry registry;
  return registry;
}

void install_fonts_for_language(std::string_view language, const std::vector<std::string_view>& glyph_texts) {
  font_registry().install(language, glyph_texts);
}

}  // namespace veltrix::theme
