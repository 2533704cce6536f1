// The program's panels, windows and dialogs: the file manager's panels, the
// archive windows and the creation dialogs, with plain stand-ins where
// nothing of its own is drawn yet.
#include <algorithm>
#include <chrono>
#include <string>

#include "imgui.h"
#include "imgui_stdlib.h"
#include "archive_ui/archive_ui.hpp"
#include "base/utf8.hpp"
#include "browser/draw.hpp"
#include "browser/listing.hpp"
#include "create_ui/create_ui.hpp"
#include "archive_ui/entry_actions.hpp"
#include "menus/menus.hpp"
#include "files/folder.hpp"
#include "lang/language.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_frame.hpp"
#include "theme/theme.hpp"

namespace veltrix::shell {

using app::AppState;
using app::ArchiveView;
using app::CreateDialog;
using app::DialogChoice;
using app::EntryPath;
using app::ExtractDialog;
using app::Job;
using app::ListEntry;
using app::Location;
using app::NoticeDialog;
using app::OpenDialog;
using app::SearchWindow;
using app::StatusLine;
using app::TotpSetupChoice;
using app::TotpSetupDialog;
using app::archive_view;

namespace {

// The lock card of the archive in view, from the clock of the services.
void lock_card(const AppState& app, bool& open_requested) {
  const ArchiveView* view = archive_view(app);
  if (view == nullptr) return;
  const vltx::base::Instant now = app.services.utc_now ? app.services.utc_now() : vltx::base::system_now();
  const bool time_has_come = app::lock_state(*view, now).kind != app::LockState::Kind::Locked;
  // The card is told whether a job is running, and a true return only sets the caller's flag and
  // never clears it, so an open request raised elsewhere in the same frame survives.
  if (archive_ui::draw_lock_card(view->header, vltx::base::visible_text(view->path.filename().native()), time_has_come,
                                 theme::current_dark(), app.job.has_value(), now)) {
    open_requested = true;
  }
}

// The status bar's lock badge and job indicator at the row's right end:
// placed by the width they took in the frame before (the row settles in the
// frames that follow any change).
void lock_badge_at_right_end(const Location& location, const std::optional<Job>& job, bool dark) {
  // The width kept under this ID in ImGui's state storage is the one the badge had in the previous
  // frame; the first frame reads 0, so the badge starts at the region's right edge until its width
  // is known.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("##lock-badge-width");
  // Example: a region maximum of 900 and a stored width of 120 give x = 780, so a badge 120 wide
  // ends at the edge.
  const float x = ImGui::GetWindowContentRegionMax().x - storage->GetFloat(key, 0.0f);
  // When the status text already reaches past x, the cursor stays where it is rather than moving
  // back over that text.
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  ImGui::BeginGroup();
  archive_ui::draw_lock_badge(location, job, dark, vltx::base::system_now());
  ImGui::EndGroup();
  // The group's size is stored after drawing, so the next frame can place the badge.
  storage->SetFloat(key, ImGui::GetItemRectSize().x);
}

}  // namespace

Views default_views() {
  Views v;
  // Each view is a lambda that fits a drawing function to the shape the shell calls; the
  // FrameContext argument is ignored in these bindings.
  v.top_panel = [](AppState& app, FrameContext&, menus::MenuChoice& choice) { menus::draw_top_panel(app, choice); };
  v.toolbar_panel = [](const menus::ToolbarState& s, AppState& app, FrameContext&, menus::MenuChoice& choice) {
    menus::draw_toolbar_panel(s, app, choice);
  };
  v.address_panel = [](bool dark, AppState& app, FrameContext&, browser::AddressChoice& choice) {
    browser::draw_address_panel(dark, app, choice);
  };
  v.status_panel = [](bool dark, const Location& location, const std::vector<ListEntry>& listing,
                      const std::set<std::size_t>& selection, const std::optional<StatusLine>& status,
                      const std::optional<Job>& job) {
    // The badge is drawn through a callback that captures location, job and dark by reference, so
    // it is valid only while this lambda's call lasts.
    browser::draw_status_panel(dark, listing, selection, status, std::chrono::steady_clock::now(),
                               [&] { lock_badge_at_right_end(location, job, dark); });
  };
  v.central_panel = [](AppState& app, FrameContext&, browser::CentralChoice& choice) {
    browser::CentralHooks hooks;
    // lock_card already has the hook's signature, so it is assigned as is.
    hooks.draw_lock_card = lock_card;
    hooks.draw_context_menu = [](const AppState&, std::string& command) { menus::draw_context_menu(command); };
    browser::draw_central_panel(app, hooks, choice);
  };
  v.create_dialog = [](CreateDialog& d, bool dark, bool busy, DialogChoice& choice) {
    create_ui::draw_create_dialog(d, dark, choice, busy);
  };
  v.totp_setup_dialog = [](TotpSetupDialog& d, const std::string& link, bool code_ok, bool busy,
                           TotpSetupChoice& choice) {
    create_ui::draw_totp_setup_dialog(d, link, code_ok, choice, busy);
  };
  v.open_dialog = [](const fs::path& archive, OpenDialog& d, bool need_password, bool need_totp,
                     DialogChoice& choice) {
    // The open and extract dialogs hand back their choice as a return value, while the create
    // dialogs fill it through a parameter.
    choice = archive_ui::draw_open_dialog(archive, need_password, need_totp, d);
  };
  v.extract_dialog = [](ExtractDialog& d, DialogChoice& choice) { choice = archive_ui::draw_extract_dialog(d); };
  v.search_window = [](SearchWindow& w, bool& requested, std::optional<EntryPath>& pick) {
    browser::draw_search_window(w, requested, pick);
  };

  v.info_window = archive_ui::draw_info_window;
  v.progress_dialog = [](const Job& job, const std::optional<vltx::archive::Progress>& progress, bool& cancel) {
    // cancel only ever becomes true here and is not reset; job.progress is dereferenced for its
    // note, so any job shown here must carry a progress object.
    if (archive_ui::draw_progress_dialog(job.title, progress, job.progress->note())) cancel = true;
  };
  v.delete_confirm = [](const std::vector<EntryPath>& targets, bool in_archive, DialogChoice& choice) {
    // Only the number of targets reaches the confirmation, not their paths.
    choice = archive_ui::draw_delete_confirm(targets.size(), in_archive);
  };
  v.notice_dialog = [](const std::string& title, const std::string& text) {
    return archive_ui::draw_notice(NoticeDialog{title, text});
  };
  v.wizard = [](FrameContext&, bool& close, std::optional<menus::WizardChoice>& choice) {
    menus::draw_wizard(close, choice);
  };
  // Whether the about window shows the licences: the window's own matter.
  v.about_window = [licences = std::make_shared<bool>(false)](bool& close) {
    menus::draw_about_window(close, *licences);
  };
  v.how_it_works_window = [] { menus::draw_how_it_works_window(); };
  v.go_up = [](AppState& app) { browser::go_up(app); };
  // Plain functions are assigned where their signatures already match the view's.
  v.open_entry = archive_ui::open_entry;
  v.view_selected = archive_ui::view_selected;
  v.show_archive_info = archive_ui::show_archive_info;

  return v;
}

}  // namespace veltrix::shell
