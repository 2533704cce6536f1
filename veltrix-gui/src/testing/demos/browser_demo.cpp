// A test program: the address, status and central panels of the file
// manager on a folder given on the command line, in a real window. With
// VELTRIX_SCREENSHOT set it saves a picture of itself and closes.
//
//   veltrix-browser-demo FOLDER   (VELTRIX_LANG, VELTRIX_THEME=dark|light)
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/utf8.hpp"
#include "browser/draw.hpp"
#include "files/favorites.hpp"
#include "desktop/desktop.hpp"
#include "lang/language.hpp"
#include "shell/screenshot_mode.hpp"
#include "shell/window.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace {

using namespace veltrix;

namespace fs = std::filesystem;

using app::AppState;
using app::DriveTarget;
using app::FileSystemTarget;
using app::ListEntry;
using lang::language_characters;
using lang::load_language_tables;
using lang::set_language;

// Builds the folder view in its constructor, widens the fonts in prepare from that first listing,
// applies the theme in start, then draws three panels per frame and acts on what they report.
class BrowserDemo final : public shell::App {
 public:
  // Language tables are loaded with an empty path list before the language is set. Services are
  // installed before the first open_folder. Favorites are read only when the app data directory
  // resolves. The screenshot mode starts only when VELTRIX_SCREENSHOT is set and non-empty.
  BrowserDemo(fs::path folder, std::string language, bool dark) : language_(std::move(language)), dark_(dark) {
    (void)load_language_tables(std::vector<fs::path>{});
    (void)set_language(language_);
    browser::install_services(app_);
    if (const auto own = desktop::app_data_dir(); own.ok()) {
      files::FavoritesFile favorites = files::load_favorites(own->native());
      for (std::string& f : favorites.list) app_.favorites.emplace_back(std::move(f));
      if (favorites.unread) app_.favorites_unread = lang::failure_words(*favorites.unread);
    }
    browser::open_folder(app_, std::move(folder));
    if (const char* shot = std::getenv("VELTRIX_SCREENSHOT"); shot != nullptr && *shot != 0) screenshot_.emplace(shot);
  }

  // Fonts must cover every character of the language table plus each row name of the listing made
  // by the constructor; names from folders opened later are not added here.
  void prepare() override {
    std::string table_characters;
    for (char32_t c : language_characters()) vltx::base::append_utf8(table_characters, c);
    std::vector<std::string_view> texts{table_characters};
    for (const ListEntry& row : app_.listing) texts.push_back(row.name);
    theme::install_fonts_for_language(language_, texts);
  }
  // dark_ comes from main, where an unset or unreadable VELTRIX_THEME gives the light theme.
  void start(shell::FrameContext&) override { theme::apply_theme(dark_); }

  void frame(shell::FrameContext& ctx) override {
    const theme::Palette& p = theme::current_palette();
    const bool dark = theme::current_dark();
    ctx.set_title("Veltrix");
    // Backspace goes up a level only when no text field wants keyboard input, so deleting text in
    // the address field does not also change folder.
    if (!ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace))) {
      browser::go_up(app_);
    }
    // Choices are only collected while the panels are drawn and are carried out after the last
    // panel ends, so the listing never changes in the middle of drawing.
    browser::AddressChoice address;
    ctx.panels.begin_top("##address-panel", runtime::panel_style::address_bar(p));
    browser::draw_address_panel(dark, app_, address);
    ctx.panels.end_panel();
    ctx.panels.begin_bottom("##status-panel", runtime::panel_style::status_bar(p));
    browser::draw_status_panel(dark, app_.listing, app_.selection, app_.status, app_.services.monotonic_now());
    ctx.panels.end_panel();
    ctx.panels.begin_central("##central-panel", runtime::panel_style::central(p));
    browser::CentralChoice central;
    browser::draw_central_panel(app_, {}, central);
    ctx.panels.end_panel();
    browser::EntryActions actions;
    // Ignores an index past the listing and any row that is not a directory; for a directory it
    // opens the file system path or the drive's root, whichever the row's target holds.
    actions.open_entry = [](AppState& a, std::size_t i) {
      if (i < a.listing.size() && a.listing[i].is_dir) {
        if (const auto* f = std::get_if<FileSystemTarget>(&a.listing[i].target)) browser::open_folder(a, f->path);
        if (const auto* d = std::get_if<DriveTarget>(&a.listing[i].target)) browser::open_folder(a, d->root);
      }
    };
    browser::carry_out(app_, central, actions);
    browser::carry_out(app_, address);
    // A notice is written to stderr once and then cleared, so the next frame does not repeat it.
    if (app_.notice) {
      std::fprintf(stderr, "notice: %s\n", app_.notice->text.c_str());
      app_.notice.reset();
    }
    if (screenshot_) screenshot_->step(ctx);
  }

 private:
  std::string language_;
  bool dark_;
  AppState app_;
  std::optional<shell::ScreenshotMode> screenshot_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veltrix-browser-demo FOLDER\n");
    return 2;
  }
  const char* lang = std::getenv("VELTRIX_LANG");
  // Without VELTRIX_LANG, or with it empty, the language is "ru".
  BrowserDemo demo(argv[1], lang != nullptr && *lang != 0 ? lang : "ru", shell::dark_from_environment().value_or(false));
  return shell::run_window(shell::WindowOptions{}, demo);
}
