// vltx-test-relay: one loopback drand relay for end-to-end tests of the
// programs. Prints its base address on the first line of standard output and
// serves until standard input closes or the process is killed.
//
//   vltx-test-relay [--behaviour NAME]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "relay.hpp"

int main(int argc, char** argv) {
  using vltx::testkit::RelayBehaviour;
  RelayBehaviour behaviour = RelayBehaviour::Serve;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--behaviour" && i + 1 < argc) {
      auto b = vltx::testkit::relay_behaviour_from_name(argv[++i]);
      if (!b) {
        std::fprintf(stderr, "vltx-test-relay: unknown behaviour %s\n", argv[i]);
        return 2;
      }
      behaviour = *b;
    } else {
      std::fprintf(stderr, "usage: vltx-test-relay [--behaviour NAME]\n");
      return 2;
    }
  }
  try {
    vltx::testkit::LoopbackRelay relay;
    relay.set_behaviour(behaviour);
    std::printf("%s\n", relay.base().c_str());
    std::fflush(stdout);
    char buf[256];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    relay.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vltx-test-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
