// The wizard: three cards, each leading through one native dialog to the
// creation dialog or to an archive with its extraction to follow.
#include "archive_ui/dialog_frame.hpp"
#include "browser/listing.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "menus/menus.hpp"
#include "runtime/runtime.hpp"
#include "theme/theme.hpp"

namespace veltrix::menus {

using app::AppState;
using app::PendingAction;
using app::cancelled_pick;
using app::new_create_dialog;
using app::open_archive_file;
using lang::tr;

// Opens one native dialog for the choice. A pick that cancelled_pick rejects changes no state.
// Files and folder both start the creation dialog at the current UTC time; the folder case passes
// only the first picked path.
void run_wizard_choice(AppState& app, WizardChoice choice) {
  switch (choice) {
    case WizardChoice::LockFiles: {
      // With no file dialog service, LockFiles does nothing. The other two cases go through
      // ask_folder and ask_archive_file.
      if (!app.services.open_files_dialog) return;
      const desktop::DialogPick pick = app.services.open_files_dialog(tr("Выберите файлы"));
      if (!cancelled_pick(app, pick)) app.create_dialog = new_create_dialog(pick.paths, app.services.utc_now());
      break;
    }
    case WizardChoice::LockFolder: {
      const desktop::DialogPick pick = ask_folder(app, tr("Выберите папку"));
      if (!cancelled_pick(app, pick)) app.create_dialog = new_create_dialog({pick.paths.front()}, app.services.utc_now());
      break;
    }
    case WizardChoice::OpenArchive: {
      const desktop::DialogPick pick = ask_archive_file(app);
      if (cancelled_pick(app, pick)) return;
      // Extraction is recorded as the pending action before the archive's open begins.
      app.pending_action = PendingAction::Extract;
      open_archive_file(app, pick.paths.front());
      break;
    }
  }
}

// Draws a full-width card 52 points tall as one invisible button. Its ID comes from the icon, so
// the cards need different icons. A hovered card takes the palette's hovered fill and stroke.
// Otherwise it gets the inner fill and a 1-point card border, and a stroke of zero width is not
// drawn. The text starts 56 points in, right of the 32-point icon.
bool draw_wizard_card(icons::IconKind icon, std::string_view title, std::string_view subtitle) {
  ImGui::PushID(static_cast<int>(icon));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const bool clicked = ImGui::InvisibleButton("##card", {width, 52.0f});
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 max{min.x + width, min.y + 52.0f};

  const theme::Palette& p = theme::current_palette();
  const bool dark = p.dark;
  const theme::Rgba fill = hovered ? p.hovered.weak_bg_fill : theme::colours::inner_fill.pick(dark);
  const theme::Stroke border = hovered ? p.hovered.bg_stroke : theme::Stroke{1.0f, theme::colours::card_border.pick(dark)};
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, theme::to_imgui_u32(fill), 8.0f);
  if (border.width > 0.0f) list->AddRect(min, max, theme::to_imgui_u32(border.colour), 8.0f, 0, border.width);
  archive_ui::icon_at({min.x + 12.0f, min.y + 10.0f}, 32.0f, icon, true);

  theme::font_registry().note_text(title);
  theme::font_registry().note_text(subtitle);
  if (!title.empty()) {
    list->AddText(theme::bold_font(14.5f), 14.5f, {min.x + 56.0f, min.y + 9.0f}, theme::to_imgui_u32(p.strong_text),
                  title.data(), title.data() + title.size());
  }
  if (!subtitle.empty()) {
    list->AddText(theme::font_registry().get(theme::FontFamily::Proportional, 12.5f), 12.5f,
                  {min.x + 56.0f, min.y + 29.0f}, theme::to_imgui_u32(p.weak_text), subtitle.data(),
                  subtitle.data() + subtitle.size());
  }
  archive_ui::vspace(2.0f);
  return clicked;
}

// Only sets close and choice; the caller runs the choice. The Cancel button closes with no choice.
// Card strings are keys translated on each frame.
void draw_wizard(bool& close, std::optional<WizardChoice>& choice) {
  struct Card {
    icons::IconKind icon;
    const char* title;
    const char* subtitle;
    WizardChoice choice;
  };
  static constexpr Card kCards[] = {
      {icons::IconKind::Add, "Запереть файлы до даты…", "Выбрать файлы и упаковать их в архив с замком времени",
       WizardChoice::LockFiles},
      {icons::IconKind::Folder, "Запереть папку до даты…", "Упаковать целую папку со всем содержимым",
       WizardChoice::LockFolder},
      {icons::IconKind::Extract, "Открыть и извлечь архив .vltx…", "Открыть архив, когда наступит его время, и распаковать",
       WizardChoice::OpenArchive},
  };
  archive_ui::draw_modal(icons::IconKind::Wizard, tr("Мастер Veltrix"), tr("Что вы хотите сделать?"));
  for (const Card& c : kCards) {
    if (draw_wizard_card(c.icon, tr(c.title), tr(c.subtitle))) {
      // Closed as chosen: cancelling the native dialog leaves the wizard closed.
      close = true;
      choice = c.choice;
    }
  }
  archive_ui::vspace(8.0f);
  archive_ui::draw_cancel_button(&close);
}

}  // namespace veltrix::menus
