#include "archive/unpack.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/fs.hpp"

namespace vltx {
namespace {

ArchiveEntry describe(const tar::Entry& e) {
  ArchiveEntry out;
  out.stored_path = entry_path_bytes(e.path);
  out.path = to_text_lossy(out.stored_path);
  out.size = e.type == tar::type::kSparse && !e.gnu_magic ? 0 : e.size;
  if (e.mtime) {
    Instant t = Instant::from_unix(*e.mtime);
    if (t.in_range()) out.mtime = t;
  }
  out.is_dir = e.type == tar::type::kDir;
  return out;
}

bool is_extractable_type(char type) {
  return type == tar::type::kFile || type == tar::type::kOldFile || type == tar::type::kDir ||
         type == tar::type::kContiguous;
}

// The components the unpacker writes: root and "." dropped (on Windows a
// drive prefix too); none at all when a ".." is met.
std::optional<std::vector<std::string>> unpack_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    // A drive prefix ("C:") as the first component stands for the root
    // there; on Linux it is an ordinary folder name.
    if (kHostNameRules == NameRules::Windows && parts.empty() && part.size() == 2 && part[1] == ':') continue;
    parts.emplace_back(part);
  }
  return parts;
}

// "a/b/c" from components, as text for messages.
std::string joined_text(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& p : parts) path += (path.empty() ? "" : "/") + p;
  return to_text_lossy(path);
}

struct Extractor {
  tar::TarReader& reader;
  platform::Dir root;
  // The folder the last entry went into, by its components beneath the
  // destination: entries of one folder, and a folder's first entries after
  // it, reuse it instead of walking down from the destination again, so a
  // deep tree costs one step per new folder, not one per level per entry.
  std::vector<std::string> cached_parts;
  platform::Dir cached_dir;
  // Folders to mark read-only once every entry is written, by their
  // components beneath the destination.
  std::set<std::vector<std::string>> read_only_dirs;

  // The folder of the first `count` components, each made when missing and
  // entered without following links.
  Result<const platform::Dir*> enter(const std::vector<std::string>& parts, std::size_t count) {
    if (count == 0) return &root;
    std::size_t have = 0;
    if (cached_dir.fd() >= 0 && cached_parts.size() <= count &&
        std::equal(cached_parts.begin(), cached_parts.end(), parts.begin())) {
      have = cached_parts.size();
    }
    const platform::Dir* from = have > 0 ? &cached_dir : &root;
    platform::Dir dir;
    for (std::size_t i = have; i < count; ++i) {
      auto child = from->open_child(parts[i], true);
      if (!child.ok()) {
        // The cache may stand for less than it did: start afresh next time.
        cached_parts.clear();
        cached_dir = platform::Dir();
        return std::move(child).error();
      }
      dir = std::move(child).value();
      from = &dir;
    }
    if (have < count) {
      cached_dir = std::move(dir);
      cached_parts.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return &cached_dir;
  }

  Status write_file(const tar::Entry& entry, const std::vector<std::string>& parts) {
    if (!entry.mode) return Failure("unreadable mode field");
    VLTX_TRY_ASSIGN(const platform::Dir* dir, enter(parts, parts.size() - 1));
    VLTX_TRY_ASSIGN(platform::File file, dir->create_file_replacing(parts.back()));
    std::uint8_t buf[65536];
    for (;;) {
      VLTX_TRY_ASSIGN(std::size_t n, reader.read(buf));
      if (n == 0) break;
      VLTX_TRY(file.write(std::span<const std::uint8_t>(buf, n)));
    }
    std::int64_t mtime = entry.mtime.value_or(0);
    VLTX_TRY(platform::set_file_times(file, mtime == 0 ? 1 : mtime));
    if (platform::is_read_only(*entry.mode)) {
      VLTX_TRY_ASSIGN(platform::FileInfo info, platform::fstat_info(file));
      VLTX_TRY(file.set_mode(info.mode & ~0222u));
    }
    return file.close();
  }

  Status make_dir(const tar::Entry& entry, const std::vector<std::string>& parts) {
    if (!entry.mode) return Failure("unreadable mode field");
    VLTX_TRY(enter(parts, parts.size()));
    if (platform::is_read_only(*entry.mode)) {
      read_only_dirs.insert(parts);
    } else {
      read_only_dirs.erase(parts);
    }
    return {};
  }

  // A read-only folder loses the write bits of group and others but keeps
  // its owner's: like the folders of the system the format comes from, it
  // still takes new files, so a second extraction into it works and its
  // owner can remove it.
  Status apply_dir_modes() {
    for (const auto& parts : read_only_dirs) {
      auto dir = enter(parts, parts.size());
      Status s;
      if (dir.ok()) {
        auto info = (*dir)->info();
        s = info.ok() ? (*dir)->set_mode(info->mode & ~0022u) : Status(std::move(info).error());
      } else {
        s = std::move(dir).error();
      }
      if (!s.ok()) return std::move(s).error().context("извлечение " + joined_text(parts));
    }
    return {};
  }

  Result<std::uint64_t> run(const std::vector<std::string>& selection) {
    std::uint64_t count = 0;
    for (;;) {
      VLTX_TRY_ASSIGN(const tar::Entry* entry, reader.next());
      if (entry == nullptr) break;
      // Selections and checks see the stored bytes; messages show text.
      const std::string_view name = entry_path_bytes(entry->path);
      if (!matches_selection(name, selection)) continue;
      VLTX_TRY(check_entry_path(name));
      const std::string path = to_text_lossy(name);
      if (!is_extractable_type(entry->type)) {
        return Failure("небезопасная запись в архиве (ссылка или специальный файл): " + path);
      }
      auto parts = unpack_components(entry->path);
      if (!parts) return Failure("небезопасный путь в архиве: " + path);
      if (!parts->empty()) {
        Status s = entry->type == tar::type::kDir ? make_dir(*entry, *parts) : write_file(*entry, *parts);
        if (!s.ok()) return std::move(s).error().context("извлечение " + path);
      }
      ++count;
    }
    return count;
  }
};

}  // namespace

Result<std::uint64_t> visit_tar_entries(tar::TarReader& reader, const EntryVisitor& visit) {
  std::uint64_t count = 0;
  for (;;) {
    VLTX_TRY_ASSIGN(const tar::Entry* entry, reader.next());
    if (entry == nullptr) return count;
    VLTX_TRY(visit(describe(*entry)));
    ++count;
  }
}

Result<TestReport> test_tar_entries(tar::TarReader& reader) {
  TestReport report;
  for (;;) {
    VLTX_TRY_ASSIGN(const tar::Entry* entry, reader.next());
    if (entry == nullptr) return report;
    // Sparse holes are counted, not produced: a tiny hostile entry may claim
    // an exabyte of them.
    VLTX_TRY_ASSIGN(std::uint64_t n, reader.drain_content());
    report.bytes += n;
    ++report.objects;
  }
}

Status create_destination(const fs::path& destination) {
  Status s = platform::make_directories(destination);
  if (!s.ok()) return std::move(s).error().context("папка " + destination.string());
  return {};
}

Result<std::uint64_t> extract_entries(tar::TarReader& reader, const fs::path& destination,
                                      const std::vector<std::string>& selection) {
  auto root = platform::Dir::open(destination);
  if (!root.ok()) return std::move(root).error().context("папка " + destination.string());
  Extractor extractor{reader, std::move(root).value(), {}, {}, {}};
  auto count = extractor.run(selection);
  // Folder modes apply to what was written, also when a later entry failed.
  Status modes = extractor.apply_dir_modes();
  if (!count.ok()) return count;
  VLTX_TRY(modes);
  return count;
}

}  // namespace vltx
