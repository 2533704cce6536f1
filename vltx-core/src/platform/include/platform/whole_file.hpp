// Small files read and written whole: the programs' settings, favourites,
// language files, saved secrets and templates, the installer's files and
// records. One writer and one reader for all three programs, so that every
// such file is written whole or not at all and no read ever waits on a FIFO.
//
// Errors are Failure values: the system's reason (with its code, see
// Failure::system_error; a folder in a file's place is EISDIR) or
// "не обычный файл"; callers add the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file.hpp"

namespace vltx::platform {

namespace fs = std::filesystem;

struct WholeFileOptions {
  unsigned mode = 0600;  // the new file's permission bits (the umask is not applied)
  // The temporary file beside the target: `temp_prefix`, random letters,
  // `temp_suffix`. An empty prefix means "." and the target's name and ".".
  std::string_view temp_prefix;
  std::string_view temp_suffix = ".tmp";
  // The test of a dead run's leftover under such a name: without one, the
  // name and the dead lock are enough to remove it.
  LeftoverContent leftover_content;
};

// Writes `bytes` as `path` in a folder that exists: a fresh temporary file
// beside it (created exclusively, so nothing planted there is written
// through), given `options.mode`, written, synced, renamed over the target,
// then the folder synced. A target that exists and is not a regular file (a
// FIFO, a device, a folder) is refused before anything is made, so the
// writer never blocks on it or replaces it; a symbolic link in the target's
// place is replaced by the file, never written through. On failure the old
// file stays as it was and no temporary file is left.
base::Status write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes, const WholeFileOptions& options = {});
base::Status write_whole_file(const fs::path& path, std::string_view text, const WholeFileOptions& options = {});

// write_whole_file for a file read, changed and written back: the new file
// takes the name only while the name still holds the file `held` (opened
// when it was read, at `path`'s place), unchanged since its stamp
// `as_read` (TempFile::commit_over), or, without `held`, only while nothing
// has the name. True once written; false when another program changed,
// replaced, removed or made the file since: nothing is written, and the
// caller reads it again. A file that came out of the exchange and could not
// get its name back is named in a failure.
base::Result<bool> write_whole_file_over(const fs::path& path, std::string_view text, const WholeFileOptions& options,
                                         const File* held, const FileStamp& as_read);

// Creates `dir` and every missing folder above it, each made with mode 0700
// from the start (never open to others for a moment). Folders that exist are
// left as they are; a non-folder in the way is an error.
base::Status make_private_folders(const fs::path& dir);

// Reads the regular file `path` (links followed) whole, refusing anything
// else ("не обычный файл") without opening it in a way that could block: a
// FIFO, socket or device in its place never waits. A file over `limit` bytes
// fails with EFBIG. The text may be a secret: it gets its room at once, and
// every buffer that held part of it is cleared before it is given back.
base::Result<std::string> read_whole_file(const fs::path& path, std::size_t limit);

}  // namespace vltx::platform
