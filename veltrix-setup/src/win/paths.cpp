// Path keys: paths compared exactly, byte for byte, after making them
// absolute and removing "." and "..". Names of the registry compared without
// ASCII case.
#include <sys/stat.h>

#include "base/utf8.hpp"
#include "win/win.hpp"

namespace setup::win {

std::string utf8_text(std::string_view text) { return vltx::base::to_utf8_lossy(text); }

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lo(a[i]) != lo(b[i])) return false;
  return true;
}

std::string normalize_path_key(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path full = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) full = path;
  std::string s = full.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool paths_equal(const fs::path& a, const fs::path& b) { return normalize_path_key(a) == normalize_path_key(b); }

bool same_place(const fs::path& a, const fs::path& b) {
  if (paths_equal(a, b)) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

fs::path normal_full_path(const fs::path& path) {
  return is_full_path(path) ? fs::path(normalize_path_key(path)) : path;
}

}  // namespace setup::win
