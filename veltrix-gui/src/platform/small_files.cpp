// Reading a small file the user chose, without ever blocking on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/platform.hpp"

namespace veltrix::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t limit) {
  struct stat before {};
  // Looked at before opening: opening a FIFO for reading would wait for a writer.
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(before.st_size) > limit) return std::nullopt;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat after {};
  // The path may have been replaced between the two looks.
  if (::fstat(fd.get(), &after) != 0 || !S_ISREG(after.st_mode)) return std::nullopt;
  // The file may hold a secret: the text gets room for all of it at once, so
  // that no reallocation leaves a copy behind, and every buffer that held a
  // part of it is cleared before it is given back.
  std::string text;
  char buf[16384];
  text.reserve(std::min<std::uint64_t>(static_cast<std::uint64_t>(after.st_size), limit) + sizeof buf);
  bool whole = false;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > limit) break;  // grew while read
  }
  explicit_bzero(buf, sizeof buf);
  if (!whole || text.size() > limit) {
    explicit_bzero(text.data(), text.size());
    return std::nullopt;
  }
  return text;
}

}  // namespace veltrix::platform
