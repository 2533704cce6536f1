// Opening a module carried inside the program: written into a memory file
// (memfd) and opened by the loader through its /proc name.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/library.hpp"
#include "win/win.hpp"

namespace setup::win {

Result<void*, std::string> open_module(std::string_view bytes, const char* symbol) {
  const int fd = ::memfd_create("veltrix-setup-wizard", MFD_CLOEXEC);
  if (fd < 0) return Err{"memfd_create: " + system_error_text(errno)};
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      ::close(fd);
      return Err{"memfd: " + system_error_text(code)};
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The loader maps the file; the descriptor is not needed after it.
  auto opened = vltx::platform::SharedLibrary::open("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  if (!opened.ok()) return Err{opened.error().full()};
  void* address = opened.value().find(symbol);
  if (address == nullptr) return Err{std::string(symbol) + ": not in the module"};
  return address;
}

}  // namespace setup::win
