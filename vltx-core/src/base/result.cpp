#include "base/result.hpp"

#include <cerrno>
#include <cstring>

namespace vltx {

Failure Failure::from_errno(int err) {
  IoKind kind = IoKind::Other;
  switch (err) {
    case EINTR: kind = IoKind::Interrupted; break;
    case EPIPE: kind = IoKind::BrokenPipe; break;
    case ENOENT: kind = IoKind::NotFound; break;
    default: break;
  }
  Failure f(std::strerror(err), kind);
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

}  // namespace vltx
