/*
 * Keeps the user's favourite folders as a text file of lines in the application's data folder.
 * parse_favorites and format_favorites convert between that text and the list. load_favorites
 * reads at most 4 MiB, and save_favorites and save_favorites_over replace the file through the
 * shared own-file writer. That writer is given holds_favorites to judge what an interrupted save
 * left behind. add_favorite and remove_favorite only edit the list in memory, and add refuses
 * entries that would not read back unchanged.
 */
#include "files/favorites.hpp"

#include <cerrno>
#include <cstdint>

#include "base/utf8.hpp"
#include "files/own_file.hpp"
#include "files/paths.hpp"
#include "platform/whole_file.hpp"

namespace veltrix::files {
namespace {
// Thousands of folders; a larger file is not ours.
constexpr std::size_t kFavoritesLimit = 4 << 20;
}  // namespace

std::vector<std::string> parse_favorites(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // Using "<=" lets text without a final "\n" still give its last line; the break below ends the
  // loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A "\r" is stripped only from a line ended by "\n", and only one: "/a\r\r\n" gives "/a\r",
    // while a final "/a\r" with no break stays whole.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines are dropped, so blank lines and a trailing break add nothing to the list.
    if (!line.empty()) out.emplace_back(line);
    if (last) break;
    pos = end + 1;
  }
  return out;
}

// No break is written after the last entry: {"/a", "/b"} becomes "/a\n/b", and an empty list
// becomes an empty string.
std::string format_favorites(const std::vector<std::string>& favorites) {
  std::string out;
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += favorites[i];
  }
  return out;
}

FavoritesFile load_favorites(const std::string& app_data_dir) {
  // Never blocks: a FIFO or device in the file's place is refused, not waited on.
  auto text = vltx::platform::read_whole_file(join_path(app_data_dir, kFavoritesFile), kFavoritesLimit);
  if (!text.ok()) {
    // Nothing there (or no folder to hold it): nothing that a save could lose.
    if (text.error().system_error() == ENOENT || text.error().system_error() == ENOTDIR) return {};
    // Any other failure, such as a FIFO, a folder or an oversized file, returns no list but keeps
    // the error, so the caller can avoid writing over a file it could not read.
    return FavoritesFile{{}, std::move(text).error()};
  }
  return FavoritesFile{parse_favorites(text.value()), std::nullopt};
}

vltx::base::Status save_favorites(const std::string& app_data_dir, const std::vector<std::string>& favorites) {
  return save_own_file(app_data_dir, kFavoritesFile, format_favorites(favorites), holds_favorites);
}

vltx::base::Result<OwnFileRead> read_favorites(const std::string& app_data_dir) {
  return read_own_file(app_data_dir, kFavoritesFile, kFavoritesLimit);
}

vltx::base::Result<bool> save_favorites_over(const std::string& app_data_dir, const std::vector<std::string>& favorites,
                                             const OwnFileRead& read) {
  return save_own_file_over(app_data_dir, kFavoritesFile, format_favorites(favorites), holds_favorites, read);
}

// Reads the whole file in 16 KiB chunks; a read error or more than kFavoritesLimit bytes gives
// false.
bool holds_favorites(vltx::platform::File& file) {
  std::string text;
  std::uint8_t buffer[16384];
  for (;;) {
    auto n = file.read(buffer);
    if (!n.ok()) return false;
    if (n.value() == 0) break;
    if (text.size() + n.value() > kFavoritesLimit) return false;
    text.append(reinterpret_cast<const char*>(buffer), n.value());
  }
  // Lines joined by "\n", none empty: every line begins with "/", the last
  // one too as far as it was written.
  for (std::size_t start = 0; start < text.size();) {
    // The first byte and each byte after a "\n" must be "/". Empty text passes, and "\n/home"
    // fails at its first byte.
    if (text[start] != '/') return false;
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// Only a path that comes back unchanged from parse_favorites passes. A "\n" would split it, and a
// trailing "\r" would be stripped when the next line follows.
bool storable_favorite(std::string_view path) {
  return !path.empty() && path.back() != '\r' && path.find('\n') == std::string_view::npos &&
         vltx::base::is_valid_utf8(path);
}

AddFavorite add_favorite(std::vector<std::string>& favorites, std::string folder) {
  // The duplicate check comes first, using paths_equal, so "/home/a/" counts as "/home/a" while
  // "/home/A" does not.
  for (const std::string& f : favorites)
    if (paths_equal(f, folder)) return AddFavorite::AlreadyThere;
  if (!storable_favorite(folder)) return AddFavorite::NotStorable;
  favorites.push_back(std::move(folder));
  return AddFavorite::Added;
}

bool remove_favorite(std::vector<std::string>& favorites, std::size_t index) {
  // An out-of-range index returns false and leaves the list as it was.
  if (index >= favorites.size()) return false;
  favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace veltrix::files
