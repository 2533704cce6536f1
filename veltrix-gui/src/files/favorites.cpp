#include "files/favorites.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "base/utf8.hpp"
#include "files/paths.hpp"

namespace veltrix::files {
namespace {

vltx::Status make_folders(const std::string& dir) {
  // Each missing level in turn, private to the user like the rest of the program's folder.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return vltx::Failure::from_errno(errno).context(part);
  }
  return {};
}

vltx::Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return vltx::Failure::from_errno(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::vector<std::string> parse_favorites(std::string_view text) {
  std::vector<std::string> out;
  if (!vltx::is_valid_utf8(text)) return out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    if (last) break;
    pos = end + 1;
  }
  return out;
}

std::string format_favorites(const std::vector<std::string>& favorites) {
  std::string out;
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += favorites[i];
  }
  return out;
}

std::vector<std::string> load_favorites(const std::string& app_data_dir) {
  std::ifstream in(join_path(app_data_dir, kFavoritesFile), std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return parse_favorites(text);
}

vltx::Status save_favorites(const std::string& app_data_dir, const std::vector<std::string>& favorites) {
  // When the folder cannot be made, the open below says why.
  (void)make_folders(app_data_dir);
  std::string path = join_path(app_data_dir, kFavoritesFile);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return vltx::Failure::from_errno(errno).context(path);
  vltx::Status st = write_all(fd, format_favorites(favorites));
  if (::close(fd) != 0 && st.ok()) st = vltx::Failure::from_errno(errno);
  if (!st.ok()) return std::move(st).error().context(path);
  return {};
}

bool storable_favorite(std::string_view path) {
  return !path.empty() && path.back() != '\r' && path.find('\n') == std::string_view::npos &&
         vltx::is_valid_utf8(path);
}

AddFavorite add_favorite(std::vector<std::string>& favorites, std::string folder) {
  for (const std::string& f : favorites)
    if (paths_equal(f, folder)) return AddFavorite::AlreadyThere;
  if (!storable_favorite(folder)) return AddFavorite::NotStorable;
  favorites.push_back(std::move(folder));
  return AddFavorite::Added;
}

bool remove_favorite(std::vector<std::string>& favorites, std::size_t index) {
  if (index >= favorites.size()) return false;
  favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace veltrix::files
