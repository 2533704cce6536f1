// Running programs, found through /proc/*/exe.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "win/win.hpp"

namespace setup::win {
namespace {

bool ascii_equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

// The program path of a process. ENOENT (the process ended), EACCES and
// EPERM (another user's process) mean "not ours to see" and skip it.
std::optional<std::string> exe_of(std::string_view pid) {
  std::string link = "/proc/" + std::string(pid) + "/exe";
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  // A program file replaced or deleted while running keeps its old name
  // with this mark; it still runs from that folder.
  constexpr std::string_view deleted = " (deleted)";
  if (buf.ends_with(deleted)) buf.resize(buf.size() - deleted.size());
  return buf;
}

}  // namespace

std::vector<fs::path> find_processes_by_image(const std::vector<std::string>& names) {
  std::vector<fs::path> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const std::string self = std::to_string(::getpid());
  while (dirent* e = ::readdir(proc)) {
    std::string_view pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (pid == self) continue;
    auto exe = exe_of(pid);
    if (!exe) continue;
    std::string file = fs::path(*exe).filename().string();
    for (const auto& wanted : names) {
      if (ascii_equal_no_case(file, wanted)) {
        found.emplace_back(*exe);
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace setup::win
