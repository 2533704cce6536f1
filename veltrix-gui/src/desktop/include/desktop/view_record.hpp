// The record a view folder keeps of what the views wrote into it.
//
// Every file a view puts into the folder is named in the record, by its
// path relative to the folder, with its size and SHA-256, before it takes
// that name; every folder a view makes there is named too. The record is a
// file inside the folder, under a name that no archive entry can be
// extracted as (the shape of our temporary names: view_record_name), written
// whole through a temporary file and read strictly: a record that is
// missing, too large or not exactly of the form below is damaged, and nothing
// is removed on its word.
//
//   veltrix view record 1
//   folder docs
//   file 5 9f86d08...(64 hex digits) docs/a.txt
//
// One line per path, each ended by a line feed, in ascending byte order of
// the paths; a path's bytes outside '!'..'~', and '%', are written as "%XX"
// (upper-case hex), '/' parts it. Whatever parses writes back to the same
// bytes.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "desktop/ownership.hpp"

namespace veltrix::desktop {

struct ViewRecord {
  std::map<std::string, RecordedContent> files;  // by path relative to the folder
  std::set<std::string> folders;
  bool operator==(const ViewRecord&) const = default;
  // Whether a path the record names lies inside the folder `relative`.
  bool names_below(const std::string& relative) const;
};

// The record's name in the view folder named `folder_name`: "." before it
// and ".record" after it, so that the random part of the folder's name
// makes it a name the core's extraction refuses to write.
std::string view_record_name(std::string_view folder_name);

// Records larger than this are damaged: far above what any view writes.
inline constexpr std::size_t kViewRecordLimit = 16 << 20;

std::string format_view_record(const ViewRecord& record);
// The record `text` holds; none when it is not exactly of the form above.
std::optional<ViewRecord> parse_view_record(std::string_view text);

// The text of the record `name` in the open folder `folder_fd`: a regular
// file of this user (a link is not followed) of at most kViewRecordLimit
// bytes, read whole; none when it is missing or cannot be read.
std::optional<std::string> read_view_record(int folder_fd, const std::string& name);
// Writes `text` as `name` in the open folder `folder_fd`, whole or not at
// all, replacing only the file `replaces` (the record the caller found to
// be its own, as it found it: its identity, size and write time), looked at
// again as it comes out of the exchange of names; FileStamp{} (no file's)
// takes only a free name. Anything else at the name keeps it: EEXIST. 0,
// or the errno of the failure.
int write_view_record(int folder_fd, const std::string& name, std::string_view text, const FileStamp& replaces);

}  // namespace veltrix::desktop
