// The reading loops over a tar stream: listing, testing and extracting.
//
// Each takes a TarReader positioned before the first entry and walks it to
// the end marker; what lies beneath the reader (decryption, decompression,
// progress) is the caller's. Errors of the reader are returned as they are,
// with no context of their own.
//
// Extraction writes only beneath the destination, under the stored bytes of
// each name: every name passes check_entry_path, only regular files and folders are written, every folder
// on the way is entered without following symbolic links, and an existing
// file is replaced by unlinking it (a planted link is removed, never written
// through). What was written before a failure stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry.hpp"
#include "archive/paths.hpp"
#include "archive/tar.hpp"
#include "base/result.hpp"

namespace vltx {

// Hands every entry to `visit` as it is read, in archive order; the content
// of each is read past and nothing is kept, so the memory used does not grow
// with the number of entries. A failure `visit` returns ends the walk and is
// returned as it is. Returns the number of entries.
Result<std::uint64_t> visit_tar_entries(tar::TarReader& reader, const EntryVisitor& visit);

// Every entry gathered in a vector: for tests and fuzzing of small streams
// only, since nothing bounds it.
inline Result<std::vector<ArchiveEntry>> list_tar_entries(tar::TarReader& reader) {
  std::vector<ArchiveEntry> entries;
  VLTX_TRY(visit_tar_entries(reader, [&](const ArchiveEntry& e) -> Status {
    entries.push_back(e);
    return {};
  }));
  return entries;
}

// Reads every byte of every entry.
Result<TestReport> test_tar_entries(tar::TarReader& reader);

// Creates the destination folder with its missing parents; failure:
// "папка {destination}" over the system's error.
Status create_destination(const fs::path& destination);

// Extracts the entries that `selection` takes (all when it is empty; matched
// against the stored bytes of each path) into the existing folder
// `destination`; returns the number of entries extracted.
// Failures: the texts of check_entry_path; "небезопасная запись в архиве
// (ссылка или специальный файл): {path}" for a selected entry that is not a
// regular file or folder; "небезопасный путь в архиве: {path}" when a ".."
// reaches the unpacker; "извлечение {path}" over an unpacking error.
// Files get the entry's mtime (0 becomes 1 s) as access and write time and
// lose their write bits when the entry's mode lacks the owner-write bit;
// such folders lose the write bits of group and others once all entries are
// written, and keep their owner's.
Result<std::uint64_t> extract_entries(tar::TarReader& reader, const fs::path& destination,
                                      const std::vector<std::string>& selection);

}  // namespace vltx
