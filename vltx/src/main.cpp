// vltx: the console program for time-locked archives.
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "platform/file.hpp"

int main(int argc, char** argv) {
  // A closed output pipe must come back as a write error, not end the process.
  vltx::platform::ignore_sigpipe();
  const std::vector<std::string> words(argv + 1, argv + argc);
  return vltx::console::run_main(words);
}
