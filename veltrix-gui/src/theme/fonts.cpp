#include "theme/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "imgui.h"
#include "imgui_freetype.h"
#include "desktop/file_system.hpp"
#include "base/utf8.hpp"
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
  std::u32string_view samples;
  int min_weight = 0;
  FacePreference prefer = FacePreference::Any;
};

// The system font table, in order. The samples prove that a match really draws
// the script: ह (Devanagari), 中 (Han), あ (Hiragana), 한 (Hangul).
constexpr TableEntry kFontTable[] = {
    {kFontSans, "sans-serif", U"A"},
    {kFontSemibold, "sans-serif:weight=semibold", U"A", FC_WEIGHT_SEMIBOLD},
    {kFontMono, "monospace:spacing=mono", U"A"},
    {kFontSymbols, "sans-serif", std::u32string_view(kDrawnSymbols, std::size(kDrawnSymbols))},
    {kFontHindi, ":lang=hi", U"\u0939"},
    {kFontChinese, ":lang=zh-cn", U"\u4E2D"},
    {kFontJapanese, ":lang=ja", U"\u3042", 0, FacePreference::Japanese},
    {kFontKorean, ":lang=ko", U"\uD55C"},
};

// ▾ ▴ ✕ ✔: the drawn symbols that are controls rather than text.
constexpr char32_t kControlShapes[] = {0x25BE, 0x25B4, 0x2715, 0x2714};

// The faces that draw Latin, Cyrillic and the symbols; the rest are the script fallbacks.
bool is_main_face(std::string_view name) {
  return name == kFontSans || name == kFontSemibold || name == kFontMono || name == kFontSymbols;
}

// The blocks of `is_cjk`.
constexpr std::pair<char32_t, char32_t> kCjkBlocks[] = {
    {0x1100, 0x11FF},  // Hangul Jamo
    {0x2E80, 0x2FDF},  // CJK and Kangxi radicals
    {0x2FF0, 0x33FF},  // description characters, CJK punctuation, kana, bopomofo, Hangul jamo, enclosed and compatibility
    {0x3400, 0x4DBF},  // CJK extension A
    {0x4E00, 0x9FFF},  // CJK unified ideographs
    {0xA960, 0xA97F},  // Hangul Jamo extended-A
    {0xAC00, 0xD7FF},  // Hangul syllables, Jamo extended-B
    {0xF900, 0xFAFF},  // CJK compatibility ideographs
    {0xFE30, 0xFE4F},  // CJK compatibility forms
    {0xFF00, 0xFFEF},  // half-width and full-width forms
};

// A face made for Japanese: fonts of Japanese foundries carry a Japanese name
// ("VL ゴシック", "IPAゴシック"); the pan-CJK families name their Japanese
// face "… JP". Chinese faces that cover kana have neither.
bool is_japanese_face(FcPattern* font) {
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILYLANG, i, &value) == FcResultMatch; ++i) {
    if (value != nullptr && std::string_view(reinterpret_cast<const char*>(value)) == "ja") return true;
  }
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    const std::string_view family = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    if (family.size() > 3 && family.substr(family.size() - 3) == " JP") return true;
  }
  return false;
}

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

bool is_cjk(char32_t cp) {
  return std::any_of(std::begin(kCjkBlocks), std::end(kCjkBlocks),
                     [&](const auto& block) { return cp >= block.first && cp <= block.second; });
}

std::optional<FontFile> find_font(std::string_view pattern, std::u32string_view samples, int min_weight,
                                  FacePreference prefer) {
  if (!fontconfig_ready()) return std::nullopt;
  std::string text(pattern);
  std::unique_ptr<FcPattern, FcPatternDeleter> pat(FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str())));
  if (!pat) return std::nullopt;
  FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
  FcDefaultSubstitute(pat.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FcFontSetDeleter> set(FcFontSort(nullptr, pat.get(), FcFalse, nullptr, &result));
  if (!set) return std::nullopt;
  std::optional<FontFile> first;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch) continue;
    if (!std::all_of(samples.begin(), samples.end(), [&](char32_t c) { return FcCharSetHasChar(chars, c) == FcTrue; })) {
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
    FontFile found{reinterpret_cast<const char*>(file), index};
    if (prefer == FacePreference::Any || is_japanese_face(font)) return found;
    if (!first) first = std::move(found);
  }
  return first;
}

std::shared_ptr<const FontBytes> map_font_file(const std::string& path) {
  std::optional<desktop::MappedFile> file = desktop::map_file(path);
  if (!file) return nullptr;
  return std::make_shared<const FontBytes>(file->data, file->size, std::move(file->keeper));
}

const std::vector<SystemFont>& load_system_fonts() {
  static const std::vector<SystemFont> fonts = [] {
    std::vector<SystemFont> out;
    std::map<std::string, std::shared_ptr<const FontBytes>> read;
    for (const TableEntry& entry : kFontTable) {
      std::optional<FontFile> file = find_font(entry.pattern, entry.samples, entry.min_weight, entry.prefer);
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
  const bool symbols = contains_name(loaded, kFontSymbols);
  for (auto* list : {&lists.proportional, &lists.monospace, &lists.bold}) {
    if (symbols) list->emplace_back(kFontSymbols);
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
  GlyphSet without_cjk = glyphs_;
  for (const auto& [first, last] : kCjkBlocks) without_cjk.remove_range(first, last);
  symbols_ranges_ = without_cjk.ranges();
  // The shapes drawn as controls look the same whatever the text face (VL
  // Gothic's ▾ is a dot): with a symbols face they come from it.
  const bool symbols = std::any_of(fonts_.begin(), fonts_.end(), [](const SystemFont& f) { return f.name == kFontSymbols; });
  if (symbols) {
    for (char32_t c : kControlShapes) without_cjk.remove_range(c, c);
  }
  main_ranges_ = without_cjk.ranges();
  std::sort(wanted_.begin(), wanted_.end());
  wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
  baked_.clear();
  for (const Key& key : wanted_) {
    const float size = key.half_points / 2.0f;
    const std::vector<std::string>& names = key.family == FontFamily::Proportional ? families_.proportional
                                            : key.family == FontFamily::Monospace  ? families_.monospace
                                                                                   : families_.bold;
    ImFont* font = nullptr;
    struct Used {
      const SystemFont* font;
      const std::vector<unsigned short>* ranges;
    };
    std::vector<Used> used;
    for (const std::string& name : names) {
      auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const SystemFont& f) { return f.name == name; });
      if (it == fonts_.end()) continue;
      // Several fallbacks are often one collection file: merging a face twice
      // with the same characters adds nothing. The main faces are merged
      // without CJK and the symbols face with the control shapes, so one face
      // in two roles is merged twice.
      const std::vector<unsigned short>& ranges = name == kFontSymbols ? symbols_ranges_
                                                  : is_main_face(name) ? main_ranges_
                                                                       : ranges_;
      const bool seen = std::any_of(used.begin(), used.end(), [&](const Used& u) {
        return u.font->file.path == it->file.path && u.font->file.face_index == it->file.face_index &&
               u.ranges == &ranges;
      });
      if (seen) continue;
      used.push_back({&*it, &ranges});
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
      cfg.GlyphRanges = ranges.data();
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
    const RenderedGlyph* glyph;
  };
  std::vector<PrivateRect> private_rects;
  // Drawn once per pixel size: the families of one size share them.
  std::map<int, std::vector<RenderedGlyph>> rendered;
  TextShaper& shaper = text_shaper();
  baked_private_glyphs_ = shaper.glyph_count();
  if (shaper.active() && !fallback_only_) {
    for (const auto& [key, font] : baked_) {
      auto [glyphs, fresh] = rendered.try_emplace(key.half_points);
      if (fresh) glyphs->second = shaper.render(key.half_points / 2.0f);
      for (const RenderedGlyph& g : glyphs->second) {
        const int rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(g.code_point), g.width, g.height,
                                                       g.advance, {g.offset_x, g.offset_y});
        private_rects.push_back({font, rect, &g});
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
      for (int y = 0; y < p.glyph->height; ++y) {
        std::copy_n(p.glyph->alpha.begin() + static_cast<std::ptrdiff_t>(y) * p.glyph->width, p.glyph->width,
                    pixels + static_cast<std::ptrdiff_t>(r->Y + y) * tex_width + r->X);
      }
      // The offsets were given from the baseline; the toolkit measures from the line's top.
      if (auto* glyph = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(static_cast<ImWchar>(p.glyph->code_point)))) {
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
  // The shaper's glyphs baked so far have rectangles of their own in every
  // font: no face lacks them (a glyph handed out later makes needs_rebuild
  // true by the shaper's count). A Hindi window thus starts with the atlas
  // its helper thread built, as every other language does.
  const char32_t baked_end = kFirstPrivateGlyph + static_cast<char32_t>(baked_private_glyphs_);
  for (std::size_t i = 0; i < utf8.size();) {
    const vltx::base::Utf8Char ch = vltx::base::decode_utf8(utf8, i);
    const std::string_view one = utf8.substr(i, ch.length);
    i += ch.length;
    if (ch.valid && ch.value >= kFirstPrivateGlyph && ch.value < baked_end) continue;
    if (glyphs_.add_text(one) > 0) dirty_ = true;
  }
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
