#include "base/result.hpp"

#include <cerrno>
#include <cstring>

namespace vltx::base {
namespace {

// strerror keeps unknown numbers in one static buffer; strerror_r does not.
// glibc with _GNU_SOURCE gives the GNU form (returns the text), other C
// libraries the XSI form (fills the buffer): both are handled.
[[maybe_unused]] const char* strerror_result(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

std::string system_error_text(int err) {
  char buf[256] = {};
  const char* text = strerror_result(::strerror_r(err, buf, sizeof buf), buf);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(err);
  return text;
}

}  // namespace

Failure Failure::from_errno(int err) {
  IoKind kind = IoKind::Other;
  switch (err) {
    case EINTR: kind = IoKind::Interrupted; break;
    case EPIPE: kind = IoKind::BrokenPipe; break;
    case ENOENT: kind = IoKind::NotFound; break;
    default: break;
  }
  Failure f(system_error_text(err), kind);
  f.errno_ = err;
  return f;
}

std::string Failure::full() const {
  std::string out;
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    if (it != chain_.rbegin()) out += ": ";
    out += *it;
  }
  return out;
}

}  // namespace vltx::base
