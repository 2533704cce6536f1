// The library's edge for exceptions: a progress callback, a producer or the
// standard library may throw, but nothing leaves a public operation except
// its error value. Internal to the archive room.
#pragma once

#include <exception>
#include <string>

#include "base/result.hpp"

namespace vltx::archive::detail {

inline constexpr const char* kExceptionContext = "операция прервана исключением";

// The failure that stands for the exception being handled: the exception's
// own text under kExceptionContext, or that context alone when it has none.
inline base::Failure current_exception_failure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return base::Failure(e.what()).context(kExceptionContext);
  } catch (...) {
    return base::Failure(kExceptionContext);
  }
}

// Runs `body` and turns any exception it lets out into its failure. The
// objects of `body` unwind first, so the temporary files they own are gone
// before the error value is returned.
template <class Body>
auto call_guarded(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return current_exception_failure();
  }
}

}  // namespace vltx::archive::detail
