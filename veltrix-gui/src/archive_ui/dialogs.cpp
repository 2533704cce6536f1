/*
 * Draws the bodies of the archive window's modal dialogs: opening, extraction, progress and delete
 * confirmation. Each starts with draw_modal, adds its fields and ends with a button row from the
 * shared frame. Typed text and toggles live in the dialog structs passed by reference, so they
 * persist across frames; each function reports what the user did in this frame and leaves acting
 * on it to the caller. Where a body control fires, such as Enter in the password field or a browse
 * button, its action takes precedence over the button row's.
 */
#include "archive_ui/dialogs.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "icons/icons.hpp"
#include "imgui_stdlib.h"
#include "app/jobs.hpp"
#include "lang/language.hpp"
#include "runtime/secret_text.hpp"
#include "runtime/text_field.hpp"
#include "runtime/widgets.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace veltrix::archive_ui {

using app::ExtractDialog;
using app::OpenDialog;
using app::job_phase_name;
using lang::tr;
using lang::tr_count;
using lang::tr_fmt;

namespace {

// The weak, smaller note under a field.
void note_text(std::string_view s) { sized_text(s, 12.5f, weak_text()); }

}  // namespace

// ---- Open dialog --------------------------------------------------------------------

DialogAction draw_open_dialog(const fs::path& view_path, bool password_needed, bool second_factor_needed,
                              OpenDialog& dialog) {
  DialogAction action = DialogAction::None;
  draw_modal(icons::IconKind::Unlocked, tr("Открытие архива"), vltx::base::visible_text(view_path.filename().native()));
  const float width = ImGui::GetContentRegionAvail().x;
  if (password_needed) {
    runtime::text(tr("Пароль:"));
    ImGui::SetNextItemWidth(width);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    // The password is masked unless the show toggle is on.
    if (!dialog.show_password) flags |= ImGuiInputTextFlags_Password;
    // With EnterReturnsTrue, Enter in the password field confirms the dialog like the OK button.
    if (runtime::secret_input("##open-password", dialog.password.buffer(), dialog.password.capacity(), flags)) {
      action = DialogAction::Confirm;
    }
    runtime::check_box("show-password", tr("Показать"), dialog.show_password);
  }
  if (second_factor_needed) {
    vspace(4.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    runtime::text_wrapped(tr("Секрет 2FA (Base32, из приложения-аутентификатора или сохранённой копии):"));
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(width);
    // No flags here, so Enter in the secret field confirms nothing.
    runtime::secret_input("##open-secret", dialog.secret.buffer(), dialog.secret.capacity(), 0, "XXXX XXXX XXXX …");
    if (runtime::text_button("##load-secret", tr("Загрузить из файла…"))) action = DialogAction::Browse;
  }
  if (dialog.error) draw_error_line(*dialog.error, width);
  const DialogAction buttons = draw_dialog_buttons("OK", tr("Отмена"), true);
  // The button row is always drawn so it stays on screen, but a body action from this frame
  // replaces its result.
  return action != DialogAction::None ? action : buttons;
}

// ---- Extract dialog -------------------------------------------------------------------

bool draw_destination_row(std::string& destination) {
  const float width = ImGui::GetContentRegionAvail().x;
  // Leaves 90 points for the browse button, keeping the field at least 40 wide.
  ImGui::SetNextItemWidth(std::max(width - 90.0f, 40.0f));
  runtime::text_field("##destination", destination);
  ImGui::SameLine();
  // The button takes what remains of the row, at least 82 by 24; true on the frame it is pressed.
  return runtime::text_button("##browse", tr("Обзор…"), {std::max(82.0f, ImGui::GetContentRegionAvail().x), 24.0f});
}

DialogAction draw_extract_dialog(ExtractDialog& dialog) {
  draw_modal(icons::IconKind::Extract, tr("Путь и параметры извлечения"), "");
  runtime::text(tr("Папка назначения (будет создана, если её нет):"));
  const bool browse = draw_destination_row(dialog.destination.text);
  vspace(2.0f);
  // A list of chosen entries is described by count; an empty list is shown as extracting all
  // files.
  if (!dialog.entries.empty()) {
    note_text(tr_fmt("Будут извлечены выбранные: {items}.", {{"items", tr_count("{n} объект", dialog.entries.size())}}));
  } else {
    note_text(tr("Будут извлечены все файлы."));
  }
  if (dialog.error) draw_error_line(*dialog.error, ImGui::GetContentRegionAvail().x);
  const DialogAction buttons = draw_dialog_buttons("OK", tr("Отмена"), true);
  // Browse wins over the button row.
  return browse ? DialogAction::Browse : buttons;
}

// ---- Progress dialog -----------------------------------------------------------------------

void draw_waiting_row() {
  spinner(theme::spacing::interact_height, theme::colours::accent.pick(theme::current_dark()));
  ImGui::SameLine();
  // Lowers the text so it is centred against the spinner's height.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (theme::spacing::interact_height - ImGui::GetFontSize()) * 0.5f);
  runtime::text(tr("Подождите…"));
}

// A zero total gives 0 instead of dividing by zero, and done beyond total is held at 1. The
// division runs in double before narrowing to float. Examples: 1 of 4 gives 0.25, 9 of 4 gives 1.
float progress_fraction(const vltx::archive::Progress& progress) {
  if (progress.total == 0) return 0.0f;
  return std::min(static_cast<float>(static_cast<double>(progress.done) / static_cast<double>(progress.total)), 1.0f);
}

// Without progress yet, only a spinner and a waiting line are shown; with it, the phase name, the
// current item's name cut to one line, and a bar with no overlay text. Returns true only on the
// frame the cancel button is pressed, since cancel starts false each call.
bool draw_progress_dialog(std::string_view job_title, const std::optional<vltx::archive::Progress>& progress,
                          std::optional<vltx::archive::WriteNote> note) {
  draw_modal(icons::IconKind::Clock, job_title, "");
  const float width = ImGui::GetContentRegionAvail().x;
  if (!progress) {
    draw_waiting_row();
  } else {
    runtime::text(job_phase_name(progress->phase));
    if (!progress->name.empty()) {
      ellipsis_text(vltx::base::visible_message(progress->name), width, theme::font_registry().get(theme::FontFamily::Proportional, 12.0f),
                    weak_text());
    }
    vspace(4.0f);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram,
                          theme::to_imgui(theme::colours::accent.pick(theme::current_dark())));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::ProgressBar(progress_fraction(*progress), {width, 18.0f}, "");
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  if (note) {
    vspace(4.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(weak_text()));
    runtime::text_wrapped(app::write_note_text(*note));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  vspace(10.0f);
  bool cancel = false;
  draw_cancel_button(&cancel);
  return cancel;
}

// ---- Delete confirmation ------------------------------------------------------------

std::string delete_question(std::size_t count, bool in_archive) {
  // tr_count picks the plural form from the count, so 1, 3 and 11 give объект, объекта and
  // объектов.
  const std::string items = tr_count("{n} объект", count);
  return in_archive ? tr_fmt("Удалить из архива {items}? Архив будет перезаписан, замок времени сохранится.",
                             {{"items", items}})
                    : tr_fmt("Переместить в корзину {items}?", {{"items", items}});
}

DialogAction draw_delete_confirm(std::size_t count, bool in_archive) {
  draw_modal(icons::IconKind::Delete, tr("Удаление"), "");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
  runtime::text_wrapped(delete_question(count, in_archive));
  ImGui::PopTextWrapPos();
  return draw_dialog_buttons(tr("Удалить"), tr("Отмена"), true);
}

}  // namespace veltrix::archive_ui
