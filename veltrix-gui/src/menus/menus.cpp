// The commands, the menu bar and the row context menu.
#include "menus/menus.hpp"

#include <optional>
#include <string>

#include "archive_ui/entry_actions.hpp"
#include "browser/draw.hpp"
#include "browser/listing.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "runtime/runtime.hpp"
#include "theme/theme.hpp"

namespace veltrix::menus {

namespace fs = std::filesystem;

using app::AppState;
using app::SearchWindow;
using app::add_files_job;
using app::ask_delete_selected;
using app::cancelled_pick;
using app::drand_check_job;
using app::open_archive_file;
using app::save_settings;
using app::start_extract;
using app::test_archive_job;
using lang::tr;

// Asks for one archive through the open-file service, with an empty title and a filter on the
// "vltx" extension named by the translated archive label. With no service set it returns a default
// pick, which the test fixture treats as cancelled.
desktop::DialogPick ask_archive_file(AppState& app) {
  if (!app.services.open_file_dialog) return {};
  return app.services.open_file_dialog("", desktop::FileFilter{tr("Архивы Veltrix"), "vltx"});
}

// Asks for a folder through the folder-picker service, with the given title and no starting place.
// A missing service gives a default pick, as in ask_archive_file.
desktop::DialogPick ask_folder(AppState& app, const std::string& title) {
  if (!app.services.pick_folder_dialog) return {};
  return app.services.pick_folder_dialog(title, std::nullopt);
}

// Maps each command to its handler. Dialog commands check cancelled_pick before acting. The others
// start work in app, browser or archive_ui, or only raise a window flag that is drawn on a later
// frame.
void run_command(AppState& app, Command command) {
  switch (command) {
    case Command::OpenArchive:
      // The first picked path is read only when cancelled_pick lets the pick through, so a usable
      // pick is taken to hold at least one path. The tests expect an empty pick, or one carrying a
      // dialog problem, to open nothing.
      if (const desktop::DialogPick pick = ask_archive_file(app); !cancelled_pick(app, pick)) {
        open_archive_file(app, pick.paths.front());
      }
      break;
    case Command::GoToFolder:
      if (const desktop::DialogPick pick = ask_folder(app, ""); !cancelled_pick(app, pick)) {
        browser::open_folder(app, pick.paths.front());
      }
      break;
    case Command::SelectAll:
      browser::select_all(app);
      break;
    case Command::Exit:
      // Without a close service, Exit does nothing.
      if (app.services.close_window) app.services.close_window();
      break;
    // Both commands run the same job. The tests expect it to open the creation dialog for the
    // selection, or first ask which files to pack when nothing is selected.
    case Command::CreateArchive:
    case Command::AddFiles:
      add_files_job(app);
      break;
    case Command::Extract:
      start_extract(app);
      break;
    case Command::Test:
      test_archive_job(app);
      break;
    case Command::View:
      archive_ui::view_selected(app);
      break;
    case Command::Delete:
      ask_delete_selected(app);
      break;
    case Command::FindFiles:
      // A fresh window replaces any earlier one, so an old query and its results are dropped.
      app.search_window = SearchWindow{};
      break;
    case Command::ArchiveInfo:
      archive_ui::show_archive_info(app);
      break;
    case Command::Wizard:
      app.wizard_open = true;
      break;
    case Command::DrandCheck:
      drand_check_job(app, tr("Связь с drand"), false);
      break;
    case Command::AddCurrentFolder:
      browser::add_current_folder(app);
      break;
    case Command::HowItWorks:
      app.how_it_works_open = true;
      break;
    case Command::About:
      app.about_open = true;
      break;
  }
}

// ---- Menu bar ----------------------------------------------------------------------------------

const std::vector<MenuEntry>& file_menu_entries() {
  // An entry with a null text draws a separator. Its command only fills the field, because
  // draw_entries never returns it. The tab in the select-all text divides the label from its
  // shortcut hint.
  static const std::vector<MenuEntry> entries{
      {"Открыть архив…", Command::OpenArchive},
      {"Создать архив…", Command::CreateArchive},
      {"Перейти в папку…", Command::GoToFolder},
      {nullptr, Command::SelectAll},
      {"Выделить всё\tCtrl+A", Command::SelectAll},
      {nullptr, Command::Exit},
      {"Выход", Command::Exit},
  };
  // Returns the function-local static, built once on the first call. The English-text test walks
  // these same tables, so every non-null text here needs a translation.
  return entries;
}

// The commands menu has no separators; the Delete and Find entries carry their Del and Ctrl+F
// hints after a tab.
const std::vector<MenuEntry>& commands_menu_entries() {
  static const std::vector<MenuEntry> entries{
      {"Добавить файлы в архив", Command::AddFiles},
      {"Извлечь в указанную папку", Command::Extract},
      {"Проверить архив", Command::Test},
      {"Просмотреть файл", Command::View},
      {"Удалить\tDel", Command::Delete},
      {"Найти файлы\tCtrl+F", Command::FindFiles},
      {"Информация об архиве", Command::ArchiveInfo},
  };
  return entries;
}

const std::vector<MenuEntry>& tools_menu_entries() {
  static const std::vector<MenuEntry> entries{
      {"Мастер", Command::Wizard},
      {"Проверить связь с drand", Command::DrandCheck},
  };
  return entries;
}

const std::vector<MenuEntry>& help_menu_entries() {
  static const std::vector<MenuEntry> entries{
      {"Как работает Veltrix", Command::HowItWorks},
      {"О программе", Command::About},
  };
  return entries;
}

namespace {

// One entry drawn from its source text: the part before the tab is the
// label, the part after it the shortcut hint in the menu's hint column.
// The entry's identity is its source text, so it keeps its place whatever
// the language. True when clicked.
bool menu_item(const char* source) {
  // The translated text still holds the tab, so the hint is split off after translation. For
  // "Выделить всё\tCtrl+A" in English, the label becomes "Select all" and the hint "Ctrl+A".
  const std::string shown = tr(source);
  const std::size_t tab = shown.find('\t');
  const std::string label = shown.substr(0, tab);
  // With no tab, find gives npos, so substr(0, npos) keeps the whole text as the label and the
  // hint stays empty.
  const std::string hint = tab == std::string::npos ? std::string() : shown.substr(tab + 1);
  // The whole shown text, hint included, goes to the font registry before the item is drawn.
  theme::font_registry().note_text(shown);
  // An empty hint is passed as nullptr, so ImGui draws nothing in the shortcut column for that
  // item.
  return ImGui::MenuItem(runtime::window_name(label, source).c_str(), hint.empty() ? nullptr : hint.c_str());
}

// The entries of a table; the clicked one's command, if any.
std::optional<Command> draw_entries(const std::vector<MenuEntry>& entries) {
  // If more than one entry reports a click in one frame, the last one wins.
  std::optional<Command> chosen;
  for (const MenuEntry& e : entries) {
    if (e.text == nullptr) {
      ImGui::Separator();
    } else if (menu_item(e.text)) {
      chosen = e.command;
    }
  }
  return chosen;
}

// A menu title and its body; `fixed` gives its identity.
template <class Body>
void menu(const char* source, Body body, const char* open_menu = nullptr) {
  // The title is translated and given to the font registry, like a menu item, and its label also
  // carries the untranslated source.
  const std::string title = tr(source);
  theme::font_registry().note_text(title);
  const std::string label = runtime::window_name(title, source);
  // open_menu is compared with the untranslated source, so a caller forces a menu open by naming
  // it as it is written here. The popup is opened before BeginMenu looks for it in the same frame.
  if (open_menu != nullptr && std::string_view(open_menu) == source) ImGui::OpenPopup(label.c_str());
  // The margin object lives until the function returns, so it spans BeginMenu, the body and
  // EndMenu.
  theme::MenuMargin margin;
  if (ImGui::BeginMenu(label.c_str())) {
    body();
    ImGui::EndMenu();
  }
}

}  // namespace

void carry_out(AppState& app, const MenuChoice& choice) {
  // The theme is applied and settings are saved only when the choice carries a dark value.
  if (choice.dark) {
    app.dark = *choice.dark;
    theme::apply_theme(app.dark);
    save_settings(app);
  }
  // The language part is handed to app::carry_out for every choice, whether or not a language was
  // picked.
  app::carry_out(app, choice.language);
  // A removal is carried out before an opening, and the command runs last, after the theme, the
  // language and the favourites are settled.
  if (choice.remove_favourite) browser::remove_favorite(app, *choice.remove_favourite);
  if (choice.open_favourite) browser::open_folder(app, *choice.open_favourite);
  if (choice.command) run_command(app, *choice.command);
}

void draw_file_menu(MenuChoice& choice) {
  // A clicked command overwrites choice.command; a frame with no click leaves any earlier value in
  // place.
  if (auto c = draw_entries(file_menu_entries())) choice.command = c;
}

void draw_commands_menu(MenuChoice& choice) {
  if (auto c = draw_entries(commands_menu_entries())) choice.command = c;
}

void draw_tools_menu(MenuChoice& choice) {
  if (auto c = draw_entries(tools_menu_entries())) choice.command = c;
}

void draw_favorites_menu(const AppState& app, MenuChoice& choice) {
  if (menu_item("Добавить текущую папку")) choice.command = Command::AddCurrentFolder;
  // With no favourites the menu ends after the add entry, so no separator is left dangling.
  if (app.favorites.empty()) return;
  ImGui::Separator();
  for (std::size_t i = 0; i < app.favorites.size(); ++i) {
    // Each row gets its index and writes into open_favourite or remove_favourite when one of its
    // buttons is clicked.
    browser::draw_favorite_items(app.favorites[i], choice.open_favourite, choice.remove_favourite, i);
  }
  // The row's buttons are plain buttons: either click closes the menu here.
  if (choice.remove_favourite || choice.open_favourite) ImGui::CloseCurrentPopup();
}

void draw_settings_menu(const AppState& app, MenuChoice& choice) {
  const std::string dark_label = tr("Тёмная тема");
  theme::font_registry().note_text(dark_label);
  // The checkbox edits a local copy. app.dark changes only when carry_out applies choice.dark, so
  // drawing never alters AppState.
  bool dark = app.dark;
  // The fixed "dark-theme" source keeps the checkbox's identity when its label changes language.
  if (ImGui::Checkbox(runtime::window_name(dark_label, "dark-theme").c_str(), &dark)) choice.dark = dark;
  menu("Язык", [&] {
    // Without a language_menu service, the language submenu opens empty.
    if (app.services.language_menu) app.services.language_menu(choice.language);
  });
}

void draw_help_menu(bool& about_open, bool& how_it_works_open) {
  // Help entries set their window flags directly instead of going through choice.command. An empty
  // optional compares unequal to every command, so a frame without a click changes neither flag.
  const std::optional<Command> c = draw_entries(help_menu_entries());
  if (c == Command::HowItWorks) how_it_works_open = true;
  if (c == Command::About) about_open = true;
}

void draw_top_panel(AppState& app, MenuChoice& choice, const char* open_menu) {
  // The panel is a plain window; the bar lives in a child window of the
  // panel's width that is nothing but a menu bar, one widget height high,
  // starting at the panel's own margin.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  // Zero horizontal item spacing puts the menu titles side by side; the vertical spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, ImGui::GetStyle().ItemSpacing.y});
  // Both backgrounds are fully transparent, so the panel shows through the bar.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4{0, 0, 0, 0});
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, ImVec4{0, 0, 0, 0});
  // The child is as wide as the remaining region and one frame height tall. Its flags give it a
  // menu bar and no scrolling.
  const bool visible = ImGui::BeginChild("##menu-bar", {ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeight()},
                                         false,
                                         ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  // The two colours and two style variables are popped right after BeginChild, so they shape only
  // the child window and not the menus opened inside it.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  // The bar is drawn only when the child is visible and BeginMenuBar succeeds.
  if (visible && ImGui::BeginMenuBar()) {
    draw_menus(app, choice, open_menu);
    ImGui::EndMenuBar();
  }
  // EndChild runs whether or not BeginChild returned true, as ImGui requires.
  ImGui::EndChild();
}

void draw_menus(AppState& app, MenuChoice& choice, const char* open_menu) {
  // The six menus run left to right in this order. Each gets open_menu, and only the one whose
  // source text equals it is forced open.
  menu("Файл", [&] { draw_file_menu(choice); }, open_menu);
  menu("Команды", [&] { draw_commands_menu(choice); }, open_menu);
  menu("Инструменты", [&] { draw_tools_menu(choice); }, open_menu);
  menu("Избранное", [&] { draw_favorites_menu(app, choice); }, open_menu);
  menu("Параметры", [&] { draw_settings_menu(app, choice); }, open_menu);
  menu("Справка", [&] { draw_help_menu(app.about_open, app.how_it_works_open); }, open_menu);
}

// ---- Row context menu -----------------------------------------------------------------------

const std::array<ContextEntry, 6>& context_entries() {
  // Each entry pairs a translatable label with a fixed command word, which draw_context_menu hands
  // back unchanged in any language.
  static const std::array<ContextEntry, 6> entries{{
      {"Открыть", "open"},
      {"Просмотр", "view"},
      {"Извлечь…", "extract"},
      {"Добавить в архив…", "add"},
      {"Удалить", "delete"},
      {"Информация", "info"},
  }};
  return entries;
}

void draw_context_menu(std::string& command) {
  for (const ContextEntry& e : context_entries()) {
    // command is written only for a clicked entry and otherwise keeps its value, so the caller
    // clears it beforehand to tell whether anything was chosen.
    if (menu_item(e.label)) command = e.command;
  }
}

}  // namespace veltrix::menus
