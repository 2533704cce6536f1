// A test program: the main window with one of the command surfaces shown,
// for pictures under Xvfb. `menus_gallery NAME [FOLDER]` with NAME one of
// file, commands, tools, favourites, settings, help (that menu open),
// toolbar, context (the row context menu), about, how, wizard. The
// program's own variables apply: VELTRIX_THEME, VELTRIX_LANG and
// VELTRIX_SCREENSHOT with VELTRIX_SCREENSHOT_FRAMES.
// translation keys: lookup calls only
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "imgui.h"
#include "menus/menus.hpp"
#include "shell/app_frame.hpp"
#include "shell/window.hpp"
#include "theme/theme.hpp"

namespace {

using namespace veltrix;

using app::AppState;
using app::StartupInputs;

const std::map<std::string, const char*> kMenus{
    {"file", "Файл"},           {"commands", "Команды"}, {"tools", "Инструменты"},
    {"favourites", "Избранное"}, {"settings", "Параметры"}, {"help", "Справка"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: menus_gallery file|commands|tools|favourites|settings|help|toolbar|context|about|licences|how|wizard [FOLDER]\n");
    return 2;
  }
  const std::string name = argv[1];
  auto frames = std::make_shared<int>(0);
  shell::Views views = shell::default_views();
  views.top_panel = [name, frames](AppState& app, shell::FrameContext&, menus::MenuChoice& choice) {
    const int f = ++*frames;
    if (f == 1) {
      app.selection = {1};
      app.about_open = name == "about" || name == "licences";
      app.how_it_works_open = name == "how";
      app.wizard_open = name == "wizard";
      if (name == "favourites") {
        app.favorites = {"/home/alice/Документы", "/home/alice/Фото/2026 — отпуск"};
      }
    }
    const auto menu = kMenus.find(name);
    menus::draw_top_panel(app, choice, f == 3 && menu != kMenus.end() ? menu->second : nullptr);
  };
  if (name == "licences") {
    // The about window with its licences shown.
    views.about_window = [licences = true](bool& close) mutable { menus::draw_about_window(close, licences); };
  }
  const auto central = views.central_panel;
  views.central_panel = [name, frames, central](AppState& app, shell::FrameContext& ctx,
                                                 browser::CentralChoice& choice) {
    central(app, ctx, choice);
    if (name != "context") return;
    if (*frames == 3) ImGui::OpenPopup("##gallery-row-menu");
    ImGui::SetNextWindowPos({150, 215}, ImGuiCond_Appearing);
    bool open = false;
    {
      const theme::MenuMargin margin;
      open = ImGui::BeginPopup("##gallery-row-menu");
    }
    if (open) {
      std::string command;
      menus::draw_context_menu(command);
      ImGui::EndPopup();
    }
  };
  shell::WindowOptions options;
  options.icon = shell::window_icon;
  shell::VeltrixApp app(StartupInputs::from_process(argc - 1, argv + 1), std::move(views));
  return shell::run_window(options, app);
}
