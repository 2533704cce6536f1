// The record of everything installations of ours made, kept beside the
// installer's registry in its private state folder as `installed.json`:
//
//   {"veltrix-installed": 1,
//    "installations": [
//      {"folder": "/home/u/.local/share/Programs/Veltrix", "finished": true,
//       "files": [{"path": "lang/en.json", "size": 5120, "sha256": "..."}, ...]}],
//    "desktop": [{"path": "/home/u/.local/share/applications/Veltrix.desktop",
//                 "size": 312, "sha256": "..."},
//                {"path": "/home/u/.local/bin/vltx", "target": "/home/u/.../vltx"}, ...],
//    "folders": ["/home/u/.local/share/Programs/Veltrix", ...]}
//
// An installation's files are named relative to its folder; everything the
// desktop's side of the registered installation holds (menu entries,
// shortcuts, the MIME package, the association's entry, the file managers'
// commands, icons, the links in ~/.local/bin) by its full path; "folders"
// are the folders our runs made, none that was there before. A file is
// recorded with its size and SHA-256, a link with its target. A place may
// be recorded twice while a run changes it (what was there and what the run
// puts there), so that whatever a run killed half-way leaves is known.
//
// The record is the installer's own file, written whole or not at all
// (a temporary file renamed over it) and read strictly: a record that does
// not read as one is damaged, and nothing is removed on its word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace setup::install {

namespace fs = std::filesystem;

// What stands, or stood, at a place: a file's size and digest, or a link's target.
struct Content {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex; empty for a link
  std::optional<fs::path> target;  // a link
  bool operator==(const Content&) const = default;
};

struct RecordedFile {
  std::string path;  // relative to the installation's folder, or full (desktop)
  Content content;
  bool operator==(const RecordedFile&) const = default;
};

struct Installation {
  fs::path folder;
  // Every file of it is in place and the registration names it; false
  // from before a run writes anything until it is whole, and while an
  // uninstall takes it away.
  bool finished = false;
  std::vector<RecordedFile> files;
  bool operator==(const Installation&) const = default;
};

struct InstallRecord {
  std::vector<Installation> installations;
  std::vector<RecordedFile> desktop;
  std::vector<fs::path> folders;
  bool operator==(const InstallRecord&) const = default;

  bool empty() const { return installations.empty() && desktop.empty() && folders.empty(); }
  // The installation in `folder` (compared as win::paths_equal does); nothing when none.
  Installation* installation(const fs::path& folder);
  const Installation* installation(const fs::path& folder) const;
  // The installation that is whole, when there is one.
  const Installation* finished() const;
  bool made_folder(const fs::path& folder) const;
};

// Where the record lives: beside the registry; empty without a home.
fs::path record_path();
// The record's name inside an installation's folder in earlier versions,
// which kept a record of that folder's files alone there.
inline constexpr std::string_view kFolderRecordName = "installed-files.json";

// A relative record path: "/"-separated, every part a plain name.
bool valid_record_path(std::string_view path);
// The record as file text, and back; nothing when the text is no record.
std::string record_text(const InstallRecord& record);
std::optional<InstallRecord> parse_record(std::string_view text);
// The record: empty when there is none; EBADMSG when the file is there but
// no record, another errno when it cannot be read.
vltx::base::Result<InstallRecord, int> read_record();
// Writes the record (its folder made private first), or removes the file
// when the record is empty.
vltx::base::Result<void, int> write_record(const InstallRecord& record);
// An earlier version's record of a folder's files, kept in that folder:
// nothing when there is none or it does not read.
std::optional<std::vector<RecordedFile>> read_folder_record(const fs::path& folder);

// True when the record names `path` with `content` among `files`.
bool recorded(const std::vector<RecordedFile>& files, std::string_view path, const Content& content);

}  // namespace setup::install
