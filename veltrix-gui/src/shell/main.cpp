// Veltrix: the window of the time-locked archiver.
#include <csignal>
#include <optional>

#include "desktop/desktop.hpp"
#include "platform/signals.hpp"
#include "shell/app_frame.hpp"
#include "runtime/start_trace.hpp"
#include "shell/window.hpp"

int main(int argc, char** argv) {
  veltrix::runtime::start_trace("main");
  std::signal(SIGPIPE, SIG_IGN);
  // A signal that ends the program first removes the copies made for viewing.
  vltx::platform::handle_ending_signals(&veltrix::desktop::ViewFolder::remove_all_now);
  veltrix::shell::WindowOptions options;
  options.icon = veltrix::shell::window_icon;
  // Made while the window opens.
  std::optional<veltrix::shell::VeltrixApp> app;
  return veltrix::shell::run_window(options, [&]() -> veltrix::shell::App& {
    return app.emplace(veltrix::app::StartupInputs::from_process(argc, argv), veltrix::shell::default_views());
  });
}
