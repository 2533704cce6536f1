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

namespace {

// True when `text` is a full path in the form normalize_path_key gives: no
// empty, "." or ".." part and no trailing "/" (the record keeps its paths
// so): it is its own key.
bool already_a_key(std::string_view text) {
  if (text.empty() || text.front() != '/') return false;
  if (text.size() == 1) return true;
  if (text.back() == '/') return false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find('/', at + 1);
    const std::string_view part = text.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    if (part.empty() || part == "." || part == "..") return false;
    if (next == std::string_view::npos) break;
    at = next;
  }
  return true;
}

}  // namespace

std::string normalize_path_key(const fs::path& path) {
  if (already_a_key(path.native())) return path.native();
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
