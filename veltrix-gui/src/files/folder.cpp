/*
 * Lists a folder's entries as DirRecord values with type, size and modification time. DirReader
 * wraps a folder stream and can be used one entry at a time (next, next_brief) or drained with
 * rest. rest reads all remaining names first and then their metadata, split across threads for
 * large folders. Entries whose full path is in the unprobed mount set are reported as folders with
 * no metadata call. Helper functions classify a path and turn a typed address into a folder or
 * archive.
 */
#include "files/folder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "files/paths.hpp"
#include "desktop/file_system.hpp"

namespace veltrix::files {
namespace {

void fill_from_info(DirRecord& r, const desktop::FileInfo& info) {
  r.is_dir = info.kind == desktop::FileInfo::Kind::Folder;
  r.is_regular = info.kind == desktop::FileInfo::Kind::Regular;
  r.size = info.size;
  r.modified = vltx::base::Instant::from_unix(info.modified_seconds, info.modified_nanos);
}

// Reads the metadata of records [begin, end) that are to be probed; `read`
// gets 1 for each record that keeps its place in the listing.
void stat_records(const desktop::FolderStream& folder, std::vector<DirRecord>& records,
                  std::vector<unsigned char>& read, std::size_t begin, std::size_t end) {
  // Unprobed records keep their place without a metadata call. A record whose child_info fails
  // stays 0 in read, so rest drops it.
  for (std::size_t i = begin; i < end; ++i) {
    DirRecord& r = records[i];
    if (!r.probed) {
      read[i] = 1;
      continue;
    }
    const std::optional<desktop::FileInfo> info = folder.child_info(r.name);
    if (!info) continue;
    fill_from_info(r, *info);
    read[i] = 1;
  }
}

// Below this many entries one thread reads the metadata alone.
constexpr std::size_t kEntriesPerThread = 4096;
// Up to 4 threads read metadata, the calling thread included.
constexpr unsigned kMaxThreads = 4;

}  // namespace

std::string OsError::text(std::string_view description) const {
  // An empty description falls back to strerror, giving "<message> (os error 13)" for code 13.
  return (description.empty() ? std::string(std::strerror(code)) : std::string(description)) + " (os error " +
         std::to_string(code) + ")";
}

bool is_archive_candidate(const DirRecord& record) { return record.is_regular && is_archive_path(record.name); }

// Kept on the heap and owned through Closer; resetting dir_ ends the stream.
struct DirReader::Stream {
  desktop::FolderStream folder;
  std::string path;          // for the full paths of unprobed mount points
  const MountSet* unprobed;  // may be null
};

void DirReader::Closer::operator()(Stream* s) const { delete s; }

vltx::base::Result<DirReader, OsError> DirReader::open(const std::string& path, const MountSet* unprobed) {
  int error = 0;
  std::optional<desktop::FolderStream> folder = desktop::FolderStream::open(path, error);
  if (!folder) return OsError{error};
  // An empty set becomes null, so unprobed() does no lookups at all.
  if (unprobed != nullptr && unprobed->empty()) unprobed = nullptr;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return DirReader(new Stream{std::move(*folder), std::move(trimmed), unprobed});
}

bool DirReader::unprobed(const std::string& name) const {
  return dir_->unprobed != nullptr && dir_->unprobed->count(join_path(dir_->path, name)) != 0;
}

// When the stream runs out, dir_ is reset, so every later call returns nullopt at once.
std::optional<desktop::FolderEntry> DirReader::next_entry() {
  if (!dir_) return std::nullopt;
  std::optional<desktop::FolderEntry> e = dir_->folder.next();
  if (!e) dir_.reset();
  return e;
}

std::optional<DirRecord> DirReader::next() {
  while (std::optional<desktop::FolderEntry> e = next_entry()) {
    DirRecord r;
    r.name = std::move(e->name);
    if (unprobed(r.name)) {
      r.is_dir = true;
      r.probed = false;
      return r;
    }
    // An entry whose metadata cannot be read is skipped, and the loop moves to the next name.
    const std::optional<desktop::FileInfo> info = dir_->folder.child_info(r.name);
    if (!info) continue;
    fill_from_info(r, *info);
    return r;
  }
  return std::nullopt;
}

std::optional<DirReader::Brief> DirReader::next_brief() {
  while (std::optional<desktop::FolderEntry> e = next_entry()) {
    if (unprobed(e->name)) return Brief{std::move(e->name), true, false};
    // The type the folder entry already carries saves a metadata call; child_info is called only
    // when that type is Unknown.
    if (e->type != desktop::FolderEntry::Type::Unknown) {
      const bool is_dir = e->type == desktop::FolderEntry::Type::Folder;
      return Brief{std::move(e->name), is_dir, true};
    }
    const std::optional<desktop::FileInfo> info = dir_->folder.child_info(e->name);
    if (!info) continue;
    return Brief{std::move(e->name), info->kind == desktop::FileInfo::Kind::Folder, true};
  }
  return std::nullopt;
}

std::vector<DirRecord> DirReader::rest() {
  std::vector<DirRecord> records;
  // A reader already drained by next or next_brief gives an empty vector.
  if (!dir_) return records;
  const desktop::FolderStream& folder = dir_->folder;
  // First pass: names only, so the list is complete before any metadata is read.
  while (std::optional<desktop::FolderEntry> e = dir_->folder.next()) {
    DirRecord r;
    r.name = std::move(e->name);
    if (unprobed(r.name)) {
      r.is_dir = true;
      r.probed = false;
    }
    records.push_back(std::move(r));
  }

  // The metadata: one fstatat per entry, on up to four threads for a large
  // folder (the calls are independent; the kernel serves them in parallel).
  std::vector<unsigned char> read(records.size(), 0);
  const std::size_t n = records.size();
  // hardware_concurrency may report 0, so at least 1 is assumed.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  // With 10000 entries on 8 cores, n / 4096 is 2, so there are 2 parts with a step of 5000: one
  // helper takes [5000, 10000) and this thread takes [0, 5000). Fewer than 8192 entries give one
  // part.
  const std::size_t parts =
      std::min<std::size_t>({std::size_t{kMaxThreads}, std::size_t{hardware}, std::max<std::size_t>(1, n / kEntriesPerThread)});
  std::vector<std::thread> helpers;
  const std::size_t step = (n + parts - 1) / parts;
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t begin = p * step, end = std::min(n, begin + step);
    if (begin >= end) break;
    try {
      // Each part writes only its own indices of records and read, and neither vector is resized
      // while threads run, so no lock is taken.
      helpers.emplace_back(stat_records, std::cref(folder), std::ref(records), std::ref(read), begin, end);
    } catch (const std::system_error&) {
      stat_records(folder, records, read, begin, end);  // no thread to be had: this one does it
    }
  }
  // The calling thread always does the first range, which for n = 0 is empty.
  stat_records(folder, records, read, 0, std::min(n, step));
  // The threads must finish before dir_ is reset, because they read through the folder stream it
  // owns.
  for (std::thread& t : helpers) t.join();
  dir_.reset();

  std::size_t kept = 0;
  // Packs the kept records to the front in their original order.
  for (std::size_t i = 0; i < n; ++i) {
    if (!read[i]) continue;
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.resize(kept);
  return records;
}

vltx::base::Result<std::vector<DirRecord>, OsError> read_folder(const std::string& path, const MountSet* unprobed) {
  auto reader = DirReader::open(path, unprobed);
  if (!reader) return reader.error();
  return reader->rest();
}

// file_info is called with true here and with false in is_regular_file_no_follow, so a link is
// judged here by what it leads to.
PathKind path_kind(const std::string& path) {
  const std::optional<desktop::FileInfo> info = desktop::file_info(path, true);
  if (!info) return PathKind::Missing;
  if (info->kind == desktop::FileInfo::Kind::Folder) return PathKind::Folder;
  if (info->kind == desktop::FileInfo::Kind::Regular) return PathKind::RegularFile;
  return PathKind::Other;
}

bool is_regular_file_no_follow(const std::string& path) {
  const std::optional<desktop::FileInfo> info = desktop::file_info(path, false);
  return info && info->kind == desktop::FileInfo::Kind::Regular;
}

// The name check comes first, so only names that look like archives cost a metadata call.
bool is_archive_file(const std::string& path) { return is_archive_path(path) && is_regular_file_no_follow(path); }

Address resolve_address(std::string_view typed) {
  Address a;
  a.path = std::string(vltx::base::trim_unicode_white_space(typed));
  // Blank input returns an empty path, and kind keeps its default value.
  if (a.path.empty()) return a;
  // A folder wins over an archive. A path that is neither keeps the default kind.
  if (path_kind(a.path) == PathKind::Folder)
    a.kind = AddressKind::Folder;
  else if (is_archive_file(a.path))
    a.kind = AddressKind::Archive;
  return a;
}

}  // namespace veltrix::files
