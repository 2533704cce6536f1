// A test program: the window of Veltrix, started as the program starts,
// then put into a prepared state for the window tests and the pictures.
// VELTRIX_DEMO names the state:
//   add     the creation dialog for the rows of the folder shown
//   add:COMMENT   the same with COMMENT typed into its comment field
//   totp    the second-factor set-up of that creation, as its confirmation
//           leads to it (the archive beside the rows, packing them)
//   about, wizard   that window open
//   select  rows 2 and 3 selected
//   search  the search window with the results of "e" below the folder shown
//   search:QUERY   the same with the results of QUERY
// Everything else is the program's own: arguments, VELTRIX_LANG,
// VELTRIX_THEME, VELTRIX_SCREENSHOT, the test hooks.
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/actions.hpp"
#include "shell/app_frame.hpp"
#include "shell/window.hpp"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;

std::vector<fs::path> listed_paths(const app::AppState& app) {
  std::vector<fs::path> paths;
  for (const app::ListEntry& row : app.listing) {
    if (const auto* f = std::get_if<app::FileSystemTarget>(&row.target)) paths.push_back(f->path);
  }
  return paths;
}

void prepare(app::AppState& app, const std::string& state) {
  if (state == "add" || state == "totp" || state.rfind("add:", 0) == 0) {
    app.create_dialog = app::new_create_dialog(listed_paths(app), app.services.utc_now());
    if (state.rfind("add:", 0) == 0) app.create_dialog->comment = state.substr(4);
    if (state == "totp") {
      app.create_dialog->use_totp = true;
      app::confirm_create(app);
    }
  } else if (state == "about") {
    app.about_open = true;
  } else if (state == "wizard") {
    app.wizard_open = true;
  } else if (state == "select") {
    app.selection = {2, 3};
  } else if (state == "search" || state.rfind("search:", 0) == 0) {
    app.search_window = app::SearchWindow{state == "search" ? "e" : state.substr(7), {}};
    app::run_search(app);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const char* state = std::getenv("VELTRIX_DEMO");
  shell::WindowOptions options;
  options.icon = shell::window_icon;
  std::optional<shell::VeltrixApp> app;
  return shell::run_window(options, [&]() -> shell::App& {
    shell::VeltrixApp& made = app.emplace(app::StartupInputs::from_process(argc, argv), shell::default_views());
    if (state != nullptr) prepare(made.state(), state);
    return made;
  });
}
