// The main window's command surfaces: the menu bar with its six menus, the
// toolbar with its enabled rules and product mark, the row context menu, the
// about and how-it-works windows and the wizard.
//
// Contract:
// - UI thread only. The draw functions run inside a frame; the commands and
//   the enabled rules need none, so tests drive them without a window.
// - The menus never disable an entry: every refusal comes from the operation
//   an entry calls. The toolbar greys out what cannot act now.
// - `carry_out`, `run_command` and `run_wizard_choice` are the dispatcher of
//   these surfaces: they ask the native dialogs and the window's services of
//   the app's one bundle (`AppState::services`) and do the file work; the
//   drawing only reports what was chosen (`MenuChoice`, `WizardChoice`).
// - Every text passes through `tr` when drawn and is never a widget label or
//   a format string.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icons/icons.hpp"
#include "imgui.h"
#include "app/state.hpp"
#include "theme/colour.hpp"

namespace veltrix::menus {

// ---- Commands ---------------------------------------------------------------------------

// Everything a menu entry, toolbar button or wizard card can start.
enum class Command : std::uint8_t {
  OpenArchive,       // native open dialog, then the archive shown
  CreateArchive,     // add_files_job
  GoToFolder,        // native folder dialog, then the folder shown
  SelectAll,         // every row selected, the anchor kept
  Exit,              // the window closes
  AddFiles,          // add_files_job
  Extract,           // start_extract
  Test,              // test_archive_job
  View,              // view_selected
  Delete,            // ask_delete_selected
  FindFiles,         // a new, empty search window
  ArchiveInfo,       // show_archive_info
  Wizard,            // wizard_open
  DrandCheck,        // drand_check_job titled tr("Связь с drand")
  AddCurrentFolder,  // add_current_folder
  HowItWorks,        // how_it_works_open
  About,             // about_open
};

// Carries out one command at once.
void run_command(app::AppState& app, Command command);
// The native dialogs the commands and the wizard ask: one ".vltx" file (no
// title, the filter tr("Архивы Veltrix")), and a folder titled `title`
// (empty: none). Nothing chosen without the service.
desktop::DialogPick ask_archive_file(app::AppState& app);
desktop::DialogPick ask_folder(app::AppState& app, const std::string& title);

// What the user chose in the menu bar or the toolbar in one frame. The
// surfaces only fill it while drawn (they read and write nothing on disk);
// the frame's dispatcher calls `carry_out` once every panel is drawn.
struct MenuChoice {
  std::optional<Command> command;
  std::optional<std::filesystem::path> open_favourite;
  std::optional<std::size_t> remove_favourite;
  std::optional<bool> dark;  // the theme switched to dark or light
  app::LanguageChoice language;
};
// In this order: the theme (applied and saved), the language submenu, a
// favourite removed or opened, the command.
void carry_out(app::AppState& app, const MenuChoice& choice);

// ---- Menu bar ------------------------------------------------------------------------------

// The body of the top panel: the menu bar with its six menus. `open_menu`
// (a menu's source title) opens that menu in this frame, as a click on its
// title would: the pictures of the open menus use it.
void draw_top_panel(app::AppState& app, MenuChoice& choice, const char* open_menu = nullptr);
// The six menu titles and their bodies, inside a menu bar.
void draw_menus(app::AppState& app, MenuChoice& choice, const char* open_menu = nullptr);
void draw_file_menu(MenuChoice& choice);
void draw_commands_menu(MenuChoice& choice);
void draw_tools_menu(MenuChoice& choice);
void draw_favorites_menu(const app::AppState& app, MenuChoice& choice);
void draw_settings_menu(const app::AppState& app, MenuChoice& choice);
void draw_help_menu(bool& about_open, bool& how_it_works_open);

// An entry of a menu: its source text (the shortcut hint after a tab) and
// its command. The menus draw these tables in order.
struct MenuEntry {
  const char* text;  // nullptr: a separator
  Command command;
};
const std::vector<MenuEntry>& file_menu_entries();
const std::vector<MenuEntry>& commands_menu_entries();
const std::vector<MenuEntry>& tools_menu_entries();
const std::vector<MenuEntry>& help_menu_entries();

// ---- Toolbar ---------------------------------------------------------------------------------

struct ToolbarState {
  bool job_running = false;
  bool in_archive = false;
  bool archive_open = false;      // in_archive and opened
  // While the archive shown is still locked by the clock: when its time
  // comes, as the lock card shows it. Nothing can be extracted before.
  std::optional<std::string> locked_until;
  bool archive_selected = false;  // a selected ".vltx" file (any letter case)
  bool rows_selected = false;
  theme::Rgba gradient_top;
  theme::Rgba gradient_bottom;
  bool dark = false;
};

// The eight buttons, left to right.
enum class ToolbarButton : std::uint8_t { Add, Extract, Test, View, Delete, Find, Wizard, Info };
inline constexpr std::size_t kToolbarButtons = 8;

struct ToolbarButtonDef {
  icons::IconKind icon;
  const char* label;
  const char* tip;
  Command command;
};
const std::array<ToolbarButtonDef, kToolbarButtons>& toolbar_buttons();
// The tooltip key of `button` in state `s` (the button's own, but "Добавить"
// inside an archive speaks of adding to it).
const char* toolbar_tip(const ToolbarButtonDef& button, const ToolbarState& s);
// The tooltip shown, translated: toolbar_tip's text, but a button disabled
// for a reason the user cannot see says why ("Извлечь…" on a locked archive).
std::string toolbar_tip_text(const ToolbarButtonDef& button, const ToolbarState& s, bool enabled);

// Which buttons act now, in button order.
std::array<bool, kToolbarButtons> toolbar_enabled(const ToolbarState& s);

// The inputs of the toolbar for this frame, from the state.
ToolbarState toolbar_state(const app::AppState& app, bool dark);

// The toolbar panel's body: gradient, bottom line, buttons, divider, mark.
void draw_toolbar_panel(const ToolbarState& s, app::AppState& app, MenuChoice& choice);
// The row: buttons 1-5, divider, buttons 6-8, product mark. True while a
// highlight is still fading.
bool draw_toolbar(const ToolbarState& s, MenuChoice& choice);
// One 72 x 64 button; true when it was clicked while enabled.
bool toolbar_button(icons::IconKind icon, std::string_view label, bool enabled, std::string_view tip);

// The highlight colours of a button at strength t (0..1): fill and stroke.
struct Highlight {
  theme::Rgba fill;
  theme::Rgba stroke;
};
Highlight toolbar_highlight(float t, bool pressed, bool dark);

// ---- Row context menu -------------------------------------------------------------------

struct ContextEntry {
  const char* label;
  const char* command;  // "open", "view", "extract", "add", "delete", "info"
};
const std::array<ContextEntry, 6>& context_entries();
// The six entries; a clicked one writes its command id into `command`.
void draw_context_menu(std::string& command);

// ---- About and how it works ----------------------------------------------------------

inline constexpr const char* kProgramVersion = "0.1.0";

// The about window's contents; `close` is set by "OK". "Лицензии…" turns
// `licences` over, which shows the third-party notices in a scrolled
// field above the buttons.
void draw_about_window(bool& close, bool& licences);
// The third-party notices (THIRD-PARTY-NOTICES.txt, also installed beside
// the programs), as built in.
std::string_view third_party_notices();
// `text` with the line breaks inside a paragraph of prose made blanks, for a
// field that wraps lines itself: a line is joined to the one before unless
// either is empty or indented, the one before is a rule of "-", or it starts
// a list item ("1.", "-", "(").
std::string reflow_for_wrapping(std::string_view text);
// The how-it-works window's contents.
void draw_how_it_works_window();
// A rectangle filled top to bottom from `top` to `bottom` (premultiplied).
void fill_vertical_gradient(ImDrawList* list, ImVec2 min, ImVec2 max, theme::Rgba top, theme::Rgba bottom);
// The points of one ripple of the about banner that lie inside the banner
// (edges included), in angle order.
std::vector<ImVec2> ripple_points(ImVec2 centre, float radius, ImVec2 banner_min, ImVec2 banner_max);

// ---- Wizard ------------------------------------------------------------------------------------

enum class WizardChoice : std::uint8_t { LockFiles, LockFolder, OpenArchive };

// The wizard's body; `close` is set by any card or "Отмена", `choice` by a card.
void draw_wizard(bool& close, std::optional<WizardChoice>& choice);
// One card; true when clicked.
bool draw_wizard_card(icons::IconKind icon, std::string_view title, std::string_view subtitle);
// What a card does after the wizard has closed: its native dialog, then
// the creation dialog or the archive with its extraction to follow.
void run_wizard_choice(app::AppState& app, WizardChoice choice);

}  // namespace veltrix::menus
