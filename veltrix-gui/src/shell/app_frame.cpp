// The per-frame update, the action dispatcher and the language menu.
#include "shell/app_frame.hpp"

#include <chrono>

#include "base/utf8.hpp"
#include "browser/draw.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "runtime/runtime.hpp"
#include "runtime/secret_text.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace veltrix::shell {

using app::AppState;
using app::ArchiveView;
using app::DeleteConfirm;
using app::DialogChoice;
using app::EntryPath;
using app::InArchiveTarget;
using app::SearchWindow;
using app::TotpSetupChoice;
using app::TotpSetupView;
using app::archive_view;
using app::ask_delete_selected;
using app::automatic_opening;
using app::confirm_delete;
using app::create_dialog_choice;
using app::extract_dialog_choice;
using app::go_to_search_result;
using app::open_dialog_choice;
using app::LanguageChoice;
using app::run_search;
using app::show_opener_failures;
using app::totp_setup_choice;
using app::totp_setup_view;
using app::update_job;
using app::window_title_for;
using app::wipe_text;
using lang::LanguageItem;
using lang::active_language;
using lang::language_characters;
using lang::language_list;
using lang::tr;

namespace {

using namespace std::chrono_literals;

// True while any of the create, second-factor set-up, extract, open, delete or notice dialogs, or
// the wizard, is set. Shortcuts are ignored then. The search, information, about and how-it-works
// windows are not in this list, so shortcuts still act while only those are shown.
bool blocking_dialog_open(const AppState& app) {
  return app.create_dialog || app.totp_setup || app.extract_dialog || app.open_dialog || app.delete_confirm ||
         app.notice || app.wizard_open;
}

// A modal with the dispatcher's frame around a hook's content.
template <class Body>
bool modal(FrameContext& ctx, const char* id, runtime::ModalOptions options, Body body) {
  // begin_modal reports a dismissal through this flag. The body runs between begin_modal and
  // end_modal with no check in between, and end_modal is always reached, so each call keeps the
  // pair matched.
  bool dismissed = false;
  ctx.modals.begin_modal(id, options, &dismissed);
  body();
  ctx.modals.end_modal();
  return dismissed;
}

// Dismissable by default. The progress dialog and the second-factor set-up pass false, so only
// their own buttons end them.
runtime::ModalOptions width(float w, bool dismissable = true) {
  runtime::ModalOptions o;
  o.content_width = w;
  o.dismissable = dismissable;
  return o;
}

// A dialog that holds an error is one shown again for the user to mend what
// failed (a creation, a password): it comes back where it stood.
runtime::ModalOptions again(runtime::ModalOptions o, const std::optional<std::string>& error) {
  // keep_place is true only while an error is held; a dialog with no error uses the default
  // placement.
  o.keep_place = error.has_value();
  return o;
}

// Top panels are opened in the order menu, toolbar, address; then the status bar at the bottom;
// then the central panel. Each begin is closed by end_panel even when its view hook is empty,
// which leaves that panel blank. Choices are only collected while drawing and are applied after
// the last panel.
void panels(AppState& app, FrameContext& ctx, const Views& views) {
  const theme::Palette& p = theme::current_palette();
  const bool dark = theme::current_dark();

  // Filled by both the menu bar and the toolbar, then applied once by menus::carry_out.
  menus::MenuChoice menu;
  ctx.panels.begin_top("##menu-panel", runtime::panel_style::menu_bar(p));
  if (views.top_panel) views.top_panel(app, ctx, menu);
  ctx.panels.end_panel();

  ctx.panels.begin_top("##toolbar-panel", runtime::panel_style::toolbar());
  if (views.toolbar_panel) views.toolbar_panel(menus::toolbar_state(app, dark), app, ctx, menu);
  ctx.panels.end_panel();

  browser::AddressChoice address;
  ctx.panels.begin_top("##address-panel", runtime::panel_style::address_bar(p));
  if (views.address_panel) views.address_panel(dark, app, ctx, address);
  ctx.panels.end_panel();

  ctx.panels.begin_bottom("##status-panel", runtime::panel_style::status_bar(p));
  // The status bar gets only the pieces of the state it shows, not the whole AppState.
  if (views.status_panel) views.status_panel(dark, app.location, app.listing, app.selection, app.status, app.job);
  ctx.panels.end_panel();

  browser::CentralChoice central;
  ctx.panels.begin_central("##central-panel", runtime::panel_style::central(p));
  if (views.central_panel) views.central_panel(app, ctx, central);
  ctx.panels.end_panel();

  // What the panels reported, once all of them are drawn: the table's rows
  // first, while they are still the rows it was drawn from.
  browser::carry_out(app, central, {views.open_entry, views.view_selected, views.show_archive_info});
  // The address choice is applied after the table's and before the menu's. When several are
  // reported in one frame, the menu's runs last.
  browser::carry_out(app, address);
  menus::carry_out(app, menu);
}

// A window with a title bar whose close button empties its slot.
template <class Body>
bool titled_window(const std::string& title, const char* fixed, ImVec2 default_size, ImGuiWindowFlags flags, Body body) {
  // Starts true; Begin sets it false when the title bar's close button is pressed. The size
  // applies only the first time the window appears, so later user resizing is kept. The body runs
  // only when Begin returns true, while End is always called, as the toolkit requires.
  bool open = true;
  ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
  if (ImGui::Begin(runtime::window_name(title, fixed).c_str(), &open, flags)) body();
  ImGui::End();
  return open;
}

}  // namespace

// Appends the UTF-8 encoding of each character from language_characters, in order, into one
// string.
std::string language_glyph_text() {
  std::string out;
  for (char32_t c : language_characters()) vltx::base::append_utf8(out, c);
  return out;
}

// Nothing acts while a widget holds the keyboard, a blocking dialog is open or a non-silent job
// runs. Enter opens only when exactly one entry is selected. Ctrl+A selects every listing index:
// three entries give {0, 1, 2}. Ctrl+F creates the search window if absent and always asks it to
// focus its query.
void act_on_shortcuts(AppState& app, const runtime::ShortcutKeys& keys, bool widget_has_keyboard, const Views& views) {
  if (widget_has_keyboard || blocking_dialog_open(app) || (app.job && !app.job->silent)) return;
  if (keys.enter && app.selection.size() == 1 && views.open_entry) views.open_entry(app, *app.selection.begin());
  if (keys.backspace && views.go_up) views.go_up(app);
  if (keys.delete_) ask_delete_selected(app);
  if (keys.ctrl_a) {
    app.selection.clear();
    for (std::size_t i = 0; i < app.listing.size(); ++i) app.selection.insert(i);
  }
  if (keys.ctrl_f) {
    if (!app.search_window) app.search_window = SearchWindow{};
    app.search_window->focus_query = true;
  }
}

// The blocks run in a fixed order every frame, and each dialog is drawn after the one before it.
// Each dialog's choice starts Undecided. A dismissal is turned into Cancel, and the matching
// *_choice function is called every frame, undecided frames included.
void dispatch_actions(AppState& app, FrameContext& ctx, const Views& views) {
  const bool dark = theme::current_dark();

  // 1. Creation.
  if (app.create_dialog) {
    DialogChoice choice = DialogChoice::Undecided;
    const bool dismissed =
        modal(ctx, modal_id::create, again(width(runtime::modal_width::create), app.create_dialog->error), [&] {
      if (views.create_dialog) views.create_dialog(*app.create_dialog, dark, app.job.has_value(), choice);
    });
    create_dialog_choice(app, dismissed ? DialogChoice::Cancel : choice);
  }

  // 2. Extraction.
  if (app.extract_dialog) {
    DialogChoice choice = DialogChoice::Undecided;
    const bool dismissed = modal(ctx, modal_id::extract, width(runtime::modal_width::extract), [&] {
      if (views.extract_dialog) views.extract_dialog(*app.extract_dialog, choice);
    });
    extract_dialog_choice(app, dismissed ? DialogChoice::Cancel : choice);
  }

  // 3. Open dialog.
  if (app.open_dialog) {
    // Without an archive view the open dialog has nothing to open: it is dropped without being
    // drawn.
    const ArchiveView* view = archive_view(app);
    if (view == nullptr) {
      app.open_dialog.reset();
    } else {
      DialogChoice choice = DialogChoice::Undecided;
      // Whether to ask for a password and a code is read from the archive's header.
      const bool need_password = view->header.password.has_value(), need_totp = view->header.totp;
      const bool dismissed =
          modal(ctx, modal_id::open, again(width(runtime::modal_width::open), app.open_dialog->error), [&] {
        if (views.open_dialog) views.open_dialog(view->path, *app.open_dialog, need_password, need_totp, choice);
      });
      open_dialog_choice(app, dismissed ? DialogChoice::Cancel : choice);
    }
  }

  // 4. Second-factor set-up: only its buttons end it.
  if (app.totp_setup) {
    // The link carries the secret: wiped once drawn.
    TotpSetupView shown = totp_setup_view(*app.totp_setup, app.services.utc_now);
    TotpSetupChoice choice = TotpSetupChoice::Undecided;
    // Not dismissable, so its return value is ignored.
    modal(ctx, modal_id::totp_setup, again(width(runtime::modal_width::totp_setup, false), app.totp_setup->error), [&] {
      if (views.totp_setup_dialog) {
        views.totp_setup_dialog(*app.totp_setup, shown.link, shown.code_ok, app.job.has_value(), choice);
      }
    });
    // Wiped after the modal, whatever was chosen, so the link lives only for this frame's drawing.
    wipe_text(shown.link);
    totp_setup_choice(app, choice);
  }

  // 5. File search.
  if (app.search_window) {
    bool requested = false;
    std::optional<EntryPath> pick;
    // The title is translated, while the fixed "search-window" identity keeps it one window across
    // languages. A closed window is dropped, and a search request or a picked result is acted on
    // only while it stays open.
    const bool open = titled_window(tr("Поиск файлов"), "search-window", browser::search_window_size(), 0, [&] {
      if (views.search_window) views.search_window(*app.search_window, requested, pick);
    });
    if (!open) {
      app.search_window.reset();
    } else {
      if (requested) run_search(app);
      if (pick) go_to_search_result(app, *pick);
    }
  }

  // 6. Archive information.
  if (app.info_window && views.info_window && !views.info_window(*app.info_window)) app.info_window.reset();

  // 7. Progress: after 150 ms of a job that is not silent.
  if (app.job && !app.job->silent && app.services.monotonic_now() - app.job->started >= 150ms) {
    // Taken once before drawing, so the whole dialog shows one snapshot.
    const std::optional<vltx::archive::Progress> latest = app.job->progress->snapshot();
    bool cancel = false;
    modal(ctx, modal_id::progress, width(runtime::modal_width::progress, false), [&] {
      if (views.progress_dialog) views.progress_dialog(*app.job, latest, cancel);
    });
    // Sets the job's shared cancel flag; the dialog itself stops nothing.
    if (cancel) app.job->cancel->store(true);
  }

  // 8. Delete confirmation.
  if (app.delete_confirm) {
    DialogChoice choice = DialogChoice::Undecided;
    bool in_archive = false;
    for (const EntryPath& e : app.delete_confirm->entries) {
      if (std::holds_alternative<InArchiveTarget>(e)) in_archive = true;
    }
    const std::vector<EntryPath> entries = app.delete_confirm->entries;
    const bool dismissed = modal(ctx, modal_id::delete_confirm, width(runtime::modal_width::delete_confirm), [&] {
      if (views.delete_confirm) views.delete_confirm(entries, in_archive, choice);
    });
    if (dismissed) choice = DialogChoice::Cancel;
    // An undecided confirmation stays for the next frame. Any decision moves the entries out and
    // clears the confirmation before confirm_delete runs, and Cancel just drops them.
    if (choice != DialogChoice::Undecided) {
      DeleteConfirm taken = std::move(*app.delete_confirm);
      app.delete_confirm.reset();
      if (choice == DialogChoice::Confirm) confirm_delete(app, std::move(taken.entries));
    }
  }

  // 9. Notice.
  if (app.notice) {
    const std::string title = app.notice->title, text = app.notice->text;
    // The notice's width may range from notice_min up to notice_max, to fit its text.
    runtime::ModalOptions o = width(runtime::modal_width::notice_min);
    o.max_content_width = runtime::modal_width::notice_max;
    bool ok = false;
    const bool dismissed = modal(ctx, modal_id::notice, o, [&] {
      if (views.notice_dialog) ok = views.notice_dialog(title, text);
    });
    if (ok || dismissed) {
      // Read before notice_dismissed, which handles the notice in app state, so the window can
      // still be closed afterwards.
      const bool closes = app.notice->closes_window;
      app::notice_dismissed(app);
      if (closes && app.services.close_window) app.services.close_window();
    }
  }

  // 10. Wizard.
  if (app.wizard_open) {
    // Closing and a choice can come in the same frame: the wizard is closed and the choice is
    // still run.
    bool close = false;
    std::optional<menus::WizardChoice> choice;
    const bool dismissed = modal(ctx, modal_id::wizard, width(runtime::modal_width::wizard), [&] {
      if (views.wizard) views.wizard(ctx, close, choice);
    });
    if (close || dismissed) app.wizard_open = false;
    if (choice) menus::run_wizard_choice(app, *choice);
  }

  // 11. About: framed with the window style but no inner margin.
  if (app.about_open) {
    bool close = false;
    // Pushed before Begin so the window takes no inner margin, and popped after End. With a null
    // open flag there is no close button: only the view's close ends it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    // Anchored at the centre every frame: it follows the window and cannot be dragged.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    if (ImGui::Begin(runtime::window_name(tr("О программе"), "about-window").c_str(), nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize)) {
      if (views.about_window) views.about_window(close);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    if (close) app.about_open = false;
  }

  // 12. How it works.
  if (app.how_it_works_open) {
    // Width 520 on first use. A height of 0 lets the toolkit fit the height to the content.
    app.how_it_works_open = titled_window(tr("Как работает Veltrix"), "how-it-works", {520, 0}, ImGuiWindowFlags_NoCollapse, [&] {
      if (views.how_it_works_window) views.how_it_works_window();
    });
  }
}

// Jobs and automatic opening update the state before anything is drawn. dispatch_actions runs
// after panels, so a dialog opened by a panel's choice is drawn in the same frame.
void run_frame(AppState& app, FrameContext& ctx, const Views& views, ScreenshotMode* screenshot) {
  // 1-2. At most one job result, then the automatic opening.
  if (app.job) update_job(app);
  show_opener_failures(app);
  automatic_opening(app);

  // 3. The title, sent only when it changed.
  const std::string title = window_title_for(app.location);
  // app.window_title keeps the last computed title and is reassigned only when the location's
  // title differs.
  if (title != app.window_title) app.window_title = title;
  ctx.set_title(app.window_title);

  // 4. Shortcuts.
  act_on_shortcuts(app, runtime::read_shortcut_keys(ctx.keys), !runtime::no_widget_has_keyboard(), views);

  // 5-6. Panels, then the windows and dialogs.
  panels(app, ctx, views);
  dispatch_actions(app, ctx, views);

  // 7. Screenshot mode.
  if (screenshot != nullptr) screenshot->step(ctx);

  // 8. What the toolkit kept of a secret field no longer edited is wiped.
  runtime::wipe_left_secret_text();

  // 9. Things that change with time ask for the next frame: a running job's
  // progress four times a second; a countdown on screen (the lock card of an
  // archive not opened, the second-factor set-up's code) at the turn of the
  // next second; nothing else (an opened archive is as still as a folder).
  if (app.job) {
    // A running job is redrawn every 250 ms, whatever else is on screen.
    ctx.repaint.request_after(250ms);
  } else if (const ArchiveView* view = archive_view(app); (view != nullptr && !view->opened()) || app.totp_setup) {
    // The wait lands just past the next whole second. With nanos at 300000000 it is 1 s − 300 ms +
    // 5 ms = 705 ms.
    const auto into_second = std::chrono::nanoseconds(app.services.utc_now().nanos);
    ctx.repaint.request_after(1s - into_second + 5ms);
  }
}

// Each language is a Selectable with a hidden label, "##lang-" plus its code. The label is drawn
// by hand at the row's start so a tick can follow it. Labels are noted to the font registry so
// their scripts' glyphs can be baked. Clicking the active language changes nothing. The three
// actions below only set flags in the choice.
void draw_language_menu(LanguageChoice& choice) {
  const std::string active = active_language();
  const std::vector<LanguageItem> items = language_list();
  // The tick colour differs between dark and light themes.
  const theme::Rgba mark = theme::current_dark() ? theme::Rgba{93, 156, 230, 255} : theme::Rgba{47, 111, 184, 255};
  for (const LanguageItem& item : items) {
    const bool is_active = item.code == active;
    theme::font_registry().note_text(item.label);
    const std::string id = "##lang-" + item.code;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable(id.c_str(), is_active, 0, {0, ImGui::GetTextLineHeight()});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(start, ImGui::GetColorU32(ImGuiCol_Text), item.label.data(), item.label.data() + item.label.size());
    if (is_active) {
      const float x = start.x + ImGui::CalcTextSize(item.label.data(), item.label.data() + item.label.size()).x + 6;
      const char* tick = "\xE2\x9C\x94";
      dl->AddText({x, start.y}, theme::to_imgui_u32(mark), tick, tick + 3);
    }
    if (clicked && !is_active) choice.code = item.code;
  }
  ImGui::Separator();
  // window_name gives each item a fixed identity, so a change of language keeps its ID.
  if (ImGui::Selectable(runtime::window_name(tr("Открыть папку языков"), "lang-folder").c_str())) {
    choice.open_folder = true;
  }
  if (ImGui::Selectable(runtime::window_name(tr("Создать шаблон перевода…"), "lang-template").c_str())) {
    choice.save_template = true;
  }
  if (ImGui::Selectable(runtime::window_name(tr("Перезагрузить языки"), "lang-reload").c_str())) {
    choice.reload = true;
  }
}

}  // namespace veltrix::shell
