/*
 * Answers questions on byte-string paths: splitting at each "/" and dropping empty components
 * makes repeated and trailing separators irrelevant, so paths_equal compares component lists and
 * file_name takes the last one, while parent_path and is_archive_path scan the bytes directly.
 */
#include "files/paths.hpp"

#include <vector>

namespace veltrix::files {
namespace {

// Calls f(component) for each non-empty component, in order; stops when f
// returns false.
template <class F>
void for_each_component(std::string_view path, F&& f) {
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // j == i marks an empty component, so "/a//b" yields only "a" and "b".
    if (j > i && !f(path.substr(i, j - i))) return;
    i = j + 1;
  }
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for_each_component(path, [&](std::string_view c) {
    out.push_back(c);
    return true;
  });
  return out;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
  bool abs_a = !a.empty() && a.front() == '/';
  bool abs_b = !b.empty() && b.front() == '/';
  // Checked first because the component lists alone cannot tell "/a" from "a".
  if (abs_a != abs_b) return false;
  return components(a) == components(b);
}

std::optional<std::string> parent_path(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;  // trailing separators
  if (end == 0) return std::nullopt;               // "" or "/"
  std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return std::nullopt;  // "name"
  // Backs over the run of slashes before the last name: "/a//b" gives "/a", and "//a" ends with
  // cut 0 and gives "/".
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;  // "a//b" -> "a"
  if (cut == 0) return std::string("/");
  return std::string(path.substr(0, cut));
}

std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  for_each_component(path, [&](std::string_view c) {
    last = c;
    return true;
  });
  return last;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder also gets the slash, so join_path("", "x") is "/x".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool is_archive_path(std::string_view path) {
  if (path.ends_with('/')) return false;
  auto name = file_name(path);
  if (!name || *name == "..") return false;
  std::size_t dot = name->rfind('.');
  // Only the last dot counts, so "x..vltx" has the extension "vltx"; a dot at index 0 marks a
  // hidden name with no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name->substr(dot + 1);
  if (ext.size() != 4) return false;
  static constexpr char kExt[] = "vltx";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    // Only ASCII letters are folded; any other byte must match "vltx" exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

}  // namespace veltrix::files
