// The program's own small files in its folder (settings.json, favorites.txt),
// written whole or not at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file.hpp"
#include "platform/whole_file.hpp"

namespace veltrix::files {

// How deep the arrays and objects of the window's own JSON files (settings,
// language files) may nest: far deeper than either needs, and shallow
// enough that reading such a file and writing it back stay small whatever
// the file holds.
inline constexpr int kJsonNestingLimit = 64;
// Whether the arrays and objects of the JSON text `text` nest at most
// `limit` levels deep; brackets inside strings are text. Looked at before
// the text is parsed, so it need not be valid JSON.
bool json_nesting_within(std::string_view text, int limit = kJsonNestingLimit);

// Writes `text` as `dir`/`name`: the folder (0700) and its missing parents
// made first, then a temporary file beside the target (0600) written,
// synced and renamed over it, then the folder synced. A symbolic link in
// the file's place (a dotfiles manager's) stays: the file it leads to is
// written that way instead, beside itself. Only a regular file, or nothing,
// is ever replaced (desktop/ownership.hpp). On failure the old file is left
// as it was and no temporary file stays behind; the failure names the path.
// `leftover` tells what a run that died while writing left beside the file
// (the first bytes every such file starts with), when they are known.
vltx::base::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text,
                                 const vltx::platform::LeftoverContent& leftover = {});

// One of the program's own files as read before a change is written back:
// its text (empty when nothing was there), and the file itself, held open
// as it was read, with its stamp taken before the reading (none: nothing
// was there).
struct OwnFileRead {
  std::string text;
  std::optional<vltx::platform::File> held;
  vltx::platform::FileStamp stamp;
};
// Reads `dir`/`name` (links followed; a FIFO or device is refused, never
// waited on) whole, up to `limit` bytes (EFBIG past it). Nothing there, or
// no folder to hold it, is an empty read; else a failure, the reason alone.
vltx::base::Result<OwnFileRead> read_own_file(const std::string& dir, std::string_view name, std::size_t limit);
// save_own_file over the file as `read` found it: the new text takes the
// name (behind its links) only while the name still holds that very file,
// unchanged, or, when nothing was there, while nothing is
// (platform::write_whole_file_over). False when another program (another
// window, an editor) changed, replaced, made or removed it since: nothing
// is written, and the caller reads it again and makes its change again.
vltx::base::Result<bool> save_own_file_over(const std::string& dir, std::string_view name, std::string_view text,
                                            const vltx::platform::LeftoverContent& leftover,
                                            const OwnFileRead& read);

// Writes `text` as `path`, a file the user named for it (a confirmed save
// dialog): whole or not at all, through a temporary file beside it,
// replacing only a regular file or nothing; anything else is refused as the
// core's writer refuses it. A symbolic link there stays, as in
// save_own_file: the file it leads to is written (links that go round are
// an error). `options` as write_whole_file takes them; the mode is the new
// file's, behind a link too. A regular file there (or behind the link)
// without the owner's write permission is refused (EACCES, with the path of
// the file behind a link when that is another), and left as it was.
enum class ReplacedMode {
  FromOptions,  // a file replaced gets `options.mode` too (a secret's file: the owner's alone)
  Kept,         // a file replaced keeps the permission bits it had
};
vltx::base::Status save_chosen_file(const std::string& path, std::string_view text,
                                    const vltx::platform::WholeFileOptions& options = {},
                                    ReplacedMode replaced = ReplacedMode::FromOptions);

}  // namespace veltrix::files
