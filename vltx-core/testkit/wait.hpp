// Waiting in tests: a test waits for the event it needs (a thread at a
// point, a child's output, a file, a lock request), never for a time. The
// one limit is kCeiling, after which a wait gives up and the test fails by
// name instead of at ctest's limit. A passing run never comes near it,
// however loaded the machine; only a run that will never see the event
// reaches it. Test code only.
#pragma once

#include <chrono>
#include <thread>

namespace vltx::testkit {

// Far above any one wait of a passing run, also beside three busy processes
// per core, and far below ctest's limit per test (VLTX_TEST_TIMEOUT, half an
// hour).
inline constexpr std::chrono::milliseconds kCeiling = std::chrono::minutes(5);

// Polls `done` every `every` until it holds or kCeiling has passed; its last
// answer.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + kCeiling;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return done();
}

}  // namespace vltx::testkit
