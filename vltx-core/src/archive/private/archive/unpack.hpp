// The reading loops over a tar stream: listing, testing and extracting.
//
// Each takes a TarReader positioned before the first entry and walks it to
// the end marker; what lies beneath the reader (decryption, decompression,
// progress) is the caller's. Errors of the reader are returned as they are,
// with no context of their own.
//
// Extraction writes only beneath the destination, under the stored bytes of
// each name: every name passes check_entry_path, only regular files and
// folders are written, every folder on the way is entered without following
// symbolic links, and a file is written under a hidden temporary name and
// renamed over its target once whole (a planted link there is replaced,
// never written through). An entry refused for its name or type is reported
// and passed over; the others are still extracted. What was written before a
// failure stays, and no file is ever left half-written under its own name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry.hpp"
#include "archive/paths.hpp"
#include "tar/tar.hpp"
#include "base/result.hpp"

namespace vltx::platform {
struct FileIdentity;
}  // namespace vltx::platform

namespace vltx::archive {

// Hands every entry to `visit` as it is read, in archive order; the content
// of each is read past and nothing is kept, so the memory used does not grow
// with the number of entries. A failure `visit` returns ends the walk and is
// returned as it is. Returns the number of entries.
base::Result<std::uint64_t> visit_tar_entries(tar::TarReader& reader, const EntryVisitor& visit);

// Every entry gathered in a vector: for tests and fuzzing of small streams
// only, since nothing bounds it.
inline base::Result<std::vector<ArchiveEntry>> list_tar_entries(tar::TarReader& reader) {
  std::vector<ArchiveEntry> entries;
  VLTX_TRY(visit_tar_entries(reader, [&](const ArchiveEntry& e) -> base::Status {
    entries.push_back(e);
    return {};
  }));
  return entries;
}

// Reads every byte of every entry.
base::Result<TestReport> test_tar_entries(tar::TarReader& reader);

// Creates the destination folder with its missing parents; failure:
// "папка {destination}" over the system's error.
base::Status create_destination(const fs::path& destination);

// Extracts the entries that `selection` takes (all when it is empty; matched
// against the stored bytes of each path) into the existing folder
// `destination`, and reports how many it extracted and which it refused:
// names refused by check_entry_path (with its text), selected entries that
// are not regular files or folders ("небезопасная запись в архиве (ссылка или
// специальный файл): {path}"), names with a ".." the unpacker declines
// ("небезопасный путь в архиве: {path}"), files and folders whose name, or
// the name of a folder on their way, has the shape of our temporary files'
// (platform::looks_like_temp_name: "нельзя извлечь под именем временного
// файла программы: {path}"), and files whose target is
// the archive being read, `source` when given (itself, another hard link of
// it, or a symbolic link to it: "нельзя заменить извлекаемый архив:
// {path}"; told by the writers where they find the name taken).
// Failures, which end the extraction: "извлечение {path}" over an unpacking
// error; the reader's errors as they are.
// Files get the entry's mtime (0 becomes 1 s) as access and write time and
// lose their write bits when the entry's mode lacks the owner-write bit;
// such folders lose the write bits of group and others as their entry comes
// (each entry of a folder in turn) and keep their owner's, so the entries
// after them still go in.
// What the extraction keeps besides the folders of the current path does
// not grow with the depth of the tree or the length of its names: a few
// bytes for each folder that was there before (or is entered again) and
// gets files, so that it is swept of what killed runs left only once.
// `on_entry`, when given, hears the path (as text) of each entry about to
// be written, so progress reports can name it.
//
// The files are written by up to `writer_threads` threads of their own while
// this thread reads on (0: written here, one after another); what lands on
// the disk is the same either way (see detail/file_writers.hpp).
inline constexpr unsigned kWriterThreads = 3;
base::Result<ExtractReport> extract_entries(tar::TarReader& reader, const fs::path& destination,
                                            const std::vector<std::string>& selection,
                                            const std::function<void(std::string_view)>& on_entry = {},
                                            unsigned writer_threads = kWriterThreads,
                                            const platform::FileIdentity* source = nullptr);

}  // namespace vltx::archive
