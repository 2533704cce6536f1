// Waiting in the window's tests: the core's test waits (a test waits for the
// event it needs, never for a time; kCeiling is the one limit), polled less
// often, since most of what these tests look at is a frame or a file.
#pragma once

#include <chrono>
#include <utility>

// The core's header of that name (a quoted name would find this one).
#include <wait.hpp>

namespace veltrix::testing {

using vltx::testkit::kCeiling;

template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  return vltx::testkit::wait_until(std::forward<Done>(done), every);
}

}  // namespace veltrix::testing
