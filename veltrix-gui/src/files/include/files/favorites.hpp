// The favourite folders and their file `favorites.txt` in the program's own
// folder: UTF-8, one path a line, written joined with "\n" and no line break
// after the last; read skipping empty lines, with one "\r" before a "\n"
// removed and every other blank kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veltrix::files {

inline constexpr std::string_view kFavoritesFile = "favorites.txt";

// The list in a file's text; text that is not valid UTF-8 gives no favourites.
std::vector<std::string> parse_favorites(std::string_view text);
// The file's text for a list.
std::string format_favorites(const std::vector<std::string>& favorites);

// The list in `app_data_dir`/favorites.txt; empty when it is missing or unreadable.
std::vector<std::string> load_favorites(const std::string& app_data_dir);
// Writes the list through save_own_file: the file holds the old list or the
// new one, never a part. On failure the list in memory stays as it is.
vltx::base::Status save_favorites(const std::string& app_data_dir, const std::vector<std::string>& favorites);

// Whether the file can hold `path` and give it back unchanged: valid UTF-8
// (otherwise the whole file would be unreadable and every favourite lost at
// the next start), not empty, no line break inside and no "\r" at the end.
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
