#include "archive/pack.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "archive/detail/chunk_threads.hpp"
#include "base/io.hpp"
#include "platform/fs.hpp"

namespace vltx {
namespace {

// Threads that open and read files ahead of the packer.
constexpr unsigned kReadAheadThreads = 2;

unsigned dir_mode(unsigned mode) { return platform::is_read_only(mode) ? 0555 : 0755; }
unsigned file_mode(unsigned mode) { return platform::is_read_only(mode) ? 0444 : 0644; }

// Every entry of the inputs in packing order, found by one walk that also
// sums the sizes of the files (the progress total): each folder before its
// contents, the entries of a folder sorted by name, links not followed.
// Names are read relative to the open folder, so each costs one lookup. The
// walk keeps its own stack of folders (no recursion, a bounded number of
// them open: platform::DirStack), and it never goes deeper than a path
// extraction would restore.
struct Walk {
  struct Item {
    std::size_t input;       // index of the input it belongs to
    std::size_t name_at;     // its name in `names`, empty for an input itself
    std::uint32_t name_size;
    std::uint32_t depth;     // 0 for an input itself
    platform::FileInfo info;  // as the walk found it (folders use it)
  };
  std::vector<Item> items;
  std::string names;
  std::uint64_t total = 0;
  // The bytes of the archive's folder prefix and its "/" (0 without one).
  std::size_t prefix_bytes = 0;
  // A folder that could not be listed, an entry that could not be examined
  // or a path too long to extract: the walk stopped there; packing fails
  // when it gets there.
  std::optional<Failure> error;
  std::size_t error_after = 0;  // items packed before the failure

  std::string_view name(const Item& item) const { return std::string_view(names).substr(item.name_at, item.name_size); }

  void add(std::size_t input, std::string_view name, std::uint32_t depth, const platform::FileInfo& info) {
    items.push_back(Item{input, names.size(), static_cast<std::uint32_t>(name.size()), depth, info});
    names += name;
    if (info.kind == platform::FileKind::File) total += info.size;
  }

  void fail(Failure f, const fs::path& at, const InputFile& input) {
    error = std::move(f).context(at.string()).context("чтение " + input.given_path.string());
    error_after = items.size();
  }

  // False (and the walk fails) when an entry's name inside the archive,
  // `bytes` long, is longer than extraction takes: it is never packed.
  bool fits(std::size_t bytes, const fs::path& at, const InputFile& input) {
    if (bytes <= kMaxEntryPathBytes) return true;
    fail(Failure("путь в архиве длиннее " + std::to_string(kMaxEntryPathBytes) + " байт, его нельзя было бы извлечь"),
         at, input);
    return false;
  }

  // Walks one input; false when the walk has failed.
  bool walk_input(std::size_t index, const InputFile& input) {
    auto top = platform::lstat_info(input.walk_path);
    if (!top.ok()) {
      fail(std::move(top).error(), input.walk_path, input);
      return false;
    }
    const std::size_t top_bytes = prefix_bytes + input.walk_path.filename().native().size();
    if (!fits(top_bytes, input.walk_path, input)) return false;
    add(index, {}, 0, *top);
    if (top->kind != platform::FileKind::Dir) return true;
    auto dir = platform::Dir::open(input.walk_path);
    if (!dir.ok()) {
      fail(std::move(dir).error(), input.walk_path, input);
      return false;
    }
    // One frame per open level: the sorted names of its folder, the next
    // one to visit, and the length of the folder's name in the archive.
    struct Frame {
      std::vector<std::string> names;
      std::size_t next = 0;
      std::size_t bytes = 0;
    };
    std::vector<Frame> frames;
    fs::path path = input.walk_path;
    platform::DirStack folders(std::move(dir).value());
    auto enter = [&](std::size_t bytes) -> bool {
      auto current = folders.current();
      auto listed = current.ok() ? (*current)->names() : Result<std::vector<std::string>>(std::move(current).error());
      if (!listed.ok()) {
        fail(std::move(listed).error(), path, input);
        return false;
      }
      std::sort(listed->begin(), listed->end());
      frames.push_back(Frame{std::move(listed).value(), 0, bytes});
      return true;
    };
    if (!enter(top_bytes)) return false;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.next == frame.names.size()) {
        frames.pop_back();
        if (!frames.empty()) {
          folders.truncate(frames.size() - 1);
          path = path.parent_path();
        }
        continue;
      }
      const std::string& name = frame.names[frame.next++];
      const std::size_t bytes = frame.bytes + 1 + name.size();
      const auto depth = static_cast<std::uint32_t>(frames.size());
      path /= name;
      auto current = folders.current();
      auto info = current.ok() ? (*current)->child_info(name) : Result<platform::FileInfo>(std::move(current).error());
      if (!info.ok()) {
        fail(std::move(info).error(), path, input);
        return false;
      }
      if (!fits(bytes, path, input)) return false;
      add(index, name, depth, *info);
      if (info->kind != platform::FileKind::Dir) {
        path = path.parent_path();
        continue;
      }
      // `frame` may move when the stack grows: `name` is copied first.
      Status entered = folders.push(std::string(name), false);
      if (!entered.ok()) {
        fail(std::move(entered).error(), path, input);
        return false;
      }
      if (!enter(bytes)) return false;
    }
    return true;
  }
};

// The way from one item of the walk to the next: the open folders above the
// current item (the input's own folder at the root) and their paths, by
// depth. Each folder is opened once more, relative to its parent, never
// through a link, so that its files open relative to it.
struct Cursor {
  std::optional<platform::DirStack> dirs;
  std::vector<fs::path> dir_paths;
  fs::path base;

  struct Place {
    fs::path path;
    const platform::Dir* parent = nullptr;  // none for an input itself
  };

  Result<Place> at(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i) {
    const Walk::Item& item = walk.items[i];
    const InputFile& input = inputs[item.input];
    if (item.depth == 0) {
      dirs.reset();
      dir_paths.clear();
      base = input.walk_path.parent_path();
      if (base.empty() || base == input.walk_path) base = input.walk_path;
      return Place{input.walk_path, nullptr};
    }
    dirs->truncate(item.depth - 1);
    dir_paths.resize(item.depth);
    Place place{dir_paths.back() / walk.name(item), nullptr};
    auto current = dirs->current();
    if (!current.ok()) {
      return std::move(current).error().context(place.path.string()).context("чтение " + input.given_path.string());
    }
    place.parent = *current;
    return place;
  }

  // Enters item `i` (at `path`) when it is a folder with something in it.
  Status after(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i, fs::path path) {
    const Walk::Item& item = walk.items[i];
    const bool has_children = i + 1 < walk.items.size() && walk.items[i + 1].depth > item.depth;
    if (item.info.kind != platform::FileKind::Dir || !has_children) return {};
    Status entered;
    if (item.depth == 0) {
      auto dir = platform::Dir::open(path);
      if (dir.ok()) {
        dirs.emplace(std::move(dir).value());
      } else {
        entered = std::move(dir).error();
      }
    } else {
      entered = dirs->push(walk.name(item), false);
    }
    if (!entered.ok()) {
      return std::move(entered).error().context(path.string()).context("чтение " + inputs[item.input].given_path.string());
    }
    dir_paths.push_back(std::move(path));
    return {};
  }
};

// A file of the walk as the packer takes it: opened, and when small, read
// whole (and closed again), so that the packer's thread spends its time on
// the tar stream, not on opening and reading many small files.
struct OpenedFile {
  Result<platform::ReadableFile> file = Failure("not opened");
  bool whole = false;            // `content` holds all the file gives
  std::vector<std::uint8_t> content;  // at most the size it had when opened
  std::optional<Failure> fault;  // a read that failed after `content`
};

// Files read at most this large are read whole ahead of the packer.
constexpr std::size_t kWholeFileLimit = 64 * 1024;

OpenedFile open_file(const fs::path& path, std::string_view leaf, const platform::Dir* parent,
                     const std::vector<fs::path>& exclusions) {
  OpenedFile out;
  // The archive itself is never opened (the packer leaves it out).
  if (std::find(exclusions.begin(), exclusions.end(), path) != exclusions.end()) return out;
  out.file = parent ? parent->open_file_read(leaf) : platform::open_regular_read(path);
  if (!out.file.ok()) return out;
  const std::uint64_t size = out.file->info.size;
  if (size > kWholeFileLimit) {
    out.file->file.advise_sequential();
    return out;
  }
  out.whole = true;
  out.content.resize(static_cast<std::size_t>(size));
  auto got = read_up_to(out.file->file, out.content);
  if (!got.ok()) {
    out.fault = std::move(got).error();
    out.content.clear();
  } else {
    out.content.resize(*got);
  }
  (void)out.file->file.close();
  return out;
}

// The files of the walk opened (and small ones read) by a few threads ahead
// of the packer, in the walk's order, into a window of kSlots files: at most
// kSlots descriptors and kSlots * kWholeFileLimit bytes wait at any time.
// Each thread takes every `threads`-th file and follows the walk through
// its folders with a cursor of its own. Without threads the packer opens
// each file itself when it comes to it.
class ReadAhead {
 public:
  static constexpr std::size_t kSlots = 128;

  ReadAhead(const Walk& walk, const std::vector<InputFile>& inputs, const std::vector<fs::path>& exclusions,
            unsigned threads)
      : walk_(walk), inputs_(inputs), exclusions_(exclusions), slots_(kSlots) {
    std::size_t files = 0;
    for (const Walk::Item& item : walk.items) files += item.info.kind == platform::FileKind::File;
    // A walk of a few files is read as it goes.
    if (files < 2 * threads) threads = 0;
    for (unsigned k = 0; k < threads; ++k) {
      if (threads_.start({}, "vltx-read", [this, k, threads] { read_loop(k, threads); })) continue;
      // Each thread has its share of the files: all or none.
      threads_.stop(mutex_, readers_, stopping_);
      break;
    }
    count_ = static_cast<unsigned>(threads_.size());
  }

  ~ReadAhead() { threads_.stop(mutex_, readers_, stopping_); }

  // The `ordinal`-th file of the walk, at `path` (in `parent`, named `leaf`).
  OpenedFile take(std::size_t ordinal, const fs::path& path, std::string_view leaf, const platform::Dir* parent) {
    if (count_ == 0) return open_file(path, leaf, parent, exclusions_);
    Slot& slot = slots_[ordinal % kSlots];
    if (!slot.ready.load()) {
      std::unique_lock lock(mutex_);
      // Readers held back by the window may hold the file waited for.
      if (readers_waiting_ > 0) readers_.notify_all();
      packer_waits_ = true;
      packer_.wait(lock, [&] { return slot.ready.load(); });
      packer_waits_ = false;
    }
    OpenedFile out = std::move(slot.file);
    slot.file = OpenedFile{};
    slot.ready.store(false);
    const std::size_t taken = taken_.fetch_add(1) + 1;
    if (readers_waiting_.load() > 0 && taken % (kSlots / 8) == 0) {
      std::lock_guard lock(mutex_);
      readers_.notify_all();
    }
    return out;
  }

 private:
  struct Slot {
    std::atomic<bool> ready{false};
    OpenedFile file;
  };

  void read_loop(unsigned k, unsigned threads) {
    Cursor cursor;
    std::optional<Failure> lost;  // the way through the folders failed here
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < walk_.items.size(); ++i) {
      const Walk::Item& item = walk_.items[i];
      Result<Cursor::Place> place = lost ? Result<Cursor::Place>(*lost) : cursor.at(walk_, inputs_, i);
      if (!place.ok() && !lost) lost = place.error();
      if (item.info.kind == platform::FileKind::File && ordinal++ % threads == k) {
        const std::size_t mine = ordinal - 1;
        {
          std::unique_lock lock(mutex_);
          ++readers_waiting_;
          readers_.wait(lock, [&] { return stopping_ || mine < taken_.load() + kSlots; });
          --readers_waiting_;
          if (stopping_) return;
        }
        Slot& slot = slots_[mine % kSlots];
        if (place.ok()) {
          slot.file = open_file(place->path, walk_.name(item), place->parent, exclusions_);
        } else {
          slot.file.file = place.error();
        }
        slot.ready.store(true);
        if (packer_waits_.load()) {
          std::lock_guard lock(mutex_);
          packer_.notify_one();
        }
      }
      if (place.ok() && !lost) {
        if (Status s = cursor.after(walk_, inputs_, i, std::move(place->path)); !s.ok()) lost = std::move(s).error();
      }
      if (walk_.error && walk_.error_after == i + 1) return;
    }
  }

  const Walk& walk_;
  const std::vector<InputFile>& inputs_;
  const std::vector<fs::path>& exclusions_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> taken_{0};
  std::mutex mutex_;
  std::condition_variable readers_;  // readers wait here for room in the window
  std::condition_variable packer_;   // the packer waits here for its file
  std::atomic<unsigned> readers_waiting_{0};
  std::atomic<bool> packer_waits_{false};
  bool stopping_ = false;
  unsigned count_ = 0;
  detail::ChunkThreads threads_;
};

// A file's content as the packer reads it: what was read ahead, then its
// read failure if it had one.
class AheadReader final : public Reader {
 public:
  explicit AheadReader(OpenedFile& file) : file_(file), bytes_(file.content) {}
  Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    auto n = bytes_.read(dst);
    if (n.ok() && *n == 0 && file_.fault) return *file_.fault;
    return n;
  }

 private:
  OpenedFile& file_;
  MemoryReader bytes_;
};

struct Packer {
  tar::TarWriter& writer;
  std::string_view prefix;
  const std::vector<fs::path>& exclusions;
  const ProgressCallback& callback;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  Status pack_file(OpenedFile opened, const fs::path& path, const std::string& name) {
    if (!opened.file.ok()) return std::move(opened.file).error().context("файл " + path.string());
    platform::File& file = opened.file->file;
    const platform::FileInfo* info = &opened.file->info;
    AheadReader ahead(opened);
    Reader& source = opened.whole ? static_cast<Reader&>(ahead) : file;
    PaddedFileReader content(name, info->size, source, callback, done, total);
    Status s = writer.append(tar::EntryInfo{name, tar::type::kFile, file_mode(info->mode), info->mtime, info->size},
                             content);
    if (content.cancelled()) return cancelled_failure();
    if (!s.ok()) return std::move(s).error().context("файл " + name);
    done = content.done();
    return {};
  }

  // One entry of the walk; `info` is its metadata without following links;
  // a file comes opened from `take` (none for other entries).
  Status visit(const fs::path& path, const platform::FileInfo& info, const fs::path& base,
               const std::function<OpenedFile()>& take) {
    // The file is taken even when it is passed over, to keep the window of
    // files read ahead moving.
    std::optional<OpenedFile> opened;
    if (info.kind == platform::FileKind::File) opened = take();
    if (std::find(exclusions.begin(), exclusions.end(), path) != exclusions.end()) return {};
    std::string name = entry_archive_name(path, base);
    if (name.empty()) return {};
    if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    VLTX_TRY_ASSIGN(const bool go_on, ask_callback(callback, name, done, total, ProgressPhase::Packing));
    if (!go_on) return cancelled_failure();
    switch (info.kind) {
      case platform::FileKind::Dir: {
        Status s = writer.append_dir(name, dir_mode(info.mode), info.mtime);
        if (!s.ok()) return std::move(s).error().context("папка " + name);
        return {};
      }
      case platform::FileKind::File:
        return pack_file(std::move(*opened), path, name);
      case platform::FileKind::Link:
      case platform::FileKind::Other:
        // Links are not followed inside the inputs; FIFOs, sockets and
        // devices have no content to pack (and opening a FIFO would block).
        return {};
    }
    return {};
  }

  // Packs what the walk found, its files opened by the read-ahead threads.
  Status pack(const Walk& walk, const std::vector<InputFile>& inputs, ReadAhead& ahead) {
    if (walk.error && walk.error_after == 0) return *walk.error;
    Cursor cursor;
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < walk.items.size(); ++i) {
      const Walk::Item& item = walk.items[i];
      VLTX_TRY_ASSIGN(Cursor::Place place, cursor.at(walk, inputs, i));
      const std::string_view leaf = walk.name(item);
      VLTX_TRY(visit(place.path, item.info, cursor.base,
                     [&] { return ahead.take(ordinal++, place.path, leaf, place.parent); }));
      VLTX_TRY(cursor.after(walk, inputs, i, std::move(place.path)));
      if (walk.error && walk.error_after == i + 1) return *walk.error;
    }
    return {};
  }
};

}  // namespace

Status pack_entries(tar::TarWriter& writer, const std::vector<InputFile>& inputs, std::string_view prefix,
                    const std::vector<fs::path>& exclusions, const ProgressCallback& callback) {
  Walk walk;
  walk.prefix_bytes = prefix.empty() ? 0 : prefix.size() + 1;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!walk.walk_input(i, inputs[i])) break;
  }
  Packer packer{writer, prefix, exclusions, callback};
  packer.total = walk.total;
  ReadAhead ahead(walk, inputs, exclusions, kReadAheadThreads);
  return packer.pack(walk, inputs, ahead);
}

}  // namespace vltx
