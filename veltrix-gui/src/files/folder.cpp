#include "files/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "files/paths.hpp"

namespace veltrix::files {
namespace {

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

void fill_from_stat(DirRecord& r, const struct stat& st) {
  r.is_dir = S_ISDIR(st.st_mode);
  r.is_regular = S_ISREG(st.st_mode);
  r.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  r.modified = vltx::Instant::from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

DirRecord record_from_stat(const char* name, const struct stat& st) {
  DirRecord r;
  r.name = name;
  fill_from_stat(r, st);
  return r;
}

// Reads the metadata of records [begin, end) that are to be probed; `read`
// gets 1 for each record that keeps its place in the listing.
void stat_records(int dir_fd, std::vector<DirRecord>& records, std::vector<unsigned char>& read, std::size_t begin,
                  std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    DirRecord& r = records[i];
    if (!r.probed) {
      read[i] = 1;
      continue;
    }
    struct stat st;
    if (fstatat(dir_fd, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    fill_from_stat(r, st);
    read[i] = 1;
  }
}

// Below this many entries one thread reads the metadata alone.
constexpr std::size_t kEntriesPerThread = 4096;
constexpr unsigned kMaxThreads = 4;

}  // namespace

std::string OsError::text(std::string_view description) const {
  return (description.empty() ? std::string(std::strerror(code)) : std::string(description)) + " (os error " +
         std::to_string(code) + ")";
}

bool is_archive_candidate(const DirRecord& record) { return record.is_regular && is_archive_path(record.name); }

struct DirReader::Stream {
  DIR* dir;
  std::string folder;          // for the full paths of unprobed mount points
  const MountSet* unprobed;    // may be null
};

void DirReader::Closer::operator()(Stream* s) const {
  closedir(s->dir);
  delete s;
}

vltx::Result<DirReader, OsError> DirReader::open(const std::string& path, const MountSet* unprobed) {
  // O_NONBLOCK keeps a FIFO handed over as a folder from blocking the open;
  // O_DIRECTORY then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OsError{errno};
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    int err = errno;
    ::close(fd);
    return OsError{err};
  }
  if (unprobed != nullptr && unprobed->empty()) unprobed = nullptr;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return DirReader(new Stream{d, std::move(folder), unprobed});
}

bool DirReader::unprobed(const char* name) const {
  return dir_->unprobed != nullptr && dir_->unprobed->count(join_path(dir_->folder, name)) != 0;
}

std::optional<DirRecord> DirReader::next() {
  if (!dir_) return std::nullopt;
  int fd = dirfd(dir_->dir);
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir_->dir);
    if (e == nullptr) {
      dir_.reset();
      return std::nullopt;
    }
    if (is_dot_or_dotdot(e->d_name)) continue;
    if (unprobed(e->d_name)) {
      DirRecord r;
      r.name = e->d_name;
      r.is_dir = true;
      r.probed = false;
      return r;
    }
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    return record_from_stat(e->d_name, st);
  }
}

std::optional<DirReader::Brief> DirReader::next_brief() {
  if (!dir_) return std::nullopt;
  int fd = dirfd(dir_->dir);
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir_->dir);
    if (e == nullptr) {
      dir_.reset();
      return std::nullopt;
    }
    if (is_dot_or_dotdot(e->d_name)) continue;
    if (unprobed(e->d_name)) return Brief{e->d_name, true, false};
    if (e->d_type != DT_UNKNOWN) return Brief{e->d_name, e->d_type == DT_DIR, true};
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    return Brief{e->d_name, S_ISDIR(st.st_mode), true};
  }
}

std::vector<DirRecord> DirReader::rest() {
  std::vector<DirRecord> records;
  if (!dir_) return records;
  const int fd = dirfd(dir_->dir);
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir_->dir);
    if (e == nullptr) break;
    if (is_dot_or_dotdot(e->d_name)) continue;
    DirRecord r;
    r.name = e->d_name;
    if (unprobed(e->d_name)) {
      r.is_dir = true;
      r.probed = false;
    }
    records.push_back(std::move(r));
  }

  // The metadata: one fstatat per entry, on up to four threads for a large
  // folder (the calls are independent; the kernel serves them in parallel).
  std::vector<unsigned char> read(records.size(), 0);
  const std::size_t n = records.size();
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts =
      std::min<std::size_t>({std::size_t{kMaxThreads}, std::size_t{hardware}, std::max<std::size_t>(1, n / kEntriesPerThread)});
  std::vector<std::thread> helpers;
  const std::size_t step = (n + parts - 1) / parts;
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t begin = p * step, end = std::min(n, begin + step);
    if (begin >= end) break;
    try {
      helpers.emplace_back(stat_records, fd, std::ref(records), std::ref(read), begin, end);
    } catch (const std::system_error&) {
      stat_records(fd, records, read, begin, end);  // no thread to be had: this one does it
    }
  }
  stat_records(fd, records, read, 0, std::min(n, step));
  for (std::thread& t : helpers) t.join();
  dir_.reset();

  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!read[i]) continue;
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.resize(kept);
  return records;
}

vltx::Result<std::vector<DirRecord>, OsError> read_folder(const std::string& path, const MountSet* unprobed) {
  auto reader = DirReader::open(path, unprobed);
  if (!reader) return reader.error();
  return reader->rest();
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

bool is_regular_file_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_archive_file(const std::string& path) { return is_archive_path(path) && is_regular_file_no_follow(path); }

Address resolve_address(std::string_view typed) {
  Address a;
  a.path = std::string(vltx::trim_unicode_white_space(typed));
  if (a.path.empty()) return a;
  if (path_kind(a.path) == PathKind::Folder)
    a.kind = AddressKind::Folder;
  else if (is_archive_file(a.path))
    a.kind = AddressKind::Archive;
  return a;
}

}  // namespace veltrix::files
