// The dialogs that set up a new archive: the creation dialog with its
// unlock-time editor (date picker, hour and minute, presets) and the
// second-factor set-up with the QR code.
//
// Contract:
// - UI thread only, inside the modal window the caller opened with the
//   dialog's content width (runtime::modal_width::create / totp_setup).
// - The bodies edit their own record and report a choice; validation, jobs
//   and closing belong to the caller. Two things happen here because the
//   dialog itself offers them: the native save dialogs ("Обзор…" and
//   "Сохранить в файл…"), the copy to the clipboard and the writing of the
//   secret file (whose outcome the set-up record keeps and shows).
// - No text reaches the toolkit as a format or a label.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive_ui/dialog_frame.hpp"
#include "icons/icons.hpp"
#include "platform/platform.hpp"
#include "app/state.hpp"
#include "theme/colour.hpp"

namespace veltrix::create_ui {

// The dialog frame shared with the archive windows.
using archive_ui::DialogAction;
using archive_ui::draw_dialog_buttons;
using archive_ui::draw_modal;

// What the dialogs ask of the desktop; tests replace them.
struct CreateUiServices {
  // A native save dialog: title, starting folder, suggested name, filter.
  std::function<platform::DialogPick(const std::string& title, const std::optional<platform::fs::path>& folder,
                                     const std::string& name, const std::optional<platform::FileFilter>& filter)>
      save_file_dialog;
  // The system clipboard's copy-text output.
  std::function<void(const std::string&)> copy_text;
  // The current UTC time (status line, presets).
  vltx::Clock now;
};
// Zenity, the toolkit's clipboard and the system clock.
const CreateUiServices& default_create_ui_services();

// ---- Creation dialog ----------------------------------------------------------------

// The body of the creation dialog. Sets `action` to Cancel or Confirm when a
// button was pressed, else leaves it. While `busy` (a job runs) the confirm
// button is disabled and says why on hover, so a confirmation is never lost.
void draw_create_dialog(CreateDialog& dialog, bool dark, DialogAction& action, bool busy = false,
                        const CreateUiServices& services = default_create_ui_services());

// The name field with its "Обзор…" button. Gives why the save dialog could
// not be shown (translated), else nothing.
std::string draw_name_row(std::string& archive_name,
                          const CreateUiServices& services = default_create_ui_services());
void draw_protection_section(SecretField& password, SecretField& password_repeat, bool& show_password,
                             bool& use_totp);
void draw_password_row(SecretField& password, SecretField& password_repeat, bool show_password);
// A label of `text` in `colour`, wrapped at the window's edge.
void colored_label(theme::Rgba colour, std::string_view text);
// A section's heading: a 16 x 16 icon and the text in bold 14.
void draw_section_heading(icons::IconKind icon, std::string_view text);

// The list text of the subtitle: names of `files`, all of them up to four,
// else the first three and "и ещё {n}".
std::string packed_files_text(const std::vector<fs::path>& files);

// ---- Unlock-time editor -------------------------------------------------------------

void draw_unlock_time_section(CreateDialog& dialog, bool dark,
                              const CreateUiServices& services = default_create_ui_services());
void draw_date_time_row(CalendarDate& date, std::uint32_t& hour, std::uint32_t& minute);
void draw_unlock_presets(CreateDialog& dialog, const CreateUiServices& services = default_create_ui_services());

// The date-picker button ("dd.mm.yyyy" and a calendar mark) and its pop-up:
// year, month and day selectors, arrows for a month and a year either way, a
// grid of days from Monday with weekends in their colour. Returns true when
// the date changed. The pop-up's state lives in the toolkit under `id`.
bool date_picker_button(std::string_view id, CalendarDate& date);

// The status line's text and whether it is the warning: none when the
// fields give no valid time.
struct UnlockStatus {
  std::string text;
  bool passed = false;
};
std::optional<UnlockStatus> unlock_status(const CreateDialog& dialog, const vltx::Instant& now);

// "01:02:05", "1 дн. 00:00:00", "2 г. 0 дн.": the time left from `now` to `target`.
std::string duration_text(const vltx::Instant& target, const vltx::Instant& now);

// ---- Second-factor set-up -------------------------------------------------------------

enum class TotpSetupAction : std::uint8_t { None = 0, Back = 1, Create = 2 };

// The body of the set-up dialog. `link` is the otpauth link of the secret,
// `accepted` the code check of this frame. While `busy` the create button is
// disabled as in the creation dialog.
void draw_totp_setup_dialog(TotpSetupDialog& dialog, std::string_view link, bool accepted, TotpSetupAction& action,
                            bool busy = false, const CreateUiServices& services = default_create_ui_services());

void draw_totp_content(TotpSetupDialog& dialog, std::string_view link, bool accepted,
                       const CreateUiServices& services);
void draw_qr_panel(std::string_view link);
void draw_totp_steps(TotpSetupDialog& dialog, std::string_view link, bool accepted, const CreateUiServices& services);
void draw_step_badge(int number, std::string_view text);
void draw_secret_row(TotpSetupDialog& dialog, std::string_view link, const CreateUiServices& services);
void draw_secret_actions(TotpSetupDialog& dialog, std::string_view link, const CreateUiServices& services);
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

// What "Сохранить в файл…" does after the save dialog: writes the file and
// notes the outcome in the record (shown under the buttons).
void save_secret_to(TotpSetupDialog& dialog, const fs::path& path, std::string_view link);

}  // namespace veltrix::create_ui
