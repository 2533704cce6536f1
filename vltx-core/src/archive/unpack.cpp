#include "archive/unpack.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "archive/detail/file_writers.hpp"
#include "platform/fs.hpp"

using vltx::base::Result;
using vltx::base::Status;

namespace vltx::archive {
namespace {

ArchiveEntry describe(const tar::Entry& e) {
  ArchiveEntry out;
  out.stored_path = entry_path_bytes(e.path);
  out.path = to_text_lossy(out.stored_path);
  out.size = e.type == tar::type::kSparse && !e.gnu_magic ? 0 : e.size;
  if (e.mtime) {
    base::Instant t = base::Instant::from_unix(*e.mtime);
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

struct IdentityHash {
  std::size_t operator()(const platform::FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

struct Extractor {
  Extractor(tar::TarReader& r, platform::Dir root, unsigned writer_threads)
      : reader(r), folders(std::move(root)), writers(writer_threads) {}

  tar::TarReader& reader;
  // The folders of the current entry's path beneath the destination: the
  // next entry keeps the components it shares with it and enters only the
  // others, so entries that move between two deep folders cost the
  // components that changed, not a walk from the destination.
  platform::DirStack folders;
  // The current folder of `folders` as the writers hold it: one copy of its
  // descriptor while entries stay in it.
  std::shared_ptr<const platform::Dir> shared_folder;
  detail::FileWriters writers;
  // What a large file's content passes through on its way to the disk: small
  // enough to stay in the processor's cache between the decoder's copy into
  // it and the system's copy out of it, beside the decoder's own window and
  // the page-cache pages being filled (at 256 KiB they no longer did, and the
  // system's copy took about five times as long).
  static constexpr std::size_t kBuffer = 64 * 1024;
  std::unique_ptr<std::uint8_t[]> buffer;
  // Set when a writer failed: the walk stops, and the writers' failure is
  // the extraction's.
  bool writer_failed = false;
  // For each level of `folders`: whether this extraction made that folder
  // when it last entered it. A folder made just now holds nothing a killed
  // run left, so it needs no sweep.
  std::vector<bool> made_levels;
  // Folders that were there before (or entered again) and have been rid of
  // what killed runs left: sixteen bytes each, whatever their depth, and
  // only for folders that get files. The state of every other folder lives
  // on its level of `folders` and goes with it, so what the extraction
  // keeps does not grow with the depth of the tree or the names in it.
  std::unordered_set<platform::FileIdentity, IdentityHash> swept_folders;
  // The key of the current folder of `folders` (its components joined by
  // "/"), grown and cut with it.
  std::string folder_key;
  ExtractReport report;
  // The entries refused here, each with the number of files handed to the
  // writers before it: the writers refuse files too (those whose name holds
  // the archive being read), and the two lists are merged in entry order.
  std::vector<std::pair<std::uint64_t, RefusedEntry>> refused_here;
  std::function<void(std::string_view)> on_entry;
  // The archive being read, which no entry may replace. The writers test
  // for it where they find a file's name taken: they look at what has the
  // name there anyway, and a look from this thread at names the writers are
  // making in the same folder would make both wait for the folder's lock.
  const platform::FileIdentity* source = nullptr;

  // The folder of the first `count` components, each made when missing and
  // entered without following links. The cost is the components that differ
  // from the current folder's, in steps and in bytes of keys.
  Result<const platform::Dir*> enter(const std::vector<std::string>& parts, std::size_t count) {
    std::size_t same = 0;
    while (same < folders.depth() && same < count && folders.name(same) == parts[same]) ++same;
    if (same != folders.depth() || same != count) shared_folder.reset();
    truncate_folders(same);
    for (std::size_t i = same; i < count; ++i) {
      const std::size_t parent_key = folder_key.size();
      if (i > 0) folder_key += '/';
      folder_key += parts[i];
      // A file still being written where this folder goes comes first, as
      // it would one entry after another.
      writers.wait_for_path(folder_key);
      bool made = false;
      Status pushed = folders.push(parts[i], true, &made);
      if (!pushed.ok()) {
        folder_key.resize(parent_key);
        return std::move(pushed).error();
      }
      made_levels.push_back(made);
    }
    return folders.current();
  }

  // Leaves the folders from level `depth` on.
  void truncate_folders(std::size_t depth) {
    if (depth >= folders.depth()) return;
    folders.truncate(depth);
    made_levels.resize(depth);
    std::size_t key_size = 0;
    for (std::size_t i = 0; i < depth; ++i) key_size += (i > 0 ? 1 : 0) + folders.name(i).size();
    folder_key.resize(key_size);
  }

  // Rids the current folder (`dir`, at level `depth`) of the part files
  // that a killed extraction left there, once per extraction, before this
  // one adds its own.
  void sweep(const platform::Dir& dir, std::size_t depth) {
    if (depth > 0 && made_levels[depth - 1]) return;
    auto identity = dir.identity();
    if (identity.ok() && !swept_folders.insert(*identity).second) return;
    platform::remove_dead_temp_files(dir.fd(), detail::FileWriting::kPrefix, detail::FileWriting::kSuffix);
  }

  // The content goes to a hidden file beside the target, which takes the
  // target's name only once it is whole: a cancel, a full disk, a damaged
  // chunk or a signal (the file is registered for the program's handler)
  // leave the name as it was. Every byte the tar reader hands out comes from
  // a chunk that the read-ahead stage has already opened and authenticated,
  // so a whole file is an authenticated one; the end of the stream, checked
  // after the last entry, cannot change what it holds. A small file is read
  // whole and handed to the writer threads; a larger one is written here as
  // it is read (see detail/file_writers.hpp).
  Status write_file(const tar::Entry& entry, const std::vector<std::string>& parts, const std::string& path) {
    if (!entry.mode) return base::Failure("поле режима не читается");
    VLTX_TRY_ASSIGN(const platform::Dir* dir, enter(parts, parts.size() - 1));
    if (!shared_folder) {
      sweep(*dir, parts.size() - 1);
      VLTX_TRY_ASSIGN(platform::Dir copy, dir->duplicate());
      shared_folder = std::make_shared<const platform::Dir>(std::move(copy));
    }
    const std::int64_t mtime = entry.mtime.value_or(0);
    detail::FileTarget target{shared_folder, parts.back(), folder_key.empty() ? parts.back() : folder_key + "/" + parts.back(), path,
                              mtime == 0 ? 1 : mtime, platform::is_read_only(*entry.mode), source};
    using Writers = detail::FileWriters;
    if (entry.size <= Writers::kPieceSize) {
      std::optional<Writers::Piece> piece = writers.piece(static_cast<std::size_t>(entry.size));
      if (!piece) return stop_for_writers();
      const std::span<std::uint8_t> room = piece->room().first(static_cast<std::size_t>(entry.size));
      while (piece->size < room.size()) {
        VLTX_TRY_ASSIGN(const std::size_t n, reader.read(room.subspan(piece->size)));
        if (n == 0) break;
        piece->size += n;
      }
      return writers.whole(std::move(target), std::move(*piece)) ? Status() : stop_for_writers();
    }
    if (!writers.begin(std::move(target))) return stop_for_writers();
    if (!buffer) buffer.reset(new std::uint8_t[kBuffer]);
    for (;;) {
      auto n = reader.read(std::span<std::uint8_t>(buffer.get(), kBuffer));
      if (!n.ok()) {
        writers.drop();
        return std::move(n).error();
      }
      if (*n == 0) break;
      if (!writers.write(std::span<const std::uint8_t>(buffer.get(), *n))) return stop_for_writers();
    }
    if (!writers.end()) return stop_for_writers();
    return {};
  }

  Status stop_for_writers() {
    writers.drop();
    writer_failed = true;
    return {};
  }

  // A read-only folder loses the write bits of group and others but keeps
  // its owner's: like the folders of the system the format comes from, it
  // still takes new files, so the entries after it, a second extraction
  // into it and its owner's removal all work. That is why the mode is set
  // at once, as the entry comes, with nothing kept for later.
  Status make_dir(const tar::Entry& entry, const std::vector<std::string>& parts) {
    if (!entry.mode) return base::Failure("поле режима не читается");
    VLTX_TRY_ASSIGN(const platform::Dir* dir, enter(parts, parts.size()));
    if (!platform::is_read_only(*entry.mode)) return {};
    VLTX_TRY_ASSIGN(const platform::FileInfo info, dir->info());
    if ((info.mode & 0022u) == 0) return {};
    return dir->set_mode(info.mode & ~0022u);
  }

  // A refused entry is noted and passed over (its content is read past).
  void refuse(std::string_view name, std::string reason) {
    ++report.refused_count;
    if (refused_here.size() >= kMaxRefusedKept) return;
    refused_here.emplace_back(writers.files_given(), RefusedEntry{path_for_message(name), std::move(reason)});
  }

  // Once the writers are done: their refusals join the report, in entry
  // order with those made here, and are no longer counted as extracted.
  void gather_refused() {
    const std::vector<detail::FileWriters::Refused> written = writers.refused_files();
    report.refused_count += writers.refused_count();
    report.objects -= writers.refused_count();
    std::size_t here = 0, there = 0;
    while (report.refused.size() < kMaxRefusedKept && (here < refused_here.size() || there < written.size())) {
      // An entry refused here came before the files handed over after it.
      if (there == written.size() || (here < refused_here.size() && refused_here[here].first <= written[there].number)) {
        report.refused.push_back(std::move(refused_here[here++].second));
      } else {
        const std::string& path = written[there++].text;
        report.refused.push_back(RefusedEntry{path, refused_source_reason(path)});
      }
    }
  }

  static std::string refused_source_reason(const std::string& path) { return "нельзя заменить извлекаемый архив: " + path; }

  Status run(Selection& selection) {
    for (;;) {
      VLTX_TRY_ASSIGN(const tar::Entry* entry, reader.next());
      if (entry == nullptr) break;
      // Selections and checks see the stored bytes; messages show them
      // written out.
      const std::string_view name = entry_path_bytes(entry->path);
      if (!selection.takes(name)) continue;
      if (Status checked = check_entry_path(name); !checked.ok()) {
        refuse(name, checked.error().full());
        continue;
      }
      const std::string path = path_for_message(name);
      if (!is_extractable_type(entry->type)) {
        refuse(name, "небезопасная запись в архиве (ссылка или специальный файл): " + path);
        continue;
      }
      auto parts = unpack_components(entry->path);
      if (!parts) {
        refuse(name, "небезопасный путь в архиве: " + path);
        continue;
      }
      if (!parts->empty()) {
        // A file or folder of ours is told from a dead run's leftover by its
        // name (and its lock or its record): nothing extracted may take such
        // a name, neither the entry's own nor a folder on its way, or a
        // later run there would take it for its own.
        if (std::any_of(parts->begin(), parts->end(),
                        [](const std::string& part) { return platform::looks_like_temp_name(part); })) {
          refuse(name, "нельзя извлечь под именем временного файла программы: " + path);
          continue;
        }
        if (on_entry) on_entry(path);
        Status s = entry->type == tar::type::kDir ? make_dir(*entry, *parts) : write_file(*entry, *parts, path);
        if (!s.ok()) return std::move(s).error().context("извлечение " + path);
        if (writer_failed) return {};
      }
      ++report.objects;
    }
    return {};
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
  if (!s.ok()) return std::move(s).error().context("папка " + file_path_for_message(destination));
  return {};
}

Result<ExtractReport> extract_entries(tar::TarReader& reader, const fs::path& destination,
                                      const std::vector<std::string>& selection,
                                      const std::function<void(std::string_view)>& on_entry, unsigned writer_threads,
                                      const platform::FileIdentity* source) {
  auto root = platform::Dir::open(destination);
  if (!root.ok()) return std::move(root).error().context("папка " + file_path_for_message(destination));
  Extractor extractor(reader, std::move(root).value(), writer_threads);
  extractor.on_entry = on_entry;
  extractor.source = source;
  Selection selected(selection);
  Status run = extractor.run(selected);
  // What was handed over is written; a writer's failure comes first in the
  // entries' order, so it is the one reported.
  Status written = extractor.writers.finish();
  VLTX_TRY(written);
  VLTX_TRY(run);
  extractor.gather_refused();
  extractor.report.unmatched = selected.unmatched();
  return std::move(extractor.report);
}

}  // namespace vltx::archive
