// Small files written whole or not at all: the program's own in its folder
// (settings.json, favorites.txt) and files the user names (a saved secret).
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veltrix::files {

// Writes `text` as `dir`/`name`: the folder (0700) and its missing parents
// made first, then a temporary file beside the target (0600) written,
// synced and renamed over it, then the folder synced. On failure the old
// file is left as it was and no temporary file stays behind; the failure
// names the path.
vltx::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text);

// Writes `text` as `path` the same way, in a folder that exists: a fresh
// temporary file beside it (created exclusively, so nothing planted there is
// written through), 0600, synced, renamed over the target, the folder
// synced. On failure the old file stays and no temporary file is left; the
// failure is the system's, without the path.
vltx::Status save_whole_file(const std::string& path, std::string_view text);

}  // namespace veltrix::files
