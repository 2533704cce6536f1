// The shared libraries a program needs, read from its ELF dynamic section
// and looked up as the dynamic loader would, without running anything.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win/win.hpp"

namespace setup::win {
namespace {

constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtDynamic = 2;
constexpr std::int64_t kDtNull = 0;
constexpr std::int64_t kDtNeeded = 1;
constexpr std::int64_t kDtStrtab = 5;
constexpr std::int64_t kDtStrsz = 10;

template <typename T>
std::optional<T> read_at(std::string_view bytes, std::uint64_t offset) {
  // The check is written as a subtraction so that offset plus size cannot overflow. For example,
  // 64 bytes read at offset 60 for an 8-byte T leaves only 4 bytes, so the result is nullopt.
  // memcpy reads unaligned fields in the host's byte order.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// 64-bit little-endian ELF, as the programs are built; its machine number.
std::optional<std::uint16_t> elf64_machine(std::string_view bytes) {
  // Byte 4 equal to 2 means 64-bit and byte 5 equal to 1 means little-endian in the ELF
  // identification; 64 is the size of the ELF64 header, and e_machine sits at 0x12.
  if (bytes.size() < 64 || bytes.substr(0, 4) != "\x7f" "ELF" || bytes[4] != 2 || bytes[5] != 1) return std::nullopt;
  return read_at<std::uint16_t>(bytes, 0x12);
}

bool is_library_for(const fs::path& file, std::uint16_t machine) {
  // Checked first so that a missing path is never opened.
  if (path_kind(file) == Kind::Missing) return false;
  // The header is enough; a link to a library is followed as the loader does.
  auto bytes = read_file_head(file, 64);
  if (!bytes) return false;
  auto m = elf64_machine(bytes.value());
  return m && *m == machine;
}

// The ld.so cache's entries for `name`, in the file's order. Both layouts
// are read: the new one alone, and the new one behind the old one.
std::vector<fs::path> cache_entries(std::string_view cache, std::string_view name) {
  std::vector<fs::path> found;
  constexpr std::string_view kOld = "ld.so-1.7.0";
  constexpr std::string_view kNew = "glibc-ld.so.cache1.1";
  std::uint64_t start = 0;
  if (cache.starts_with(kOld)) {
    auto n = read_at<std::uint32_t>(cache, 12);
    if (!n) return found;
    // The old header is 16 bytes, with its entry count at 12, followed by 12 bytes per entry,
    // rounded up to 8. For example, 3 entries give 16 + 36 = 52, which rounds to 56; 0 entries
    // give 16.
    start = (16 + std::uint64_t{*n} * 12 + 7) & ~std::uint64_t{7};
  }
  // Checking the size first keeps substr from throwing when start lies past the end.
  if (cache.size() < start || cache.substr(start, kNew.size()) != kNew) return found;
  // The new header's 20-byte magic is followed by its entry count; the header is 48 bytes and each
  // entry 24, with key and value offsets at 4 and 8. String offsets count from the start of the
  // new header.
  auto count = read_at<std::uint32_t>(cache, start + 20);
  if (!count) return found;
  constexpr std::uint64_t kHeader = 48, kEntry = 24;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = start + kHeader + i * kEntry;
    auto key = read_at<std::uint32_t>(cache, at + 4);
    auto value = read_at<std::uint32_t>(cache, at + 8);
    // A cache cut short ends the list at the last whole entry.
    if (!key || !value) break;
    auto text = [&](std::uint32_t off) -> std::string_view {
      const std::uint64_t pos = start + off;
      // An offset past the end gives an empty string, which matches only an empty name.
      if (pos >= cache.size()) return {};
      std::string_view rest = cache.substr(pos);
      return rest.substr(0, rest.find('\0'));
    };
    if (text(*key) == name) found.emplace_back(std::string(text(*value)));
  }
  return found;
}

}  // namespace

// Reads at most `limit` bytes, retrying reads interrupted by a signal, and stops at end of file,
// so a shorter file gives a shorter string. errno is saved before close can change it.
Result<std::string, int> read_file_head(const fs::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{errno};
  std::string out(limit, '\0');
  std::size_t done = 0;
  while (done < limit) {
    ssize_t n = ::read(fd, out.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Err{err};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

std::optional<std::vector<std::string>> needed_libraries(std::string_view elf) {
  if (!elf64_machine(elf)) return std::nullopt;
  auto phoff = read_at<std::uint64_t>(elf, 0x20);
  auto phentsize = read_at<std::uint16_t>(elf, 0x36);
  auto phnum = read_at<std::uint16_t>(elf, 0x38);
  // The program header table's offset, entry size and count live at 0x20, 0x36 and 0x38. An entry
  // smaller than Elf64_Phdr's 56 bytes cannot hold the fields read below.
  if (!phoff || !phentsize || !phnum || *phentsize < 56) return std::nullopt;
  struct Segment {
    std::uint32_t type;
    std::uint64_t offset, vaddr, filesz;
  };
  std::vector<Segment> segments;
  for (std::uint64_t i = 0; i < *phnum; ++i) {
    const std::uint64_t at = *phoff + i * *phentsize;
    auto type = read_at<std::uint32_t>(elf, at);
    auto offset = read_at<std::uint64_t>(elf, at + 0x08);
    auto vaddr = read_at<std::uint64_t>(elf, at + 0x10);
    auto filesz = read_at<std::uint64_t>(elf, at + 0x20);
    if (!type || !offset || !vaddr || !filesz) return std::nullopt;
    segments.push_back({*type, *offset, *vaddr, *filesz});
  }
  // Turns a virtual address into a file offset through the PT_LOAD segment that covers it. For
  // example, a segment with vaddr 0x1000, offset 0 and filesz 0x2000 puts a strtab at 0x1500 at
  // file offset 0x500.
  auto file_offset = [&](std::uint64_t vaddr) -> std::optional<std::uint64_t> {
    for (const auto& s : segments)
      if (s.type == kPtLoad && vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) return vaddr - s.vaddr + s.offset;
    return std::nullopt;
  };
  std::vector<std::string> needed;
  for (const auto& s : segments) {
    if (s.type != kPtDynamic) continue;
    std::vector<std::uint64_t> names;
    std::optional<std::uint64_t> strtab, strsz;
    // Dynamic entries are a 16-byte tag and value pair; DT_NULL ends the list before the segment
    // does.
    for (std::uint64_t at = s.offset; at + 16 <= s.offset + s.filesz; at += 16) {
      auto tag = read_at<std::int64_t>(elf, at);
      auto val = read_at<std::uint64_t>(elf, at + 8);
      if (!tag || !val) return std::nullopt;
      if (*tag == kDtNull) break;
      if (*tag == kDtNeeded) names.push_back(*val);
      if (*tag == kDtStrtab) strtab = *val;
      if (*tag == kDtStrsz) strsz = *val;
    }
    // A dynamic segment with no DT_NEEDED has no need of its string table.
    if (names.empty()) continue;
    if (!strtab || !strsz) return std::nullopt;
    auto table = file_offset(*strtab);
    // The subtraction keeps the bounds check free of overflow.
    if (!table || *table > elf.size() || elf.size() - *table < *strsz) return std::nullopt;
    const std::string_view strings = elf.substr(*table, *strsz);
    for (auto off : names) {
      if (off >= strings.size()) return std::nullopt;
      std::string_view rest = strings.substr(off);
      // Each name runs to its first NUL, or to the end of the table if none follows.
      needed.emplace_back(rest.substr(0, rest.find('\0')));
    }
  }
  return needed;
}

// LD_LIBRARY_PATH is split on ':' and ';'. For example, "a::b" gives "a", "." and "b", and a
// trailing ':' adds ".".
LibrarySearch LibrarySearch::of_system() {
  LibrarySearch s;
  if (auto v = env_var("LD_LIBRARY_PATH")) {
    std::string_view rest = *v;
    while (true) {
      const size_t end = rest.find_first_of(":;");
      // An empty item means the current folder, to the loader as well.
      std::string_view item = rest.substr(0, end);
      s.library_path.emplace_back(item.empty() ? std::string(".") : std::string(item));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  s.cache_file = "/etc/ld.so.cache";
  s.default_dirs = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"};
  return s;
}

// Opened names are added only when not already needed, so each is looked up once, after the needed
// ones. The cache is read up to 256 MiB; an unreadable cache counts as empty and is skipped.
std::optional<std::vector<std::string>> missing_libraries(std::string_view elf, const LibrarySearch& search,
                                                          const std::vector<std::string>& opened) {
  auto machine = elf64_machine(elf);
  auto needed = needed_libraries(elf);
  if (!machine || !needed) return std::nullopt;
  for (const auto& name : opened)
    if (std::find(needed->begin(), needed->end(), name) == needed->end()) needed->push_back(name);
  std::string cache;
  if (!search.cache_file.empty())
    if (auto text = read_file(search.cache_file, std::size_t{1} << 28)) cache = std::move(text.value());
  std::vector<std::string> missing;
  for (const auto& name : *needed) {
    bool found = false;
    // A name with a slash is taken as a path and looked for nowhere else. Other names go through
    // the library path, then the cache, then the default folders, and the first file that is a
    // 64-bit ELF for the program's machine ends the search.
    if (name.find('/') != std::string::npos) {
      found = is_library_for(name, *machine);
    } else {
      for (const auto& dir : search.library_path)
        if (!found && is_library_for(dir / name, *machine)) found = true;
      if (!found)
        for (const auto& path : cache_entries(cache, name))
          if (!found && is_library_for(path, *machine)) found = true;
      for (const auto& dir : search.default_dirs)
        if (!found && is_library_for(dir / name, *machine)) found = true;
    }
    if (!found) missing.push_back(name);
  }
  return missing;
}

}  // namespace setup::win
