// Veltrix: the window of the time-locked archiver.
#include <csignal>

#include "shell/placeholder.hpp"
#include "shell/window.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  veltrix::shell::WindowOptions options;
  options.icon = veltrix::shell::placeholder_icon();
  veltrix::shell::PlaceholderApp app(veltrix::shell::placeholder_options_from_environment());
  return veltrix::shell::run_window(options, app);
}
