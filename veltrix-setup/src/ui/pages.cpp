// The wizard's central panel: one page a frame, by `page`. The pages edit
// only the folder field, the option boxes and the launch box.
#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "imgui_stdlib.h"
#include "theme/theme.hpp"
#include "ui/draw.hpp"
#include "ui/folder_picker.hpp"

namespace setup::ui {

using install::SetupOptions;
using install::estimated_install_size;
using install::refused_folder_text;

namespace {

// Draws a bold 21-point heading followed by a 10-pixel gap before the page body.
void page_heading(std::string_view text, const WizardColours& c) {
  label(text, FontFamily::Bold, 21.0f, c.strong_text, true);
  space(10.0f);
}

void page_body(std::string_view text) { label(text, FontFamily::Proportional, 14.0f, std::nullopt, true); }

// The dummy reserves an 18 by 20 cell. The tick disc is centred at (7, 10) inside it with radius
// 6.5, and the text is lowered 1 pixel to sit level with it.
void bullet_row(std::string_view text, Rgba accent) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy({18.0f, 20.0f});
  draw_tick(ImGui::GetWindowDrawList(), pos.x + 7.0f, pos.y + 10.0f, 6.5f, u32(accent), white(255));
  ImGui::SameLine();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 1.0f);
  label(text, FontFamily::Proportional, 14.0f, std::nullopt, true);
}

// Uses 12-pixel side margins and the caller's value for both the top and bottom margins.
void note_box(const WizardColours& c, float top_bottom, const std::function<void()>& content) {
  framed_box(c.note_fill, c.note_stroke, {12.0f, 12.0f, top_bottom, top_bottom}, content);
}

// The bottom of the central panel's content (its bottom margin is 16).
float content_bottom() { return ImGui::GetWindowHeight() - 16.0f; }

// Draws the welcome page: a heading, a body, three feature bullets, and a note only when this run
// updates an existing install.
void welcome(const SetupState& s, const WizardColours& c) {
  page_heading(s.text(kTextWelcomeHeading), c);
  page_body(s.text(kTextWelcomeBody));
  space(14.0f);
  for (Text t : {kTextFeatureDate, kTextFeatureDrand, kTextFeatureProtection}) {
    bullet_row(s.text(t), c.accent);
    space(4.0f);
  }
  space(12.0f);
  if (s.is_update) {
    note_box(c, 8.0f, [&] { label(s.text(kTextAlreadyInstalled), FontFamily::Proportional, 14.0f, c.positive, true); });
    space(10.0f);
  }
  ImFont* f = font(FontFamily::Proportional, 14.0f);
  // Pins the hint to the panel's bottom unless the content already reaches past that point. With a
  // window 400 high the bottom is 384, so a 14-pixel font starts at 370.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), content_bottom() - f->FontSize));
  label(s.text(kTextClickNext), FontFamily::Proportional, 14.0f, weak_colour(), false);
}

void paragraphs(std::string_view text, const WizardColours& c) {
  // Lines within a paragraph are spaced 2 pixels apart, and paragraphs get an extra 8. Paragraphs
  // that is_important_paragraph picks are drawn in the strong text colour.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 2.0f});
  bool first = true;
  for (std::string_view p : split_paragraphs(text)) {
    if (!first) space(8.0f);
    first = false;
    label(p, FontFamily::Proportional, 13.5f,
          is_important_paragraph(p) ? std::optional<Rgba>(c.strong_text) : std::nullopt, true);
  }
  ImGui::PopStyleVar();
}

void terms(const SetupState& s, const WizardColours& c) {
  page_heading(s.text(kTextTermsHeading), c);
  label(s.text(kTextTermsIntro), FontFamily::Proportional, 14.0f, weak_colour(), true);
  space(8.0f);
  // The box takes the rest of the page; the terms scroll inside it.
  const float top = ImGui::GetCursorPosY();
  // The 20 pixels are the framed box's 10-pixel top and bottom margins; the height never drops
  // below 40.
  const float inner_height = std::max(40.0f, content_bottom() - top - 20.0f);
  framed_box(c.terms_fill, c.note_stroke, {14.0f, 14.0f, 10.0f, 10.0f}, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12.0f);
    // A floating bar: invisible at rest, shown while the pointer is over the
    // terms, strongest while dragged.
    const ImVec2 size{ImGui::CalcItemWidth(), inner_height - 4.0f};
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool near = ImGui::IsMouseHoveringRect(at, {at.x + size.x, at.y + size.y}, false);
    const ImVec4 weak = veltrix::theme::to_imgui(weak_colour());
    auto with_alpha = [&](float a) { return ImVec4{weak.x, weak.y, weak.z, a}; };
    ImVec4 track = veltrix::theme::to_imgui(c.note_stroke);
    // The track and grab are transparent unless the pointer is over the terms area. The hovered
    // and active grab colours are always visible, so a drag in progress stays shown.
    track.w = near ? 0.4f : 0.0f;
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, track);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, with_alpha(near ? 0.6f : 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, with_alpha(0.6f));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, with_alpha(1.0f));
    ImGui::BeginChild("##terms", size, false);
    paragraphs(s.text(kTextTermsBody), c);
    ImGui::EndChild();
    // Pops the four colours and three style variables pushed above, in matching counts.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(3);
  });
}

void folder_row(SetupState& s, FolderPicker& picker) {
  // Leaves 100 pixels for the 92-pixel Browse button and the 8-pixel gap before it.
  const float width = ImGui::GetContentRegionAvail().x - 100.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {6.0f, 7.0f});
  ImGui::SetNextItemWidth(width);
  ImGui::PushFont(font(FontFamily::Proportional, 14.0f));
  ImGui::InputText("##folder", &s.folder_text);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::SameLine(0.0f, 8.0f);
  if (veltrix::theme::fixed_size_button("browse", s.text(kTextBrowse), {92.0f, 28.0f})) {
    const std::optional<fs::path> start = browse_start_folder(s.folder_text);
    const win::FolderDialog answer = win::pick_folder_dialog(s.text(kTextChooseFolder), start);
    // The system dialog is tried first; when it is unavailable the in-window picker opens at the
    // same start folder. A cancelled dialog leaves the field as it was.
    if (!answer.available) {
      picker.open_at(start);
    } else if (answer.chosen) {
      s.folder_text = win::path_text(picked_install_folder(*answer.chosen));
    }
  }
}

void options(SetupState& s, const WizardColours& c, FolderPicker& picker) {
  page_heading(s.text(kTextOptionsHeading), c);
  label(s.text(kTextInstallFolder), FontFamily::Bold, 14.0f, std::nullopt, false);
  space(2.0f);
  folder_row(s, picker);
  space(2.0f);
  // Only one line is shown: a refused folder comes first, then folder_refusal_text, and otherwise
  // the space the install needs.
  if (auto refused = refused_folder_text(fs::path{s.folder_text}, s.t())) {
    label(*refused, FontFamily::Proportional, 12.5f, c.error, true);
  } else if (auto occupied = folder_refusal_text(s)) {
    label(win::utf8_text(*occupied), FontFamily::Proportional, 12.5f, c.error, true);
  } else {
    label(space_required_text(estimated_install_size(), s.t()), FontFamily::Proportional, 12.5f, weak_colour(),
          false);
  }
  space(14.0f);
  label(s.text(kTextDesktopIntegration), FontFamily::Bold, 14.0f, std::nullopt, false);
  space(4.0f);
  note_box(c, 10.0f, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 7.0f});
    // The check boxes write straight into chosen_options, so the choices stay set when the user
    // leaves this page and returns.
    SetupOptions& o = s.chosen_options;
    check_box("assoc", s.text(kTextOptionAssoc), &o.assoc);
    check_box("menu", s.text(kTextOptionMenu), &o.menu);
    check_box("start", s.text(kTextOptionStartMenu), &o.start_menu);
    check_box("desktop", s.text(kTextOptionDesktop), &o.desktop);
    check_box("path", s.text(kTextOptionPath), &o.add_to_path);
    ImGui::PopStyleVar();
  });
}

void progress_bar(float fraction, const WizardColours& c) {
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, 12.0f});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, {min.x + width, min.y + 12.0f}, u32(c.track), 6.0f);
  // Any share above zero is drawn at least 12 wide, enough for both 6-pixel rounded ends. For
  // example, 1% of a 500-pixel bar would be only 5 pixels.
  const float f = std::clamp(fraction, 0.0f, 1.0f);
  float w = f * width;
  if (f > 0.0f) w = std::max(w, 12.0f);
  if (w > 0.0f) {
    dl->AddRectFilled(min, {min.x + w, min.y + 12.0f}, u32(c.accent), 6.0f);
    // A faint highlight strip, inset 4 pixels at each side and lying 2 to 5 pixels below the top
    // edge.
    dl->AddRectFilled({min.x + 4.0f, min.y + 2.0f}, {min.x + 4.0f + std::max(w - 8.0f, 0.0f), min.y + 5.0f}, white(45),
                      2.0f);
  }
}

void working(const SetupState& s, const WizardColours& c) {
  const bool installing = s.page == SetupPage::Installing;
  page_heading(s.text(installing ? kTextInstallingHeading : kTextRemovingHeading), c);
  if (installing) page_body(s.text(kTextInstallingBody));
  space(26.0f);
  // Without progress data the bar shows full, or empty once an error is set.
  float fraction = s.error_text ? 0.0f : 1.0f;
  std::string step;
  bool waiting = false;
  if (s.progress) {
    // Fraction and step are copied together under the progress mutex, so they come from the same
    // update.
    std::lock_guard lock(s.progress->mutex);
    fraction = s.progress->fraction;
    step = s.progress->step_text;
  }
  waiting = worker_waiting(s);
  progress_bar(fraction, c);
  space(8.0f);
  if (waiting) {
    // A wait has no share done: its text alone, on as many lines as it takes.
    label(step, FontFamily::Proportional, 14.0f, weak_colour(), true);
  } else {
    // The percentage goes at the right end of the step's row. The cursor returns to row_y for it
    // and then to after_y, so later content follows the step line.
    const float row_y = ImGui::GetCursorPosY();
    label(step, FontFamily::Proportional, 14.0f, weak_colour(), false);
    const std::string percent = percent_text(std::clamp(fraction, 0.0f, 1.0f));
    ImFont* f = font(FontFamily::Proportional, 14.0f);
    const float pw = f->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, percent.c_str()).x;
    const float after_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPos({ImGui::GetWindowContentRegionMax().x - pw, row_y});
    label(percent, FontFamily::Proportional, 14.0f, weak_colour(), false);
    ImGui::SetCursorPosY(after_y);
  }
  if (installing) {
    space(4.0f);
    label(win::shown_path(s.chosen_options.folder), FontFamily::Proportional, 12.5f, weak_colour(),
          true);
  }
  if (s.error_text) {
    space(16.0f);
    const bool running = s.error_running;
    // An error while the program is running is shown in the warning colour, and any other error in
    // the error colour.
    note_box(c, 8.0f, [&] {
      label(*s.error_text, FontFamily::Proportional, 14.0f, running ? c.warning : c.error, true);
    });
  }
}

void success_tick(const WizardColours& c) {
  space(8.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Reserves a 56-pixel square and centres a disc of radius 26 in it.
  ImGui::Dummy({56.0f, 56.0f});
  draw_tick(ImGui::GetWindowDrawList(), pos.x + 28.0f, pos.y + 28.0f, 26.0f, u32(c.success), white(255));
  space(14.0f);
}

void finish(SetupState& s, const WizardColours& c) {
  success_tick(c);
  page_heading(s.text(kTextFinishHeading), c);
  if (s.is_update) {
    page_body(s.text(kTextUpdatedBody));
    space(4.0f);
  }
  // The menu and the double click are promised only when the run made both.
  page_body(s.text(s.finish_claims ? kTextFinishBody : kTextFinishPlain));
  if (s.finish_note) {
    space(10.0f);
    note_box(c, 8.0f, [&] { label(win::utf8_text(*s.finish_note), FontFamily::Proportional, 13.0f, c.warning, true); });
  }
  space(18.0f);
  // Sets launch_after_finish, which only this box changes on this page.
  check_box("launch", s.text(kTextLaunch), &s.launch_after_finish);
}

void confirm_uninstall(const SetupState& s, const WizardColours& c) {
  page_heading(s.text(kTextConfirmHeading), c);
  page_body(s.text(kTextConfirmBody));
  space(12.0f);
  note_box(c, 8.0f, [&] {
    label(s.text(kTextInstallFolder), FontFamily::Proportional, 12.5f, weak_colour(), false);
    const std::string folder =
        s.existing_install ? win::shown_path(*s.existing_install) : std::string("—");
    label(folder, FontFamily::Monospace, 13.0f, std::nullopt, true);
  });
  space(12.0f);
  label(s.text(kTextArchivesKept), FontFamily::Proportional, 14.0f, c.positive, true);
}

void removed(const SetupState& s, const WizardColours& c) {
  success_tick(c);
  page_heading(s.text(kTextRemovedHeading), c);
  page_body(s.text(kTextRemovedBody));
  if (s.finish_note) {
    space(10.0f);
    note_box(c, 8.0f, [&] { label(win::utf8_text(*s.finish_note), FontFamily::Proportional, 13.0f, c.warning, true); });
  }
}

}  // namespace

void draw_page(SetupState& s, FolderPicker& picker) {
  const WizardColours& c = wizard_colours(s.dark);
  // Installing and Removing share one page drawer, which tells them apart by s.page.
  switch (s.page) {
    case SetupPage::Welcome: welcome(s, c); break;
    case SetupPage::Terms: terms(s, c); break;
    case SetupPage::Options: options(s, c, picker); break;
    case SetupPage::Installing:
    case SetupPage::Removing: working(s, c); break;
    case SetupPage::Finish: finish(s, c); break;
    case SetupPage::ConfirmUninstall: confirm_uninstall(s, c); break;
    case SetupPage::Removed: removed(s, c); break;
  }
}

}  // namespace setup::ui
