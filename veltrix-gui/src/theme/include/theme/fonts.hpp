// Fonts: the system font files found through fontconfig, the three families
// (proportional, monospace, bold) with the per-script fallbacks, and the
// registry of baked (family, size) fonts inside the toolkit's atlas.
//
// The toolkit bakes one font per pixel size, so the registry keeps the sizes
// asked for and bakes a size that is new on the next rebuild, which the window
// runs between frames (`needs_rebuild`, `rebuild`, then the GPU texture is made
// again). Font pointers change with every rebuild: ask for them each frame.
//
// The font files are mapped once per process and shared by every atlas build.
// The registry runs on one thread at a time with the toolkit context: the UI
// thread, or before the first frame the helper that prepares the window
// while the UI thread does not touch the toolkit. `load_system_fonts` may be
// called from any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "theme/glyphs.hpp"

struct ImFont;
struct ImFontAtlas;

namespace veltrix::theme {

// A font file and the face inside it.
struct FontFile {
  std::string path;
  int face_index = 0;
};

// Which of the fonts that draw a script comes first.
enum class FacePreference {
  Any,       // fontconfig's order
  Japanese,  // a face made for Japanese (one with a Japanese name, or a "… JP"
             // face) before the Chinese faces that also cover kana
};

// Asks fontconfig for the best font of `pattern` (fontconfig syntax, such as
// "sans-serif" or ":lang=ja") and keeps it only when its character map really
// has every character of `samples` (fontconfig may answer a font without the
// script). When the best match lacks one, the sorted list is searched for the
// first font that has them all. `min_weight` rejects fonts lighter than the
// given fontconfig weight; `prefer` picks among those that qualify.
std::optional<FontFile> find_font(std::string_view pattern, std::u32string_view samples, int min_weight = 0,
                                  FacePreference prefer = FacePreference::Any);

// The bytes of a whole font file, mapped read-only and shared by every atlas build.
class FontBytes {
 public:
  FontBytes(const unsigned char* data, std::size_t size, std::shared_ptr<void> keeper)
      : data_(data), size_(size), keeper_(std::move(keeper)) {}
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::shared_ptr<void> keeper_;  // releases the mapping or the buffer
};

// Maps a font file; nothing when it cannot be opened or is empty.
std::shared_ptr<const FontBytes> map_font_file(const std::string& path);

// One loaded system font: its name in the family lists, the whole file's bytes
// (shared, never copied) and the face index.
struct SystemFont {
  std::string name;
  FontFile file;
  std::shared_ptr<const FontBytes> bytes;
};

// The names of the font table, in table order.
inline constexpr const char* kFontSans = "sans";
inline constexpr const char* kFontSemibold = "sans-semibold";
inline constexpr const char* kFontMono = "mono";
// The first sans-serif face that has every symbol the program draws: it fills
// in what the main faces lack, and draws the control shapes (▾ ▴ ✕ ✔). Under a Hindi or Chinese locale fontconfig's
// sans-serif is Lohit Devanagari or WenQuanYi, without ▾ or the narrow space
// that groups digits.
inline constexpr const char* kFontSymbols = "symbols";
inline constexpr const char* kFontHindi = "fb-hi";
inline constexpr const char* kFontChinese = "fb-zh";
inline constexpr const char* kFontJapanese = "fb-ja";
inline constexpr const char* kFontKorean = "fb-ko";

// Reads the fonts of the table once per process (later calls return the same
// list; concurrent first calls wait for the one reading). A font that cannot
// be found or read is left out without a message.
const std::vector<SystemFont>& load_system_fonts();

enum class FontFamily { Proportional, Monospace, Bold };

// The ordered font names of each family for a language, given the names that
// were loaded: the family's own faces, then the symbols face, then the script
// fallbacks. The language's script fallback comes first among the fallbacks
// ("fb-ja" for "ja", "fb-ko" for "ko", "fb-hi" for "hi", "fb-zh" otherwise);
// the other fallbacks keep the order hi, zh, ja, ko. Chinese, Japanese and
// Korean characters are taken from the fallbacks only (see `is_cjk`), so the
// language's own face draws them whatever the main face has.
struct FamilyLists {
  std::vector<std::string> proportional, monospace, bold;
};
FamilyLists family_lists(const std::vector<std::string>& loaded, std::string_view language);

// Han, kana, Hangul and the CJK punctuation and full-width forms.
bool is_cjk(char32_t cp);

// The text styles and their sizes in pixels.
enum class TextStyle { Small, Body, Button, Monospace, Heading };
struct TextStyleFont {
  FontFamily family;
  float size;
};
TextStyleFont text_style_font(TextStyle style);

class FontRegistry {
 public:
  // Sizes baked from the start besides those of the text styles: the ones the
  // windows use most.
  static const std::vector<float>& preloaded_sizes();

  // Builds the atlas for `language` from the system fonts: the base glyph set
  // plus `glyph_texts` (the loaded language tables' texts). Replaces what was
  // installed before; sets the toolkit's default font to the body style.
  // Needs a toolkit context; builds the atlas on the CPU only. Called inside a
  // frame (a language switch from a menu), it builds on the next `rebuild`;
  // the fonts of the old language serve until then.
  void install(std::string_view language, const std::vector<std::string_view>& glyph_texts);
  // The same, with the fonts given (tests).
  void install_with(std::vector<SystemFont> fonts, std::string_view language,
                    const std::vector<std::string_view>& glyph_texts);

  // The font of `family` at `size` pixels. A size not baked yet is noted for
  // the next rebuild and the nearest baked size of the family is returned
  // meanwhile; nullptr only when nothing is installed.
  ImFont* get(FontFamily family, float size);
  ImFont* get(TextStyle style);

  // Notes the characters of `utf8` that are not baked; each new one is added
  // once and makes the next rebuild bake it.
  void note_text(std::string_view utf8);

  // Also true when the shaper has handed out glyphs that are not baked yet.
  bool needs_rebuild() const;
  // Rebuilds the atlas with the sizes, characters and language noted (CPU
  // side). Never between NewFrame and Render.
  void rebuild();
  // True once after every atlas build: the GPU copy must be made again.
  bool take_texture_stale() { return std::exchange(texture_stale_, false); }

  bool installed() const { return !fonts_.empty() || fallback_only_; }
  const FamilyLists& families() const { return families_; }
  const GlyphSet& glyphs() const { return glyphs_; }
  // Bytes of the atlas texture (RGBA32, as uploaded), for measurements.
  std::size_t atlas_bytes() const;

 private:
  struct Key {
    FontFamily family;
    int half_points;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  void build_atlas();
  ImFont* nearest(FontFamily family, int half_points) const;

  std::vector<SystemFont> fonts_;
  FamilyLists families_;
  GlyphSet glyphs_;
  std::vector<unsigned short> ranges_;       // every character baked
  std::vector<unsigned short> symbols_ranges_;  // the same without CJK: the symbols face's part
  std::vector<unsigned short> main_ranges_;     // nor the control shapes: the other main faces' part
  std::map<Key, ImFont*> baked_;
  std::vector<Key> wanted_;
  bool dirty_ = false;
  bool fallback_only_ = false;
  bool texture_stale_ = false;
  std::size_t baked_private_glyphs_ = 0;  // the shaper's glyphs in the atlas
  // A language installed inside a frame, waiting for the next rebuild.
  struct PendingInstall {
    std::string language;
    std::vector<std::string> texts;
  };
  std::optional<PendingInstall> pending_;
};

// The toolkit's fonts of this process (like the toolkit context itself).
FontRegistry& font_registry();

// Installs the fonts for a language in the toolkit: `font_registry().install`.
void install_fonts_for_language(std::string_view language, const std::vector<std::string_view>& glyph_texts);

}  // namespace veltrix::theme
