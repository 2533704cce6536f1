// The favourite folders and their file `favorites.txt` in the program's own
// folder: UTF-8, one path a line, written joined with "\n" and no line break
// after the last; read skipping empty lines, with one "\r" before a "\n"
// removed and every other blank kept.
//
// The file is the user's list: a line the window cannot show as it is (not
// UTF-8) is kept byte for byte and written back unchanged, and a file that
// is there but could not be read whole is never written over (see
// FavoritesFile::unread).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "files/own_file.hpp"

namespace veltrix::files {

inline constexpr std::string_view kFavoritesFile = "favorites.txt";

// The list in a file's text. Every line is kept as its bytes, one that is
// not valid UTF-8 too: the menu shows it written out, a click opens the
// folder those bytes name, and a save writes it back as it was.
std::vector<std::string> parse_favorites(std::string_view text);
// The file's text for a list.
std::string format_favorites(const std::vector<std::string>& favorites);

// favorites.txt as read at start.
struct FavoritesFile {
  std::vector<std::string> list;
  // Why a file that is there could not be read whole (unreadable, larger
  // than a list of favourites can be, not a regular file); the list is then
  // empty, and writing the file would lose what it holds. None when it was
  // read or is missing. The reason alone: the caller names the file.
  std::optional<vltx::base::Failure> unread;
};
// The list in `app_data_dir`/favorites.txt; empty when it is missing.
FavoritesFile load_favorites(const std::string& app_data_dir);
// Writes the list through save_own_file: the file holds the old list or the
// new one, never a part. On failure the list in memory stays as it is.
vltx::base::Status save_favorites(const std::string& app_data_dir, const std::vector<std::string>& favorites);
// favorites.txt in `app_data_dir` as it stands, held for a change
// (read_own_file); a failure says why a file that is there was not read.
vltx::base::Result<OwnFileRead> read_favorites(const std::string& app_data_dir);
// The list written only over the file as `read` found it
// (save_own_file_over): false when another window or program changed it
// since, and nothing was written.
vltx::base::Result<bool> save_favorites_over(const std::string& app_data_dir, const std::vector<std::string>& favorites,
                                             const OwnFileRead& read);
// The content test of what a run that died while writing favorites.txt
// left beside it: the start of a list as this window writes it (read on from
// where `file` stands), each of its lines a path that begins with "/", or
// nothing yet. Anything else under such a name stays.
bool holds_favorites(vltx::platform::File& file);

// Whether the window adds `path` to the file: valid UTF-8 (the file is UTF-8
// text; a line that is not, written there by other means, is kept but never
// added), not empty, no line break inside and no "\r" at the end (it would
// come back as two paths, or without its "\r").
bool storable_favorite(std::string_view path);

enum class AddFavorite : unsigned char {
  Added,
  AlreadyThere,  // an equal path (component by component) is in the list
  NotStorable,   // see storable_favorite
};
// Appends `folder` unless the list holds an equal path or the file cannot hold it.
AddFavorite add_favorite(std::vector<std::string>& favorites, std::string folder);

// Removes the entry at `index` (the others keep their order); false when
// there is none.
bool remove_favorite(std::vector<std::string>& favorites, std::size_t index);

}  // namespace veltrix::files
