// The wizard's side panel (gradient, logo, the flow's steps) and its button
// bar (every button of the wizard, right to left).
#include <GL/gl.h>

#include <cmath>
#include <string>

#include "logo/logo_raster.hpp"
#include "theme/theme.hpp"
#include "ui/draw.hpp"

namespace setup::ui {

using install::kVersion;

namespace {

// The logo is rasterized at 192 pixels square but drawn into a 92-point square (cx ± 46), so the
// linear filters below scale it down.
constexpr int kLogoSize = 192;

// The logo as a texture: straight-alpha RGBA, linear filtering, clamped edges, no mipmaps.
unsigned make_logo_texture() {
  // glTexImage2D reads 192 × 192 × 4 bytes from this vector, so it must hold at least that many.
  const std::vector<std::uint8_t> rgba = veltrix::logo::rasterize_logo(kLogoSize);
  GLuint id = 0;
  // GL calls need a current context, so this runs on the UI thread inside the window's frame.
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Byte-aligned unpacking makes the upload independent of the row length; here each row is 192 ×
  // 4 = 768 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kLogoSize, kLogoSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // The GL name goes into SetupState::logo_texture, where 0 means "none yet", so a zero name is
  // made again on the next frame.
  return id;
}

// `text` with its anchor point at `pos`: (0, 0) top left, (0.5, 0) top
// centre, (0.5, 0.5) centre, (0, 0.5) left middle, (0, 1) left bottom.
void anchored_text(ImDrawList* dl, ImVec2 pos, ImVec2 anchor, FontFamily family, float size, ImU32 colour,
                   std::string_view text) {
  veltrix::theme::font_registry().note_text(text);
  ImFont* f = font(family, size);
  // A wrap width of 0 and FLT_MAX as the limit give one unwrapped line, measured at the size it is
  // drawn in.
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // The anchor fraction of the extent is subtracted, then the result is rounded to a whole pixel;
  // for example, text 60 wide centred at x 130.3 starts at floor(100.3 + 0.5) = 100.
  const ImVec2 at{std::floor(pos.x - extent.x * anchor.x + 0.5f), std::floor(pos.y - extent.y * anchor.y + 0.5f)};
  dl->AddText(f, size, at, colour, text.data(), text.data() + text.size());
}

}  // namespace

void draw_side_panel(SetupState& s, ImVec2 min, ImVec2 max) {
  const WizardColours& c = wizard_colours(s.dark);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = min.x, y0 = min.y, x1 = max.x, y1 = max.y;
  const float cx = (x0 + x1) * 0.5f;

  // ImGui takes the corners as upper left, upper right, lower right, lower left, so the gradient
  // runs only from top to bottom.
  dl->AddRectFilledMultiColor(min, max, u32(c.gradient_top), u32(c.gradient_top), u32(c.gradient_bottom),
                              u32(c.gradient_bottom));
  // Six discs share the logo's centre. They run from the largest and faintest to the smallest, so
  // the middle, which all six cover, is the brightest.
  const float glow_radius[] = {70, 61, 52, 43, 34, 25};
  const int glow_alpha[] = {5, 7, 9, 11, 13, 15};
  for (int i = 0; i < 6; ++i) dl->AddCircleFilled({cx, y0 + 78.0f}, glow_radius[i], white(glow_alpha[i]), 64);

  // The texture is made on first draw and kept until release_side_panel deletes it and resets the
  // field to 0.
  if (s.logo_texture == 0) s.logo_texture = make_logo_texture();
  // The GL name passes through uintptr_t into ImTextureID. UVs 0..1 take the whole texture, and
  // the opaque white tint leaves its colours unchanged.
  dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(s.logo_texture)),
               {cx - 46.0f, y0 + 78.0f - 46.0f}, {cx + 46.0f, y0 + 78.0f + 46.0f}, {0, 0}, {1, 1}, white(255));

  anchored_text(dl, {cx, y0 + 136.0f}, {0.5f, 0.0f}, FontFamily::Bold, 24.0f, white(255), "Veltrix");
  anchored_text(dl, {cx, y0 + 168.0f}, {0.5f, 0.0f}, FontFamily::Proportional, 12.5f, white(200), s.text(kTextTagline));

  const auto names = step_texts(s.uninstall_mode);
  const std::size_t n = names.size();
  // Steps before `current` are drawn done (tick), the one at it highlighted with its number, and
  // later ones outlined. A page outside the flow counts as step 0.
  const std::size_t current = step_index(s.uninstall_mode, s.page);
  const float x = x0 + 36.0f;
  const float cy0 = y0 + 220.0f;
  // The line joins the first and last disc centres, n − 1 gaps of 32 points; for the five install
  // steps it runs from 220 to 348 below the top.
  dl->AddLine({x, cy0}, {x, cy0 + 32.0f * static_cast<float>(n - 1)}, white(60), 1.5f);
  for (std::size_t i = 0; i < n; ++i) {
    const float cy = cy0 + 32.0f * static_cast<float>(i);
    const std::string number = std::to_string(i + 1);
    const std::string_view name = s.text(names[i]);
    if (i < current) {
      dl->AddCircleFilled({x, cy}, 10.0f, white(255), 32);
      // Three points make an open polyline (flags 0): a short stroke down to the bottom, then a
      // long one up to the right.
      const ImVec2 tick[3] = {{x - 4.5f, cy + 0.2f}, {x - 1.2f, cy + 3.4f}, {x + 4.6f, cy - 3.4f}};
      dl->AddPolyline(tick, 3, u32(c.done_tick), 0, 2.0f);
      anchored_text(dl, {x0 + 58.0f, cy}, {0.0f, 0.5f}, FontFamily::Proportional, 14.0f, white(200), name);
    } else if (i == current) {
      dl->AddCircleFilled({x, cy}, 12.5f, white(60), 32);
      dl->AddCircleFilled({x, cy}, 10.0f, white(255), 32);
      anchored_text(dl, {x, cy + 0.5f}, {0.5f, 0.5f}, FontFamily::Bold, 12.0f, u32(c.current_number), number);
      anchored_text(dl, {x0 + 58.0f, cy}, {0.0f, 0.5f}, FontFamily::Bold, 14.0f, white(255), name);
    } else {
      dl->AddCircleFilled({x, cy}, 10.0f, u32(c.later_disc), 32);
      dl->AddCircle({x, cy}, 9.5f, white(130), 32, 1.2f);
      anchored_text(dl, {x, cy + 0.5f}, {0.5f, 0.5f}, FontFamily::Proportional, 11.5f, white(150), number);
      anchored_text(dl, {x0 + 58.0f, cy}, {0.0f, 0.5f}, FontFamily::Proportional, 14.0f, white(150), name);
    }
  }
  const std::string version = std::string(s.text(kTextVersion)) + " " + std::string(kVersion);
  // The version line's bottom-left corner sits 26 points in and 18 points above the panel's
  // bottom.
  anchored_text(dl, {x0 + 26.0f, y1 - 18.0f}, {0.0f, 1.0f}, FontFamily::Proportional, 12.0f, white(150), version);
}

bool draw_button_bar(SetupState& s, ImVec2 min, ImVec2 max) {
  const WizardColours& c = wizard_colours(s.dark);
  // Across the whole bar, its margins included (outside the content's clip).
  ImGui::PushClipRect(min, max, false);
  // The half-point offset centres the 1-point line on a pixel row.
  ImGui::GetWindowDrawList()->AddLine({min.x, min.y + 0.5f}, {max.x, min.y + 0.5f}, u32(c.separator), 1.0f);
  ImGui::PopClipRect();

  // Buttons come rightmost first. `right` starts 20 points in from the bar's edge and moves left
  // by each button's width plus 10 points, plus its gap_before before it is placed.
  const std::vector<ButtonSpec> buttons = buttons_for(s);
  std::optional<ButtonAction> clicked;
  float right = max.x - 20.0f;
  const ImVec2 button_size = veltrix::theme::kDialogButtonSize;
  // Centres the fixed button height vertically in the bar.
  const float top = min.y + (max.y - min.y - button_size.y) * 0.5f;
  for (const ButtonSpec& b : buttons) {
    right -= b.gap_before;
    const std::string_view text = s.text(b.text);
    // Accent buttons are measured in bold 14 and the others in the current font, so the width fits
    // the font the button's text is measured in.
    ImFont* f = b.accent ? font(FontFamily::Bold, 14.0f) : ImGui::GetFont();
    const float fsize = b.accent ? 14.0f : ImGui::GetFontSize();
    const float text_w = f->CalcTextSizeA(fsize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    // A button is at least kDialogButtonSize wide. It grows when its text plus the frame padding
    // on both sides needs more.
    const float w = std::max(button_size.x, text_w + 2.0f * ImGui::GetStyle().FramePadding.x);
    ImGui::SetCursorScreenPos({right - w, top});
    // The ID comes from the action's number, not its text, so it stays the same in every language.
    // Each page offers an action at most once, so IDs do not collide.
    const std::string id = "button-" + std::to_string(static_cast<int>(b.action));
    ImGui::BeginDisabled(!b.enabled);
    const bool pressed = b.accent ? veltrix::theme::accent_button(id, text, s.dark)
                                  : veltrix::theme::fixed_size_button(id, text);
    ImGui::EndDisabled();
    // Only the first press in a frame is kept. press_button checks it again against the page's
    // current buttons.
    if (pressed && !clicked) clicked = b.action;
    right -= w + 10.0f;
  }
  // The click is carried out after the whole bar is drawn, so a page change takes effect on the
  // next frame's bar.
  return clicked ? press_button(s, *clicked) : false;
}

void release_side_panel(SetupState& s) {
  // Safe to call when nothing was made: with the field at 0 the call does nothing, and the reset
  // makes a second call do nothing too.
  if (s.logo_texture != 0) {
    GLuint id = s.logo_texture;
    glDeleteTextures(1, &id);
    s.logo_texture = 0;
  }
}

}  // namespace setup::ui
