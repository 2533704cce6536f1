// Devanagari shaping for a toolkit that draws code points one by one.
//
// Hindi needs its vowel signs reordered and its conjuncts formed, which only
// a shaper knows. Each run of Devanagari is shaped with HarfBuzz once; every
// distinct shaped glyph (glyph index with its advance and offsets, in font
// units) gets a code point of its own in the private-use area U+E000..U+F8FF,
// and the run is replaced by those code points. The font registry bakes these
// glyphs into every font of the atlas, rendered with FreeType from the
// Devanagari face and scaled so that its x-height matches the Latin face's,
// on the same baseline: drawing the mapped string reproduces the shaped line.
//
// Contract:
// - `shape` is thread-safe (translations are looked up on job threads) and
//   returns its input unchanged when no Devanagari face was found, when the
//   text holds no Devanagari, or once the private-use area is full.
// - Private code points are handed out in order and never change meaning for
//   the life of the process; `glyph_count` tells the registry when new ones
//   need baking.
// - The private code points mean nothing outside this process: text that
//   leaves the window (a file, another program's window title, a report) is
//   taken back to its characters with `unshape` first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "theme/fonts.hpp"

namespace veltrix::theme {

inline constexpr char32_t kFirstPrivateGlyph = 0xE000;
inline constexpr char32_t kLastPrivateGlyph = 0xF8FF;

// Devanagari letters, signs and digits, and the joiners inside a run.
bool is_devanagari(char32_t cp);

// A text as it is drawn, with where each of its characters went: the text in
// pieces, in order, each `chars` characters of the text drawn as `bytes`
// bytes of `drawn`. A piece is one character, or a shaped Devanagari cluster
// (a consonant with its vowel signs and conjuncts) whose glyphs cannot be
// told apart by character. Text fields place their cursor with it.
struct ShapedText {
  struct Piece {
    std::uint32_t chars = 0;
    std::uint32_t bytes = 0;
    bool operator==(const Piece&) const = default;
  };
  std::string drawn;
  std::vector<Piece> pieces;
};

// One private glyph drawn at one pixel size, ready for the atlas.
struct RenderedGlyph {
  char32_t code_point = 0;
  int width = 0, height = 0;
  float advance = 0;
  float offset_x = 0;
  float offset_y = 0;  // from the baseline to the bitmap's top (negative: above)
  std::vector<unsigned char> alpha;  // width * height coverage
};

class TextShaper {
 public:
  // `latin` sets the x-height to match; `devanagari` is the face shaped and drawn.
  TextShaper(const SystemFont* latin, const SystemFont* devanagari);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  bool active() const { return active_; }
  std::string shape(std::string_view utf8);
  // The same with the pieces; invalid UTF-8 counts one character per invalid stretch.
  ShapedText shape_pieces(std::string_view utf8);
  // A text as `shape` gave it, with each shaped run put back as the
  // characters it was shaped from; everything else as it is.
  std::string unshape(std::string_view drawn);
  std::size_t glyph_count() const;
  // Every private glyph handed out so far, drawn for a font of `pixel_size`
  // (the size the toolkit's font was baked at).
  std::vector<RenderedGlyph> render(float pixel_size);
  // The Devanagari pixels per font unit at `pixel_size`.
  float devanagari_scale(float pixel_size) const;

 private:
  struct Glyph {
    unsigned index;
    int x_advance, x_offset, y_offset;  // font units
    bool operator==(const Glyph&) const = default;
  };
  struct GlyphHash {
    std::size_t operator()(const Glyph& g) const {
      return (std::size_t(g.index) * 1000003u) ^ (std::size_t(g.x_advance) * 8191u) ^
             (std::size_t(g.x_offset) * 131u) ^ std::size_t(g.y_offset);
    }
  };
  struct Run {
    std::string drawn;
    std::vector<ShapedText::Piece> pieces;
  };
  const Run& shape_run(std::string_view run);  // under mutex_
  void shape_into(std::string_view utf8, std::string& drawn, std::vector<ShapedText::Piece>* pieces);

  struct Faces;
  std::unique_ptr<Faces> faces_;
  bool active_ = false;
  float latin_x_height_ = 0.5f;  // of the Latin face's pixel size
  int devanagari_x_height_ = 1;  // font units
  mutable std::mutex mutex_;
  std::vector<Glyph> glyphs_;  // by code point - kFirstPrivateGlyph
  std::unordered_map<Glyph, char32_t, GlyphHash> code_points_;
  std::unordered_map<std::string, Run> runs_;
  // The drawn form of each shaped run, back to the run (the first one shaped
  // to it, should two be drawn alike).
  std::unordered_map<std::string, std::string> sources_;
};

// The process's shaper over the system fonts (`kFontSans`, `kFontHindi`),
// made on first use.
TextShaper& text_shaper();
// text_shaper().shape(utf8) and text_shaper().shape_pieces(utf8).
std::string shape_text(std::string_view utf8);
// text_shaper().unshape(drawn).
std::string unshape_text(std::string_view drawn);
ShapedText shape_text_pieces(std::string_view utf8);

}  // namespace veltrix::theme
