// The dialogs that set up a new archive: the creation dialog with its
// unlock-time editor (date picker, hour and minute, presets) and the
// second-factor set-up with the QR code.
//
// Contract:
// - UI thread only, inside the modal window the caller opened with the
//   dialog's content width (runtime::modal_width::create / totp_setup).
// - The bodies edit their own record and report a choice; validation, jobs,
//   closing, the native save dialogs ("Обзор…", "Сохранить в файл…"), the
//   clipboard and the writing of the secret file belong to the dispatcher
//   (app/actions.hpp). The set-up record keeps and shows the outcome of the
//   last save.
// - No text reaches the toolkit as a format or a label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive_ui/dialog_frame.hpp"
#include "icons/icons.hpp"
#include "app/actions.hpp"
#include "app/state.hpp"
#include "theme/colour.hpp"

namespace veltrix::create_ui {

namespace fs = std::filesystem;

// The dialog frame shared with the archive windows.
using archive_ui::DialogAction;
using archive_ui::draw_dialog_buttons;
using archive_ui::draw_error_line;
using archive_ui::draw_modal;

// What the set-up reports: its two buttons, and the secret's copy and save.
using TotpSetupAction = app::TotpSetupChoice;

// ---- Creation dialog ----------------------------------------------------------------

// The body of the creation dialog. Sets `action` to Cancel, Confirm or
// Browse ("Обзор…" of the name) when a button was pressed, else leaves it.
// While `busy` (a job runs) the confirm button is disabled and says why on
// hover, so a confirmation is never lost. `now` gives the presets' start and
// the status line's countdown.
void draw_create_dialog(app::CreateDialog& dialog, bool dark, DialogAction& action, bool busy = false,
                        const vltx::base::Clock& now = vltx::base::system_now);

// The name field with its "Обзор…" button; true when the button was pressed.
bool draw_name_row(std::string& archive_name);
void draw_protection_section(app::SecretField& password, app::SecretField& password_repeat, bool& show_password,
                             bool& use_totp);
void draw_password_row(app::SecretField& password, app::SecretField& password_repeat, bool show_password);
// A label of `text` in `colour`, wrapped at the window's edge.
void colored_label(theme::Rgba colour, std::string_view text);
// A section's heading: a 16 x 16 icon and the text in bold 14.
void draw_section_heading(icons::IconKind icon, std::string_view text);

// The list text of the subtitle: names of `files`, all of them up to four,
// else the first three and "и ещё {n}".
std::string packed_files_text(const std::vector<fs::path>& files);

// ---- Unlock-time editor -------------------------------------------------------------

void draw_unlock_time_section(app::CreateDialog& dialog, bool dark, const vltx::base::Clock& now = vltx::base::system_now);
void draw_date_time_row(app::CalendarDate& date, std::uint32_t& hour, std::uint32_t& minute);
void draw_unlock_presets(app::CreateDialog& dialog, const vltx::base::Clock& now = vltx::base::system_now);

// The date-picker button ("dd.mm.yyyy" and a calendar mark) and its pop-up:
// year, month and day selectors, arrows for a month and a year either way, a
// grid of days from Monday with weekends in their colour. Returns true when
// the date changed. The pop-up's state lives in the toolkit under `id`.
bool date_picker_button(std::string_view id, app::CalendarDate& date);

// The status line's text and whether it is the warning: none when the
// fields give no valid time.
struct UnlockStatus {
  std::string text;
  bool passed = false;
};
std::optional<UnlockStatus> unlock_status(const app::CreateDialog& dialog, const vltx::base::Instant& now);

// "01:02:05", "1 дн. 00:00:00", "2 г. 0 дн.": the time left from `now` to `target`.
std::string duration_text(const vltx::base::Instant& target, const vltx::base::Instant& now);

// ---- Second-factor set-up -------------------------------------------------------------

// The body of the set-up dialog. `link` is the otpauth link of the secret,
// `accepted` the code check of this frame. While `busy` the create button is
// disabled as in the creation dialog. Sets `action` when a button was
// pressed ("Копировать" and "Сохранить в файл…" included), else leaves it.
void draw_totp_setup_dialog(app::TotpSetupDialog& dialog, std::string_view link, bool accepted, TotpSetupAction& action,
                            bool busy = false);

void draw_totp_content(app::TotpSetupDialog& dialog, std::string_view link, bool accepted, TotpSetupAction& action);
void draw_qr_panel(std::string_view link);
void draw_totp_steps(app::TotpSetupDialog& dialog, bool accepted, TotpSetupAction& action);
void draw_step_badge(int number, std::string_view text);
void draw_secret_row(app::TotpSetupDialog& dialog, TotpSetupAction& action);
// "Копировать" and "Сохранить в файл…", and the last save's outcome.
void draw_secret_actions(const app::TotpSetupDialog& dialog, TotpSetupAction& action);
void draw_code_row(std::string& code, bool accepted);
void draw_secret_warning();
void draw_totp_buttons(bool accepted, bool busy, TotpSetupAction& action);

// The QR code of `text` in a square of `size` points: a white square with a
// quiet zone of two modules and black modules of whole points; a message
// instead when the text does not fit a QR code.
void draw_qr_code(std::string_view text, float size);

// The verdict shown beside the code field: accepted, rejected (six ASCII
// digits or more typed, anywhere in the text, and not accepted), or none.
enum class CodeVerdict : std::uint8_t { None, Accepted, Rejected };
CodeVerdict code_verdict(std::string_view code, bool accepted);

}  // namespace veltrix::create_ui
