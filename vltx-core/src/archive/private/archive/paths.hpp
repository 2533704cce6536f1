// Paths on both sides of an archive: collecting the inputs of packing in their
// canonical form, the names entries take inside the archive, and the checks
// that every name read from an archive passes before it touches the disk.
//
// Names inside an archive are the file-system names' own bytes, with "/"
// between parts and no leading or trailing "/". A name that is not UTF-8 is
// stored and restored as it is; only where it is shown does it become text:
// with U+FFFD in place of each invalid sequence in ArchiveEntry::path, with
// its bytes written out in messages (path_for_message).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vltx::archive {

namespace fs = std::filesystem;

// One input of packing.
struct InputFile {
  fs::path given_path;  // as the caller gave it; used in error texts only
  fs::path walk_path;   // canonical: absolute, every link along it resolved
};

// Each path made canonical, in the caller's order (the same path twice gives
// two inputs). The first path that cannot be resolved stops the collection
// with "нет доступа к {path}" (the path as given) over the system's error.
base::Result<std::vector<InputFile>> collect_input_files(const std::vector<fs::path>& paths);

// The bytes of every regular file under the inputs (the inputs themselves
// included), links not followed, unreadable parts skipped. Never fails.
std::uint64_t input_total_size(const std::vector<InputFile>& inputs);

// The name of `entry` inside the archive: its path relative to `base`
// (component by component; the whole path when `base` is no prefix), ordinary
// components only, their bytes joined by "/". Empty for the base itself.
std::string entry_archive_name(const fs::path& entry, const fs::path& base);

// The names the inputs take inside the archive (the last component of each
// walk path, under `folder` when it is not empty); an input without a last
// component (the root folder) contributes nothing.
std::vector<std::string> input_archive_names(const std::vector<InputFile>& inputs, std::string_view folder);

// "./a//b/." -> "a/b": empty and "." parts dropped. Backslashes must already
// be "/" and ".." refused by the caller.
std::string normalize_archive_folder(std::string_view text);

// The canonical form of `path` when it exists; else the canonical form of its
// parent folder ("." when it has none) joined with its file name; none when
// that fails too or the path has no file name. Packing compares entries
// against these to never pack the archive being written.
std::optional<fs::path> resolve_path(const fs::path& path);

// The index of the first input whose canonical path is one of `exclusions`
// (the archive being written or its temporary file), so that creating and
// adding can refuse to pack an archive into itself.
std::optional<std::size_t> find_excluded_input(const std::vector<InputFile>& inputs,
                                               const std::vector<fs::path>& exclusions);

// The paths inside an archive that a caller named (for extracting or
// deleting), compared with the entries' stored bytes: "docs" takes docs and
// everything under docs/, "docs/" the same; docs2 is not taken. It notes
// which texts took an entry, so that a name that matches none is reported.
class Selection {
 public:
  // An empty list takes every entry.
  explicit Selection(const std::vector<std::string>& texts);
  // Refuses a text that names no path ("" or slashes alone): "пустой путь
  // внутри архива".
  static base::Status check(const std::vector<std::string>& texts);

  // True when the list is empty, or `path` equals one of its texts (trailing
  // "/" removed) or lies under it; every such text is noted.
  bool takes(std::string_view path);
  // The texts that took no entry, in the caller's order.
  std::vector<std::string> unmatched() const;

 private:
  const std::vector<std::string>& texts_;
  std::vector<bool> matched_;
};


// Which names a file system takes. Both refuse what could leave the
// destination (".." parts and absolute paths) and the NUL character.
// - Posix: "/" is the only separator; every other byte is an ordinary
//   character (control characters and the backslash included), and a part
//   may hold up to kMaxEntryNameBytes bytes. What Linux can name, `create`
//   packs and extraction restores.
// - Windows: the backslash separates parts too, control characters, the
//   characters <>:"|?*, a trailing dot or blank and the reserved device names
//   are refused. Names made on Linux may meet these rules there.
enum class NameRules { Posix, Windows };
#ifdef _WIN32
inline constexpr NameRules kHostNameRules = NameRules::Windows;
#else
inline constexpr NameRules kHostNameRules = NameRules::Posix;
#endif

// The longest entry path extraction takes, and creating packs: the
// system's path limit.
inline constexpr std::size_t kMaxEntryPathBytes = 4096;
// The longest single part a Linux file system holds.
inline constexpr std::size_t kMaxEntryNameBytes = 255;

// Refuses a name read from an archive that could leave the destination, that
// the file system of `rules` cannot hold, or that is longer than
// kMaxEntryPathBytes: "небезопасный путь в архиве: {path} ({reason})", the
// path as path_for_message shows it.
base::Status check_entry_path(std::string_view path, NameRules rules = kHostNameRules);

// A name read from an archive or given for one, as every message shows it:
// written out (visible_text: bytes that are not UTF-8 as "\xE9", control,
// bidi and zero-width characters as escapes), and one longer than
// kMaxEntryPathBytes cut to its first 256 bytes, "…" and
// "(путь длиннее 4096 байт)", so a hostile name never floods the output.
std::string path_for_message(std::string_view path);

// A path of the file system (given on the command line, or met by a walk)
// as every message shows it: written out as visible_text does, whole, so a
// name with a literal backslash never reads as one with a byte that is not
// UTF-8 ("caf\\xE9" against "caf\xE9").
std::string file_path_for_message(const fs::path& path);

// Bytes as UTF-8 text, each invalid sequence (its maximal subpart) replaced
// by U+FFFD.
std::string to_text_lossy(std::string_view bytes);

// The path of a tar entry as shown: text, trailing "/" removed.
std::string entry_path_text(std::string_view raw_path);
// The path of a tar entry as compared and written: its bytes, trailing "/"
// removed.
std::string_view entry_path_bytes(std::string_view raw_path);

}  // namespace vltx::archive
