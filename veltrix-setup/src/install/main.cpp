// `Veltrix-Setup`: everything happens in setup_main.
#include <csignal>

#include "install/setup_main.hpp"

int main(int argc, char** argv) {
  // A closed standard error must come back as a failed write, not end us;
  // so must a write past the file size limit (ulimit -f), told as EFBIG
  // like any other write error.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl+C, SIGTERM, SIGHUP and the like end a run with the temporary file
  // of the write in progress removed; the signal then takes its effect.
  setup::win::handle_ending_signals();
  return setup::install::setup_main(argc, argv);
}
