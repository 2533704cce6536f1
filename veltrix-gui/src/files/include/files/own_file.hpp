// The program's own small files in its folder (settings.json, favorites.txt),
// written whole or not at all.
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
vltx::base::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text);

}  // namespace veltrix::files
