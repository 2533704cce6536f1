// The record of an installation: every file an install put into its folder,
// with its size and SHA-256, kept beside the programs in
// `installed-files.json`:
//
//   {"veltrix-installed-files": 1,
//    "files": [{"path": "lang/en.json", "size": 5120, "sha256": "..."}, ...]}
//
// Paths are relative to the folder, "/"-separated, without "." or "..".
// Uninstall removes a recorded file only while its content is still what an
// install wrote; anything else in the folder is not ours. A path may be
// recorded twice while an update runs: the old content and the new.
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

inline constexpr std::string_view kRecordName = "installed-files.json";

struct RecordedFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
  bool operator==(const RecordedFile&) const = default;
};
using InstallRecord = std::vector<RecordedFile>;

// A record path: relative, "/"-separated, every part a plain name.
bool valid_record_path(std::string_view path);
// The record as file text, and back; nothing when the text is no record.
std::string record_text(const InstallRecord& record);
std::optional<InstallRecord> parse_record(std::string_view text);
// The folder's record: nothing when it has none; EBADMSG when the file is
// there but no record, another errno when it cannot be read.
vltx::base::Result<std::optional<InstallRecord>, int> read_install_record(const fs::path& folder);

// True when `facts` are what one of the record's entries for `path` says.
bool recorded_content(const InstallRecord& record, std::string_view path, std::uint64_t size,
                      std::string_view sha256);

}  // namespace setup::install
