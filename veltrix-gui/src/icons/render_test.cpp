// Draws every icon through Dear ImGui without a window and rasterises the
// resulting draw data with a small software renderer that blends like the
// OpenGL back end (straight alpha: src * a + dst * (1 - a)). The sheets are
// written as PNG files into the build folder for a look by eye; a few pixels
// are checked here.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "icons/icons.hpp"
#include "icons/imgui_painter.hpp"

namespace veltrix::icons {
namespace {

constexpr Rgba kLightPanel = opaque(241, 244, 248);
constexpr Rgba kDarkPanel = opaque(34, 39, 46);

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};

// Splits ImGui's packed colour, red in the low byte and alpha in the top one, into floats in 0..1:
// 0x80FF0000 gives r 0, g 0, b 1 and a about 0.5.
Colour unpack(ImU32 c) {
  return Colour{static_cast<float>(c & 0xff) / 255.0f, static_cast<float>((c >> 8) & 0xff) / 255.0f,
                static_cast<float>((c >> 16) & 0xff) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// An opaque RGB image in floats.
class Image {
 public:
  // Pixels start as all-zero Colour values, so the image is black until a triangle lands on it;
  // at() expects x and y inside the image.
  Image(int width, int height) : width_(width), height_(height), px_(static_cast<std::size_t>(width * height)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Colour& at(int x, int y) { return px_[static_cast<std::size_t>(y * width_ + x)]; }
  const Colour& at(int x, int y) const { return px_[static_cast<std::size_t>(y * width_ + x)]; }

  std::array<int, 3> bytes_at(int x, int y) const {
    const Colour& c = at(x, y);
    // Clamps blended values to 0..1 and rounds to the nearest byte: 0.5 becomes lround(127.5) =
    // 128.
    const auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {b(c.r), b(c.g), b(c.b)};
  }

  void write_png(const std::string& name) const {
    std::vector<std::uint8_t> out;
    out.reserve(px_.size() * 3);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        for (const int v : bytes_at(x, y)) out.push_back(static_cast<std::uint8_t>(v));
      }
    }
    // Writes under the build folder's veltrix-gui/images and creates it if needed; ASSERT_NE in
    // this void method only returns from the method, and the calling test carries on.
    const std::filesystem::path dir = std::filesystem::path(VLTX_BINARY_DIR) / "veltrix-gui" / "images";
    std::filesystem::create_directories(dir);
    ASSERT_NE(stbi_write_png((dir / name).c_str(), width_, height_, 3, out.data(), width_ * 3), 0) << name;
  }

 private:
  int width_;
  int height_;
  std::vector<Colour> px_;
};

struct Texture {
  const unsigned char* rgba = nullptr;
  int width = 0;
  int height = 0;

  Colour sample(float u, float v) const {
    // Nearest-texel lookup; the clamp keeps a u or v of exactly 1 on the last texel instead of one
    // past the row.
    const int x = std::clamp(static_cast<int>(u * static_cast<float>(width)), 0, width - 1);
    const int y = std::clamp(static_cast<int>(v * static_cast<float>(height)), 0, height - 1);
    const unsigned char* p = rgba + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
    return Colour{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  }
};

// Twice the signed area of a, b and the point: its sign tells which side of a->b the point lies
// on, and the three values for one pixel are its unnormalised barycentric weights.
float edge(const ImVec2& a, const ImVec2& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Pixels on an edge shared by two triangles belong to one of them only (the
// top-left rule), so translucent fringes are not blended twice.
bool owns_edge(const ImVec2& a, const ImVec2& b) {
  // With y pointing down, an edge going up or a horizontal edge going right is owned: from (0,4)
  // to (0,0) dy is -4, so centres lying exactly on that edge are drawn by this triangle.
  const float dy = b.y - a.y;
  return (dy == 0.0f && b.x - a.x > 0.0f) || dy < 0.0f;
}

void draw_triangle(Image& img, const Texture& tex, const ImVec4& clip, ImDrawVert v0, ImDrawVert v1, ImDrawVert v2) {
  float area = edge(v0.pos, v1.pos, v2.pos.x, v2.pos.y);
  // A degenerate triangle covers nothing; swapping v1 and v2 makes the area positive, so inside
  // pixels get non-negative weights whatever the winding.
  if (area == 0.0f) return;
  if (area < 0.0f) {
    std::swap(v1, v2);
    area = -area;
  }
  // Bounding box cut to the clip rectangle and to the image, so the loops never index outside the
  // pixel array.
  const float min_x = std::max({std::min({v0.pos.x, v1.pos.x, v2.pos.x}), clip.x, 0.0f});
  const float min_y = std::max({std::min({v0.pos.y, v1.pos.y, v2.pos.y}), clip.y, 0.0f});
  const float max_x = std::min({std::max({v0.pos.x, v1.pos.x, v2.pos.x}), clip.z, static_cast<float>(img.width())});
  const float max_y = std::min({std::max({v0.pos.y, v1.pos.y, v2.pos.y}), clip.w, static_cast<float>(img.height())});
  const Colour c0 = unpack(v0.col), c1 = unpack(v1.col), c2 = unpack(v2.col);
  const bool own0 = owns_edge(v1.pos, v2.pos), own1 = owns_edge(v2.pos, v0.pos), own2 = owns_edge(v0.pos, v1.pos);
  for (int y = static_cast<int>(std::floor(min_y)); y < static_cast<int>(std::ceil(max_y)); ++y) {
    for (int x = static_cast<int>(std::floor(min_x)); x < static_cast<int>(std::ceil(max_x)); ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      if (px < clip.x || px >= clip.z || py < clip.y || py >= clip.w) continue;
      // Pixel centres (x + 0.5, y + 0.5) are tested; a centre on an edge counts only for the
      // triangle that owns that edge.
      const float w0 = edge(v1.pos, v2.pos, px, py);
      const float w1 = edge(v2.pos, v0.pos, px, py);
      const float w2 = edge(v0.pos, v1.pos, px, py);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !own0) || (w1 == 0 && !own1) || (w2 == 0 && !own2)) continue;
      // The normalised weights sum to 1 and interpolate uv and colour; a centre on edge v1-v2 has
      // l0 = 0 and takes only v1's and v2's values.
      const float l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
      const float u = l0 * v0.uv.x + l1 * v1.uv.x + l2 * v2.uv.x;
      const float v = l0 * v0.uv.y + l1 * v1.uv.y + l2 * v2.uv.y;
      const Colour t = tex.sample(u, v);
      const Colour src{(l0 * c0.r + l1 * c1.r + l2 * c2.r) * t.r, (l0 * c0.g + l1 * c1.g + l2 * c2.g) * t.g,
                       (l0 * c0.b + l1 * c1.b + l2 * c2.b) * t.b, (l0 * c0.a + l1 * c1.a + l2 * c2.a) * t.a};
      Colour& d = img.at(x, y);
      // Straight-alpha blend that keeps the image opaque: grey 126 at alpha 0.45 over red 34 gives
      // 126 * 0.45 + 34 * 0.55 ≈ 75.
      d = Colour{src.r * src.a + d.r * (1 - src.a), src.g * src.a + d.g * (1 - src.a),
                 src.b * src.a + d.b * (1 - src.a), 1.0f};
    }
  }
}

void rasterize(const ImDrawData* data, const Texture& tex, Image& img) {
  // Commands are drawn in list order, so later shapes blend over earlier ones; callback commands
  // carry no triangles and are skipped.
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      // Clip rectangles are in display coordinates; subtracting DisplayPos puts them in image
      // pixels.
      const ImVec4 clip{cmd.ClipRect.x - data->DisplayPos.x, cmd.ClipRect.y - data->DisplayPos.y,
                        cmd.ClipRect.z - data->DisplayPos.x, cmd.ClipRect.w - data->DisplayPos.y};
      // Indices are relative to VtxOffset and are taken three at a time; a trailing partial triple
      // is ignored.
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const auto vtx = [&](unsigned k) {
          return list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + k)])];
        };
        draw_triangle(img, tex, clip, vtx(i), vtx(i + 1), vtx(i + 2));
      }
    }
  }
}

// One headless ImGui frame whose window draw list the test paints on.
class HeadlessFrame {
 public:
  // Each frame object owns its own context, so tests share no ImGui state. The font atlas is built
  // before NewFrame, and its pixels, which texture_ points at, live until the destructor destroys
  // the context.
  HeadlessFrame(int width, int height) : image_(width, height) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &texture_.width, &texture_.height);
    texture_.rgba = pixels;
    ImGui::NewFrame();
    // No padding, no border, no background, and the window sits at 0,0 over the whole display:
    // draw-list points are image pixels, and the sheet's panels are the only fill.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  }
  ~HeadlessFrame() { ImGui::DestroyContext(context_); }
  HeadlessFrame(const HeadlessFrame&) = delete;
  HeadlessFrame& operator=(const HeadlessFrame&) = delete;

  ImDrawList* list() { return ImGui::GetWindowDrawList(); }

  // Ends the frame and renders it onto a black image.
  const Image& render() {
    // Closes the Begin and the two style pushes of the constructor before Render, so it is called
    // once per frame object, after all painting on list().
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::Render();
    rasterize(ImGui::GetDrawData(), texture_, image_);
    return image_;
  }

 private:
  ImGuiContext* context_ = nullptr;
  Texture texture_;
  Image image_;
};

// Where each icon of a sheet landed.
struct Placed {
  IconKind kind;
  float size;
  bool enabled;
  bool dark;
  Rect rect;
};

struct Row {
  float size;
  bool enabled;
};

// Sixteen icons a row in cells of `cell` points: a light panel above a dark
// one, each with the given rows.
std::vector<Placed> paint_sheet(ImDrawList* list, const std::vector<Row>& rows, float cell, int per_row) {
  std::vector<Placed> placed;
  // Lines of cells each row needs, rounded up: with 16 kinds at 8 per row, (16 + 7) / 8 = 2.
  const int lines_per_row = (kIconKindCount + per_row - 1) / per_row;
  // The dark panel starts where the light one ends; each panel is one cell high for every line of
  // every row.
  const float panel_height = cell * static_cast<float>(rows.size() * static_cast<std::size_t>(lines_per_row));
  for (const bool dark : {false, true}) {
    const float top = dark ? panel_height : 0.0f;
    const Rgba panel = dark ? kDarkPanel : kLightPanel;
    list->AddRectFilled(ImVec2(0, top), ImVec2(cell * static_cast<float>(per_row), top + panel_height),
                        straight_colour(panel));
    ImGuiPainter painter(list, dark, panel);
    float y = top;
    for (const Row& row : rows) {
      for (int i = 0; i < kIconKindCount; ++i) {
        // Moves to the next line of cells within a row; the y += cell after the row then steps
        // past its last line.
        if (i > 0 && i % per_row == 0) y += cell;
        // Centres the icon in its cell, floored to whole points: a 20-point icon in a 72-point
        // cell starts 26 points in.
        const float x = cell * static_cast<float>(i % per_row) + std::floor((cell - row.size) / 2.0f);
        const float yy = y + std::floor((cell - row.size) / 2.0f);
        const Rect r{{x, yy}, {x + row.size, yy + row.size}};
        draw_icon(painter, r, static_cast<IconKind>(i), row.enabled);
        placed.push_back(Placed{static_cast<IconKind>(i), row.size, row.enabled, dark, r});
      }
      y += cell;
    }
  }
  return placed;
}

// A missing icon records a failure but still returns a reference, the first placed icon, so
// callers need not check; all must not be empty.
const Placed& find(const std::vector<Placed>& all, IconKind kind, float size, bool enabled, bool dark) {
  for (const Placed& p : all) {
    if (p.kind == kind && p.size == size && p.enabled == enabled && p.dark == dark) return p;
  }
  ADD_FAILURE() << "not placed";
  return all.front();
}

// The pixel under the fraction (fx, fy) of an icon's rectangle.
std::array<int, 3> pixel(const Image& img, const Placed& p, float fx, float fy) {
  // The width scales both fractions, since every placed rectangle is square.
  const float w = p.rect.max.x - p.rect.min.x;
  return img.bytes_at(static_cast<int>(p.rect.min.x + fx * w), static_cast<int>(p.rect.min.y + fy * w));
}

std::string show(const std::array<int, 3>& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

TEST(IconSheet, EveryIconInLightAndDark) {
  const std::vector<Row> rows = {{16, true}, {20, true}, {32, true}, {32, false}, {60, true}};
  const float cell = 72.0f;
  // With per_row equal to kIconKindCount each row is one line, so two panels of five rows need
  // exactly ten cells of height.
  HeadlessFrame frame(static_cast<int>(cell) * kIconKindCount, static_cast<int>(cell) * 10);
  const std::vector<Placed> placed = paint_sheet(frame.list(), rows, cell, kIconKindCount);
  const Image& img = frame.render();
  img.write_png("icons-sheet.png");

  struct Probe {
    const char* what;
    IconKind kind;
    float size;
    bool enabled;
    bool dark;
    float fx, fy;
    bool (*ok)(const std::array<int, 3>&);
  };
  // The hue checks have wide margins to allow for anti-aliasing; the panel checks need the exact
  // fill bytes, which proves nothing was drawn at that spot.
  const auto white = [](const std::array<int, 3>& c) { return c[0] > 235 && c[1] > 235 && c[2] > 235; };
  const auto blue = [](const std::array<int, 3>& c) { return c[2] > c[0] + 80 && c[2] > 120; };
  const auto yellow = [](const std::array<int, 3>& c) { return c[0] > 230 && c[1] > 160 && c[2] < 140; };
  const auto teal = [](const std::array<int, 3>& c) { return c[1] > c[0] + 80 && c[2] > c[0] + 60; };
  const auto red = [](const std::array<int, 3>& c) { return c[0] > c[1] + 80 && c[0] > 170; };
  const auto gold = [](const std::array<int, 3>& c) { return c[0] > 220 && c[1] > 130 && c[2] < 100; };
  const auto light_panel = [](const std::array<int, 3>& c) { return c == std::array<int, 3>{241, 244, 248}; };
  const auto dark_panel = [](const std::array<int, 3>& c) { return c == std::array<int, 3>{34, 39, 46}; };
  const Probe probes[] = {
      {"letter i's dot", IconKind::Info, 60, true, false, 0.5f, 0.29f, white},
      {"letter i's disc", IconKind::Info, 60, true, true, 0.25f, 0.5f, blue},
      {"folder front", IconKind::Folder, 60, true, false, 0.5f, 0.65f, yellow},
      {"shield", IconKind::Test, 60, true, true, 0.3f, 0.3f, teal},
      {"bin body", IconKind::Delete, 60, true, false, 0.45f, 0.6f, red},
      {"padlock body", IconKind::Locked, 32, true, false, 0.3f, 0.75f, gold},
      {"chest lid", IconKind::Archive, 60, true, false, 0.2f, 0.3f, blue},
      {"outside the eye", IconKind::View, 60, true, false, 0.5f, 0.1f, light_panel},
      {"outside the drive", IconKind::Drive, 32, true, true, 0.5f, 0.1f, dark_panel},
  };
  for (const Probe& p : probes) {
    const auto c = pixel(img, find(placed, p.kind, p.size, p.enabled, p.dark), p.fx, p.fy);
    EXPECT_TRUE(p.ok(c)) << p.what << " " << show(c);
  }

  // A disabled part is a straight-alpha grey blended over the panel: the disc
  // of the letter i at mid-height is grey 57 premultiplied at alpha 115, so
  // grey 126 at 45 % over (34, 39, 46). Without the conversion to straight
  // alpha it would come out near (44, 47, 51).
  const auto c = pixel(img, find(placed, IconKind::Info, 32, false, true), 0.3f, 0.5f);
  // From the blend: red 126 * 0.45 + 34 * 0.55 ≈ 75, green ≈ 78, blue ≈ 82, each allowed 5 either
  // way.
  EXPECT_NEAR(c[0], 75, 5) << show(c);
  EXPECT_NEAR(c[1], 78, 5) << show(c);
  EXPECT_NEAR(c[2], 82, 5) << show(c);

  // Disabled icons are grey in every pixel.
  for (const Placed& p : placed) {
    // Checks every pixel of each disabled icon's square. Its channel spread may not exceed the
    // panel's own, 46 - 34 = 12 on dark and 248 - 241 = 7 on light, so any hue fails; ASSERT stops
    // at the first such pixel.
    if (p.enabled) continue;
    const int x0 = static_cast<int>(p.rect.min.x), y0 = static_cast<int>(p.rect.min.y);
    for (int y = y0; y < y0 + static_cast<int>(p.size); ++y) {
      for (int x = x0; x < x0 + static_cast<int>(p.size); ++x) {
        const auto q = img.bytes_at(x, y);
        const auto panel = p.dark ? std::array<int, 3>{34, 39, 46} : std::array<int, 3>{241, 244, 248};
        // Grey over the panel keeps the panel's small tint; no other hue.
        const int spread = std::max({q[0], q[1], q[2]}) - std::min({q[0], q[1], q[2]});
        ASSERT_LE(spread, std::max({panel[0], panel[1], panel[2]}) - std::min({panel[0], panel[1], panel[2]}))
            << "kind " << int(p.kind) << " at " << x << "," << y << " " << show(q);
      }
    }
  }
}

// Only writes 112-point icons in 128-point cells, eight to a line, for a look by eye; nothing is
// checked.
TEST(IconSheet, LargeIconsForALook) {
  const float cell = 128.0f;
  HeadlessFrame frame(static_cast<int>(cell) * 8, static_cast<int>(cell) * 4);
  paint_sheet(frame.list(), {{112, true}}, cell, 8);
  frame.render().write_png("icons-large.png");
}

}  // namespace
}  // namespace veltrix::icons
