// vltx: the console program for time-locked archives.
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "os.hpp"

int main(int argc, char** argv) {
  // Closed pipes and file-size limits come back as write errors, and an
  // ending signal leaves no temporary file behind.
  vltx::console::os::set_up_process();
  const std::vector<std::string> words(argv + 1, argv + argc);
  return vltx::console::run_main(words);
}
