// Veltrix: the window of the time-locked archiver.
#include <csignal>

#include "shell/app_frame.hpp"
#include "shell/window.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  veltrix::shell::WindowOptions options;
  options.icon = veltrix::shell::window_icon();
  veltrix::shell::VeltrixApp app(veltrix::app::StartupInputs::from_process(argc, argv), veltrix::shell::default_views());
  return veltrix::shell::run_window(options, app);
}
