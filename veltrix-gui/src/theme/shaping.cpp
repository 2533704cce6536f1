/*
 * Shapes Devanagari with HarfBuzz, gives each distinct shaped glyph (index, advance, offsets) a
 * private-use code point, and renders those glyphs with FreeType for the atlas. The constructor
 * measures the Latin face's x-height ratio and opens the Devanagari face; if any step fails the
 * shaper stays inactive and text passes through unchanged. `shape_into` splits text into
 * Devanagari runs and other characters, and `shape_run` caches each run's drawn form and pieces
 * and records the reverse mapping that `unshape` reads. The glyph, code point, run and source
 * tables are guarded by `mutex_`, which `shape_into`, `unshape`, `render` and `glyph_count` take;
 * `shape_run` expects it held.
 */
#include "theme/shaping.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace veltrix::theme {

namespace {

// The height of the lower-case x in font units: the face's own figure, else
// the top of its "x".
int x_height_of(FT_Face face) {
  // The OS/2 figure is used only when the table exists, its version is not 0xFFFF and the figure
  // is positive; otherwise the unscaled top of "x", and as a last resort half the em (1024 for an
  // em of 2048).
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->sxHeight > 0) return os2->sxHeight;
  const FT_UInt x = FT_Get_Char_Index(face, 'x');
  if (x != 0 && FT_Load_Glyph(face, x, FT_LOAD_NO_SCALE) == 0 && face->glyph->metrics.horiBearingY > 0) {
    return static_cast<int>(face->glyph->metrics.horiBearingY);
  }
  return face->units_per_EM / 2;
}

}  // namespace

// The main block, the extended block, the Vedic extensions, and ZWNJ and ZWJ, so that joiners stay
// inside the run they join.
bool is_devanagari(char32_t cp) {
  return (cp >= 0x0900 && cp <= 0x097F) || (cp >= 0xA8E0 && cp <= 0xA8FF) || (cp >= 0x1CD0 && cp <= 0x1CFF) ||
         cp == 0x200C || cp == 0x200D;
}

// FreeType and HarfBuzz both read the font through `bytes` without copying it; `bytes` is a
// member, so it is released only after the destructor body has freed the font, face and library.
struct TextShaper::Faces {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  std::shared_ptr<const FontBytes> bytes;
  ~Faces() {
    if (font != nullptr) hb_font_destroy(font);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

TextShaper::TextShaper(const SystemFont* latin, const SystemFont* devanagari) : faces_(std::make_unique<Faces>()) {
  if (latin == nullptr || devanagari == nullptr || !latin->bytes || !devanagari->bytes) return;
  if (FT_Init_FreeType(&faces_->library) != 0) return;
  FT_Face latin_face = nullptr;
  if (FT_New_Memory_Face(faces_->library, latin->bytes->data(), static_cast<FT_Long>(latin->bytes->size()),
                         latin->file.face_index, &latin_face) != 0) {
    return;
  }
  // The toolkit sizes a face so that ascender minus descender is the pixel size.
  const int latin_height = std::max(1, latin_face->ascender - latin_face->descender);
  latin_x_height_ = static_cast<float>(x_height_of(latin_face)) / static_cast<float>(latin_height);
  FT_Done_Face(latin_face);

  faces_->bytes = devanagari->bytes;
  if (FT_New_Memory_Face(faces_->library, devanagari->bytes->data(), static_cast<FT_Long>(devanagari->bytes->size()),
                         devanagari->file.face_index, &faces_->face) != 0) {
    // Cleared so that the destructor does not pass a face that failed to open to FT_Done_Face.
    faces_->face = nullptr;
    return;
  }
  devanagari_x_height_ = std::max(1, x_height_of(faces_->face));
  // The blob points into the shared bytes with no destroy callback; `faces_->bytes` keeps them
  // alive for as long as the font.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(devanagari->bytes->data()),
                                   static_cast<unsigned>(devanagari->bytes->size()), HB_MEMORY_MODE_READONLY, nullptr,
                                   nullptr);
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(devanagari->file.face_index));
  hb_blob_destroy(blob);
  // A new font's scale defaults to the face's units per em, so the advances and offsets HarfBuzz
  // returns are in font units, as `Glyph` stores them.
  faces_->font = hb_font_create(face);  // scale: font units
  hb_face_destroy(face);
  hb_ot_font_set_funcs(faces_->font);
  active_ = true;
}

TextShaper::~TextShaper() = default;

// For example a Latin ratio of 0.47 at 14 pixels over a Devanagari x-height of 500 units gives
// 0.47 × 14 / 500 ≈ 0.0132 pixels per unit.
float TextShaper::devanagari_scale(float pixel_size) const {
  return latin_x_height_ * pixel_size / static_cast<float>(devanagari_x_height_);
}

std::size_t TextShaper::glyph_count() const {
  std::lock_guard lock(mutex_);
  return glyphs_.size();
}

namespace {

// Each decode step counts as one character, so an invalid stretch counts by however many bytes the
// decoder consumes for it.
std::uint32_t count_chars(std::string_view s) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += vltx::base::decode_utf8(s, i).length;
  return n;
}

// One piece per character: what a text that is not shaped is made of.
void append_unshaped(std::string_view s, std::vector<ShapedText::Piece>& pieces) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t length = vltx::base::decode_utf8(s, i).length;
    pieces.push_back({1, static_cast<std::uint32_t>(length)});
    i += length;
  }
}

}  // namespace

// HarfBuzz reports each glyph's cluster as the byte offset in `run` where its characters begin; a
// rise in that offset closes the current piece. For "कि" both glyphs have cluster 0, giving one
// piece {2 characters, 6 bytes}.
const TextShaper::Run& TextShaper::shape_run(std::string_view run) {
  auto known = runs_.find(std::string(run));
  if (known != runs_.end()) return known->second;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, run.data(), static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, HB_SCRIPT_DEVANAGARI);
  hb_buffer_set_language(buffer, hb_language_from_string("hi", -1));
  hb_shape(faces_->font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  Run shaped;
  bool full = false;
  // Left to right, the glyphs of one cluster share its first byte in the run,
  // and the clusters come in the order of the text.
  std::size_t cluster_begin = 0;
  std::size_t cluster_drawn = 0;
  auto close_cluster = [&](std::size_t next_begin) {
    const std::string_view chars = run.substr(cluster_begin, next_begin - cluster_begin);
    shaped.pieces.push_back({count_chars(chars), static_cast<std::uint32_t>(shaped.drawn.size() - cluster_drawn)});
    cluster_begin = next_begin;
    cluster_drawn = shaped.drawn.size();
  };
  for (unsigned i = 0; i < count && !full; ++i) {
    const std::size_t cluster = std::min<std::size_t>(info[i].cluster, run.size());
    // The first glyph never closes a cluster, so no empty piece is pushed before it.
    if (i > 0 && cluster > cluster_begin) close_cluster(cluster);
    const Glyph g{info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset};
    auto it = code_points_.find(g);
    if (it == code_points_.end()) {
      // Code points are handed out in the order the glyphs are first seen, so a glyph's code point
      // is its index in `glyphs_` plus U+E000.
      const char32_t cp = kFirstPrivateGlyph + static_cast<char32_t>(glyphs_.size());
      if (cp > kLastPrivateGlyph) {
        full = true;
        break;
      }
      glyphs_.push_back(g);
      it = code_points_.emplace(g, cp).first;
    }
    vltx::base::append_utf8(shaped.drawn, it->second);
  }
  hb_buffer_destroy(buffer);
  if (count > 0 && !full) close_cluster(run.size());
  // The glyphs given code points before the area filled stay assigned, but this run is drawn as
  // its own characters with one piece each.
  if (full || count == 0) {  // drawn unshaped rather than in part
    shaped.drawn = std::string(run);
    shaped.pieces.clear();
    append_unshaped(run, shaped.pieces);
  }
  // `emplace` keeps the first run shaped to a drawn form; an unchanged run needs no way back.
  if (shaped.drawn != run) sources_.emplace(shaped.drawn, std::string(run));
  // References into an unordered_map survive later insertions, so the caller can keep using this
  // one while it holds the lock.
  return runs_.emplace(std::string(run), std::move(shaped)).first->second;
}

void TextShaper::shape_into(std::string_view utf8, std::string& drawn, std::vector<ShapedText::Piece>* pieces) {
  // Devanagari is U+0900..U+097F (E0 A4 xx, E0 A5 xx) in nearly every text:
  // a text without those lead bytes and without the rarer blocks is taken as it is.
  bool any = false;
  // Lead bytes E0, E1 and EA start U+0800..U+1FFF and U+A000..U+AFFF, which hold the Devanagari
  // blocks; other scripts there only take the slower path and come out unchanged. With the shaper
  // inactive `any` stays false.
  for (std::size_t i = 0; i < utf8.size() && !any && active_; ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    any = c == 0xE0 || c == 0xEA || c == 0xE1;
  }
  if (!any) {
    drawn.assign(utf8);
    if (pieces != nullptr) append_unshaped(utf8, *pieces);
    return;
  }
  drawn.reserve(utf8.size() * 2);
  std::lock_guard lock(mutex_);
  std::size_t i = 0;
  // Each pass either shapes the longest stretch of valid Devanagari starting at `i` or copies one
  // character; an invalid byte ends a run and is copied as it stands.
  while (i < utf8.size()) {
    std::size_t start = i;
    while (i < utf8.size()) {
      const vltx::base::Utf8Char ch = vltx::base::decode_utf8(utf8, i);
      if (!ch.valid || !is_devanagari(ch.value)) break;
      i += ch.length;
    }
    if (i > start) {
      const Run& run = shape_run(utf8.substr(start, i - start));
      drawn += run.drawn;
      if (pieces != nullptr) pieces->insert(pieces->end(), run.pieces.begin(), run.pieces.end());
      continue;
    }
    const vltx::base::Utf8Char ch = vltx::base::decode_utf8(utf8, i);
    drawn.append(utf8.substr(i, ch.length));
    if (pieces != nullptr) pieces->push_back({1, static_cast<std::uint32_t>(ch.length)});
    i += ch.length;
  }
}

std::string TextShaper::shape(std::string_view utf8) {
  std::string drawn;
  shape_into(utf8, drawn, nullptr);
  return drawn;
}

ShapedText TextShaper::shape_pieces(std::string_view utf8) {
  ShapedText out;
  shape_into(utf8, out.drawn, &out.pieces);
  return out;
}

// Each maximal stretch of private code points is looked up whole in `sources_`; a stretch that no
// run was drawn as is copied unchanged.
std::string TextShaper::unshape(std::string_view drawn) {
  // A shaped run is drawn in private code points alone (EE 80 80 .. EF A3 BF),
  // and runs are apart: each stretch of them is one run.
  const auto is_private = [](char32_t c) { return c >= kFirstPrivateGlyph && c <= kLastPrivateGlyph; };
  // Every code point in U+E000..U+F8FF is encoded with lead byte EE or EF, so text with neither is
  // returned without decoding.
  if (drawn.find('\xEE') == std::string_view::npos && drawn.find('\xEF') == std::string_view::npos) {
    return std::string(drawn);
  }
  std::string out;
  out.reserve(drawn.size());
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < drawn.size();) {
    std::size_t end = i;
    while (end < drawn.size()) {
      const vltx::base::Utf8Char ch = vltx::base::decode_utf8(drawn, end);
      if (!ch.valid || !is_private(ch.value)) break;
      end += ch.length;
    }
    if (end > i) {
      const std::string_view stretch = drawn.substr(i, end - i);
      const auto source = sources_.find(std::string(stretch));
      out += source != sources_.end() ? std::string_view(source->second) : stretch;
      i = end;
      continue;
    }
    const std::size_t length = vltx::base::decode_utf8(drawn, i).length;
    out.append(drawn.substr(i, length));
    i += length;
  }
  return out;
}

std::vector<RenderedGlyph> TextShaper::render(float pixel_size) {
  std::vector<RenderedGlyph> out;
  if (!active_) return out;
  std::lock_guard lock(mutex_);
  const float scale = devanagari_scale(pixel_size);
  // Setting the em to `scale` × units per em at 72 dpi makes one font unit `scale` pixels, so the
  // Devanagari x-height equals the Latin ratio times `pixel_size`; 0.0132 × 1000 units gives 13.2
  // pixels, 845 in 26.6 fixed point.
  const float ppem = scale * static_cast<float>(faces_->face->units_per_EM);
  if (FT_Set_Char_Size(faces_->face, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64.0f)), 72, 72) != 0) return out;
  out.reserve(glyphs_.size());
  for (std::size_t k = 0; k < glyphs_.size(); ++k) {
    const Glyph& g = glyphs_[k];
    RenderedGlyph r;
    r.code_point = kFirstPrivateGlyph + static_cast<char32_t>(k);
    r.advance = std::round(static_cast<float>(g.x_advance) * scale);
    const float dx = std::round(static_cast<float>(g.x_offset) * scale);
    const float dy = std::round(static_cast<float>(g.y_offset) * scale);
    if (FT_Load_Glyph(faces_->face, g.index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_AUTOHINT) == 0 &&
        FT_Render_Glyph(faces_->face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = faces_->face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      r.width = static_cast<int>(bm.width);
      r.height = static_cast<int>(bm.rows);
      r.offset_x = dx + static_cast<float>(slot->bitmap_left);
      // HarfBuzz's y offset and FreeType's `bitmap_top` both point up, while `offset_y` points
      // down from the baseline, hence the negation.
      r.offset_y = -(dy + static_cast<float>(slot->bitmap_top));
      r.alpha.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
      for (int y = 0; y < r.height; ++y) {
        // Rows are copied one by one because the bitmap's pitch can differ from its width; a glyph
        // that fails to load or render keeps its advance with an empty bitmap.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::copy(row, row + r.width, r.alpha.begin() + static_cast<std::ptrdiff_t>(y) * r.width);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

TextShaper& text_shaper() {
  // Built once, on the first call from any thread; if either table font is missing or unreadable
  // the shaper is inactive for the life of the process.
  static TextShaper shaper = [] {
    const std::vector<SystemFont>& fonts = load_system_fonts();
    auto named = [&](const char* name) -> const SystemFont* {
      auto it = std::find_if(fonts.begin(), fonts.end(), [&](const SystemFont& f) { return f.name == name; });
      return it == fonts.end() ? nullptr : &*it;
    };
    return TextShaper(named(kFontSans), named(kFontHindi));
  }();
  return shaper;
}

std::string shape_text(std::string_view utf8) { return text_shaper().shape(utf8); }

ShapedText shape_text_pieces(std::string_view utf8) { return text_shaper().shape_pieces(utf8); }

std::string unshape_text(std::string_view drawn) { return text_shaper().unshape(drawn); }

}  // namespace veltrix::theme
