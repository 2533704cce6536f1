#include "archive/pack.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "archive/detail/chunk_threads.hpp"
#include "archive/detail/walk.hpp"
#include "base/io.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"

using vltx::base::Failure;
using vltx::base::Result;
using vltx::base::Status;

namespace vltx::archive {
namespace {

using detail::kNoItem;
using detail::Walk;

// Threads that examine entries beside the walk's listing, and threads that
// open and read files ahead of the packer.
constexpr unsigned kWalkThreads = 3;
constexpr unsigned kReadAheadThreads = 3;

unsigned dir_mode(unsigned mode) { return platform::is_read_only(mode) ? 0555 : 0755; }

// Whether a file changed between the start of its reading (`before`, taken
// when it was opened) and the end (`after`): as tar judges "file changed as
// we read it", by its size and its last-write time, to the nanosecond.
bool changed_while_read(const platform::FileInfo& before, const platform::FileInfo& after) {
  return after.size != before.size || after.mtime != before.mtime ||
         after.mtime_nanoseconds != before.mtime_nanoseconds;
}
unsigned file_mode(unsigned mode) { return platform::is_read_only(mode) ? 0444 : 0644; }

// The paths never packed (the archive being written, its temporary file),
// compared with an entry only when its name is theirs, so that the walk's
// paths are built for few entries.
class Exclusions {
 public:
  explicit Exclusions(const std::vector<fs::path>& paths) : paths_(paths) {
    for (const fs::path& p : paths) leaves_.push_back(p.filename().native());
  }

  bool contain(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i) const {
    const Walk::Item& item = walk.items[i];
    if (item.depth == 0) return std::find(paths_.begin(), paths_.end(), inputs[item.input].walk_path) != paths_.end();
    const std::string_view leaf = walk.name(item);
    for (std::size_t k = 0; k < paths_.size(); ++k) {
      if (leaves_[k] == leaf && paths_[k] == walk.path(inputs, i)) return true;
    }
    return false;
  }

 private:
  const std::vector<fs::path>& paths_;
  std::vector<std::string> leaves_;  // their last components
};

// The open folders down to one folder of the walk, beneath its input's own
// folder, as a reader of files needs them: each entered relative to its
// parent, never through a link, and moving from one folder to the next
// costs the levels that differ.
class FolderTrail {
 public:
  // The open folder of item `folder` (a folder of the walk).
  Result<const platform::Dir*> enter(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t folder) {
    if (!chain_.empty() && chain_.back() == folder) return dirs_->current();
    target_.clear();
    for (std::size_t at = folder; at != kNoItem; at = walk.items[at].parent) target_.push_back(at);
    std::reverse(target_.begin(), target_.end());
    std::size_t same = 0;
    while (same < chain_.size() && same < target_.size() && chain_[same] == target_[same]) ++same;
    const InputFile& input = inputs[walk.items[folder].input];
    if (same == 0) {
      chain_.clear();
      dirs_.reset();
      auto root = platform::Dir::open(input.walk_path);
      if (!root.ok()) return failed(std::move(root).error(), walk, inputs, target_[0]);
      dirs_.emplace(std::move(root).value());
      chain_.push_back(target_[0]);
      same = 1;
    }
    dirs_->truncate(same - 1);
    chain_.resize(same);
    for (std::size_t k = same; k < target_.size(); ++k) {
      Status entered = dirs_->push(walk.name(walk.items[target_[k]]), false);
      if (!entered.ok()) return failed(std::move(entered).error(), walk, inputs, target_[k]);
      chain_.push_back(target_[k]);
    }
    return dirs_->current();
  }

 private:
  static Failure failed(Failure f, const Walk& walk, const std::vector<InputFile>& inputs, std::size_t at) {
    return std::move(f).context(file_path_for_message(walk.path(inputs, at)))
        .context("чтение " + file_path_for_message(inputs[walk.items[at].input].given_path));
  }

  std::optional<platform::DirStack> dirs_;
  std::vector<std::size_t> chain_;   // the folder items entered, the input's own first
  std::vector<std::size_t> target_;  // reused between calls
};

// A file of the walk as the packer takes it: opened, and when small, read
// whole (and closed again), so that the packer's thread spends its time on
// the tar stream, not on opening and reading many small files.
struct OpenedFile {
  Result<platform::ReadableFile> file = Failure();  // none for a file left out
  bool whole = false;  // `content` holds all the file gives
  // At most the size it had when opened: `content_size` bytes at
  // `content_at` of the bytes read with it, which `content` shows once
  // they stay where they are.
  std::size_t content_at = 0;
  std::size_t content_size = 0;
  std::span<const std::uint8_t> content;
  std::optional<Failure> fault;  // a read that failed after `content`
  // What the file was once read whole (taken before it was closed).
  Result<platform::FileInfo> end_info = Failure();
};

// Files read at most this large are read whole ahead of the packer.
constexpr std::size_t kWholeFileLimit = 64 * 1024;

// The small files of one batch, read one after another into one buffer that
// is kept for the next batch: no allocation per file, and its bytes are
// only ever cleared when it grows.
class BatchBytes {
 public:
  void clear() { used_ = 0; }
  // Room for `n` more bytes at offset `at`; valid until the next call.
  std::span<std::uint8_t> append(std::size_t n, std::size_t& at) {
    if (used_ + n > bytes_.size()) bytes_.resize(std::max(used_ + n, bytes_.size() + bytes_.size() / 2));
    at = used_;
    used_ += n;
    return std::span(bytes_).subspan(at, n);
  }
  // Gives back the unused end of the last append.
  void trim(std::size_t unused) { used_ -= unused; }
  std::span<const std::uint8_t> at(std::size_t offset, std::size_t size) const {
    return std::span<const std::uint8_t>(bytes_).subspan(offset, size);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

OpenedFile open_file(Result<platform::ReadableFile> file, BatchBytes& bytes) {
  OpenedFile out{std::move(file)};
  if (!out.file.ok()) return out;
  const std::uint64_t size = out.file->info.size;
  if (size > kWholeFileLimit) {
    out.file->file.advise_sequential();
    return out;
  }
  out.whole = true;
  auto room = bytes.append(static_cast<std::size_t>(size), out.content_at);
  auto got = base::read_up_to(out.file->file, room);
  if (!got.ok()) {
    out.fault = std::move(got).error();
    bytes.trim(room.size());
  } else {
    out.content_size = *got;
    bytes.trim(room.size() - *got);
  }
  out.end_info = platform::fstat_info(out.file->file);
  (void)out.file->file.close();
  return out;
}

// The files of the walk opened (and small ones read) by a few threads ahead
// of the packer, in batches of neighbouring files that the threads take in
// turn, into a window of kWindow batches: at most about kWindow * kBatchBytes
// of small files and kWindow * kBatchOpen open large ones wait at any time. One
// hand-over per batch, not per file, keeps the threads off each other's
// locks. Without threads the packer opens each file itself when it comes to
// it. The archive itself is never opened (the packer leaves it out).
class ReadAhead {
 public:
  static constexpr std::size_t kWindow = 8;
  static constexpr std::size_t kBatchFiles = 32;
  static constexpr std::uint64_t kBatchBytes = 256 * 1024;
  static constexpr std::size_t kBatchOpen = 8;

  ReadAhead(const Walk& walk, const std::vector<InputFile>& inputs, const Exclusions& exclusions, unsigned threads)
      : walk_(walk), inputs_(inputs), exclusions_(exclusions), slots_(kWindow) {
    std::size_t in_batch = 0, open = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < walk.items.size(); ++i) {
      const Walk::Item& item = walk.items[i];
      if (item.info.kind != platform::FileKind::File) continue;
      if (in_batch == 0) starts_.push_back(files_.size());
      files_.push_back(i);
      ++in_batch;
      if (item.info.size > kWholeFileLimit) {
        ++open;
      } else {
        bytes += item.info.size;
      }
      if (in_batch == kBatchFiles || bytes >= kBatchBytes || open == kBatchOpen) in_batch = open = bytes = 0;
    }
    starts_.push_back(files_.size());
    // A walk of a few files is read as it goes.
    if (files_.size() < 2 * threads) threads = 0;
    for (unsigned k = 0; k < threads; ++k) {
      // The batches go to whichever threads started.
      if (!threads_.start({}, "vltx-read", [this] { read_loop(); })) break;
    }
  }

  ~ReadAhead() { threads_.stop(mutex_, readers_, stopping_); }

  // The `ordinal`-th file of the walk; asked for in order, each once.
  OpenedFile take(std::size_t ordinal) {
    if (threads_.empty()) {
      own_bytes_.clear();
      OpenedFile file = open_ordinal(trail_, own_bytes_, ordinal);
      file.content = own_bytes_.at(file.content_at, file.content_size);
      return file;
    }
    if (ordinal >= starts_[current_ + 1] || !holding_) {
      if (holding_) move_on();
      wait_for(current_);
      holding_ = true;
    }
    return std::move(slots_[current_ % kWindow].files[ordinal - starts_[current_]]);
  }

 private:
  struct Slot {
    bool ready = false;
    std::vector<OpenedFile> files;
    BatchBytes bytes;
  };

  std::size_t batches() const { return starts_.size() - 1; }

  OpenedFile open_ordinal(FolderTrail& trail, BatchBytes& bytes, std::size_t ordinal) {
    const std::size_t i = files_[ordinal];
    const Walk::Item& item = walk_.items[i];
    if (exclusions_.contain(walk_, inputs_, i)) return {};
    if (item.depth == 0) return open_file(platform::open_regular_read(inputs_[item.input].walk_path), bytes);
    auto folder = trail.enter(walk_, inputs_, item.parent);
    if (!folder.ok()) return open_file(std::move(folder).error(), bytes);
    return open_file((*folder)->open_file_read(walk_.name(item)), bytes);
  }

  // The packer is done with its batch: its slot takes a later one.
  void move_on() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      slots_[current_ % kWindow].ready = false;
      ++current_;
      wake = readers_waiting_ > 0;
    }
    if (wake) readers_.notify_all();
  }

  void wait_for(std::size_t batch) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[batch % kWindow];
    packer_waits_ = true;
    packer_.wait(lock, [&] { return slot.ready; });
    packer_waits_ = false;
  }

  void read_loop() {
    FolderTrail trail;
    for (;;) {
      std::size_t batch = 0;
      {
        std::unique_lock lock(mutex_);
        if (stopping_ || next_ == batches()) return;
        batch = next_++;
        ++readers_waiting_;
        readers_.wait(lock, [&] { return stopping_ || batch < current_ + kWindow; });
        --readers_waiting_;
        if (stopping_) return;
      }
      Slot& slot = slots_[batch % kWindow];
      slot.files.clear();
      slot.bytes.clear();
      for (std::size_t ordinal = starts_[batch]; ordinal < starts_[batch + 1]; ++ordinal) {
        slot.files.push_back(open_ordinal(trail, slot.bytes, ordinal));
      }
      for (OpenedFile& file : slot.files) file.content = slot.bytes.at(file.content_at, file.content_size);
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        slot.ready = true;
        wake = packer_waits_;
      }
      if (wake) packer_.notify_one();
    }
  }

  const Walk& walk_;
  const std::vector<InputFile>& inputs_;
  const Exclusions& exclusions_;
  std::vector<std::size_t> files_;   // the items of the files, in the walk's order
  std::vector<std::size_t> starts_;  // the first file of each batch, then the end
  std::vector<Slot> slots_;          // batch b waits in slot b % kWindow
  FolderTrail trail_;                // the packer's, without threads
  BatchBytes own_bytes_;             // the same
  std::size_t current_ = 0;          // the batch the packer takes from
  bool holding_ = false;             // it has waited for that batch
  std::size_t next_ = 0;             // the next batch a thread takes
  std::size_t readers_waiting_ = 0;
  bool packer_waits_ = false;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable readers_;  // readers wait here for room in the window
  std::condition_variable packer_;   // the packer waits here for its batch
  detail::ChunkThreads threads_;
};

// A file's content as the packer reads it: what was read ahead, then its
// read failure if it had one.
class AheadReader final : public base::Reader {
 public:
  explicit AheadReader(OpenedFile& file) : file_(file), bytes_(file.content) {}
  Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    auto n = bytes_.read(dst);
    if (n.ok() && *n == 0 && file_.fault) return *file_.fault;
    return n;
  }

 private:
  OpenedFile& file_;
  base::MemoryReader bytes_;
};

// The packer's own way through the folders: each folder with something in
// it is entered (relative to its parent, never through a link) when the
// packer comes to it, so that a folder swapped or gone since the walk stops
// the packing there, whether or not a reader went through it before. The
// names of the entries inside the archive are kept by depth beside it.
class Cursor {
 public:
  // Moves to item `i`.
  Status at(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i) {
    const Walk::Item& item = walk.items[i];
    const InputFile& input = inputs[item.input];
    if (item.depth == 0) {
      dirs_.reset();
      fs::path base = input.walk_path.parent_path();
      if (base.empty() || base == input.walk_path) base = input.walk_path;
      names_.clear();
      name_ = entry_archive_name(input.walk_path, base);
      return {};
    }
    names_.resize(item.depth);
    const std::string& folder = names_.back();
    name_ = folder;
    if (!folder.empty()) name_ += '/';
    name_ += walk.name(item);
    dirs_->truncate(item.depth - 1);
    auto current = dirs_->current();
    if (!current.ok()) return failed(std::move(current).error(), walk, inputs, i);
    return {};
  }

  // Enters item `i` when it is a folder with something in it.
  Status after(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i) {
    const Walk::Item& item = walk.items[i];
    if (item.info.kind != platform::FileKind::Dir) return {};
    names_.push_back(name_);
    const bool has_children = i + 1 < walk.items.size() && walk.items[i + 1].depth > item.depth;
    if (!has_children) return {};
    Status entered;
    if (item.depth == 0) {
      auto dir = platform::Dir::open(inputs[item.input].walk_path);
      if (dir.ok()) {
        dirs_.emplace(std::move(dir).value());
      } else {
        entered = std::move(dir).error();
      }
    } else {
      entered = dirs_->push(walk.name(item), false);
    }
    if (!entered.ok()) return failed(std::move(entered).error(), walk, inputs, i);
    return {};
  }

  // The name inside the archive of the item last moved to (without the
  // archive's folder prefix); empty for the root folder.
  const std::string& name() const { return name_; }

 private:
  static Failure failed(Failure f, const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i) {
    return std::move(f).context(file_path_for_message(walk.path(inputs, i)))
        .context("чтение " + file_path_for_message(inputs[walk.items[i].input].given_path));
  }

  std::optional<platform::DirStack> dirs_;
  std::vector<std::string> names_;  // the archive names of the folders above, by depth
  std::string name_;
};

// What an input the user named is, when packing cannot take it.
std::string unpackable_kind(const fs::path& path) {
  std::error_code ec;
  switch (fs::status(path, ec).type()) {
    case fs::file_type::fifo:
      return "именованный канал";
    case fs::file_type::socket:
      return "сокет";
    case fs::file_type::block:
    case fs::file_type::character:
      return "устройство";
    default:
      return "не обычный файл и не папка";
  }
}

// The inputs the user named that hold nothing to pack: a FIFO, a socket or
// a device (reading one would block or never end). Left out, they would be
// dropped without a word, so they are refused, every one named, before
// anything is packed. Inside a named folder such entries are skipped.
std::optional<Failure> unpackable_inputs(const Walk& walk, const std::vector<InputFile>& inputs) {
  std::string named;
  for (const Walk::Item& item : walk.items) {
    if (item.depth != 0) continue;
    if (item.info.kind == platform::FileKind::File || item.info.kind == platform::FileKind::Dir) continue;
    const InputFile& input = inputs[item.input];
    named += (named.empty() ? "" : ", ") + file_path_for_message(input.given_path) + " (" +
             unpackable_kind(input.walk_path) + ")";
  }
  if (named.empty()) return std::nullopt;
  return Failure("нельзя упаковать: " + named);
}

// Files and folders named as our own temporary files are (the part file a
// killed extraction left in a folder being packed, say): extraction refuses
// every entry of such a name, or inside a folder of one, so an archive that
// held one would never extract whole. They are ours, not the user's: the
// packing is refused before anything is packed, naming them (the first
// few), so that the user can remove them. The archive being written and its
// own temporary file are left out as ever.
std::optional<Failure> temp_named_entries(const Walk& walk, const std::vector<InputFile>& inputs,
                                          const Exclusions& exclusions) {
  constexpr std::size_t kNamed = 10;
  std::string named;
  std::size_t count = 0;
  std::optional<std::uint32_t> inside;  // the depth of the refused folder being passed through
  for (std::size_t i = 0; i < walk.items.size(); ++i) {
    const Walk::Item& item = walk.items[i];
    if (inside && item.depth > *inside) continue;
    inside.reset();
    if (item.info.kind != platform::FileKind::File && item.info.kind != platform::FileKind::Dir) continue;
    const InputFile& input = inputs[item.input];
    const std::string name(item.depth == 0 ? std::string_view(input.walk_path.filename().native()) : walk.name(item));
    if (!platform::looks_like_temp_name(name) || exclusions.contain(walk, inputs, i)) continue;
    if (item.info.kind == platform::FileKind::Dir) inside = item.depth;
    if (++count > kNamed) continue;
    named += (named.empty() ? "" : ", ") +
             file_path_for_message(item.depth == 0 ? input.given_path : walk.path(inputs, i));
  }
  if (count == 0) return std::nullopt;
  if (count > kNamed) named += ", …";
  return Failure("нельзя упаковать под именем временного файла программы: " + named);
}

struct Packer {
  tar::TarWriter& writer;
  std::string_view prefix;
  const ProgressCallback& callback;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  Status pack_file(OpenedFile opened, const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i,
                   const std::string& name) {
    if (!opened.file.ok()) return std::move(opened.file).error().context("файл " + file_path_for_message(walk.path(inputs, i)));
    platform::File& file = opened.file->file;
    const platform::FileInfo* info = &opened.file->info;
    AheadReader ahead(opened);
    base::Reader& source = opened.whole ? static_cast<base::Reader&>(ahead) : file;
    PaddedFileReader content(name, info->size, source, callback, done, total);
    Status s = writer.append(tar::EntryInfo{name, tar::type::kFile, file_mode(info->mode), info->mtime, info->size},
                             content);
    if (content.cancelled()) return cancelled_failure();
    if (!s.ok()) return std::move(s).error().context("файл " + path_for_message(name));
    done = content.done();
    // The entry keeps the size its header promised (its end padded with
    // zeros when the file shrank, cut when it grew), so the stream stays
    // whole; but what it holds is no copy of the file, and the archive
    // must not be taken for one.
    Result<platform::FileInfo> after = opened.whole ? std::move(opened.end_info) : platform::fstat_info(file);
    if (!after.ok()) return std::move(after).error().context("файл " + file_path_for_message(walk.path(inputs, i)));
    if (content.padded() || changed_while_read(*info, *after)) {
      return Failure("файл изменился во время упаковки: " + file_path_for_message(walk.path(inputs, i)));
    }
    return {};
  }

  // One entry of the walk, named `relative` inside the archive (before the
  // prefix); a file comes opened by the read-ahead.
  Status visit(const Walk& walk, const std::vector<InputFile>& inputs, std::size_t i, const std::string& relative,
               std::optional<OpenedFile> opened) {
    const platform::FileInfo& info = walk.items[i].info;
    if (relative.empty()) return {};
    const std::string name = prefix.empty() ? relative : std::string(prefix) + "/" + relative;
    VLTX_TRY_ASSIGN(const bool go_on, ask_callback(callback, name, done, total, ProgressPhase::Packing));
    if (!go_on) return cancelled_failure();
    switch (info.kind) {
      case platform::FileKind::Dir: {
        Status s = writer.append_dir(name, dir_mode(info.mode), info.mtime);
        if (!s.ok()) return std::move(s).error().context("папка " + path_for_message(name));
        return {};
      }
      case platform::FileKind::File:
        return pack_file(std::move(*opened), walk, inputs, i, name);
      case platform::FileKind::Link:
      case platform::FileKind::Other:
        // Links are not followed inside the inputs; FIFOs, sockets and
        // devices have no content to pack (and opening a FIFO would block).
        return {};
    }
    return {};
  }

  // Packs what the walk found, its files opened by the read-ahead threads.
  Status pack(const Walk& walk, const std::vector<InputFile>& inputs, const Exclusions& exclusions,
              ReadAhead& ahead) {
    if (walk.error && walk.error_after == 0) return *walk.error;
    if (auto refused = unpackable_inputs(walk, inputs)) return std::move(*refused);
    if (auto refused = temp_named_entries(walk, inputs, exclusions)) return std::move(*refused);
    Cursor cursor;
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < walk.items.size(); ++i) {
      const Walk::Item& item = walk.items[i];
      VLTX_TRY(cursor.at(walk, inputs, i));
      // A file is taken even when it is passed over, to keep the window of
      // files read ahead moving.
      std::optional<OpenedFile> opened;
      if (item.info.kind == platform::FileKind::File) opened = ahead.take(ordinal++);
      if (!exclusions.contain(walk, inputs, i)) VLTX_TRY(visit(walk, inputs, i, cursor.name(), std::move(opened)));
      VLTX_TRY(cursor.after(walk, inputs, i));
      if (walk.error && walk.error_after == i + 1) return *walk.error;
    }
    return {};
  }
};

}  // namespace

Status pack_entries(tar::TarWriter& writer, const std::vector<InputFile>& inputs, std::string_view prefix,
                    const std::vector<fs::path>& exclusions, const ProgressCallback& callback) {
  const Walk walk = detail::walk_inputs(inputs, prefix.empty() ? 0 : prefix.size() + 1, kWalkThreads);
  Packer packer{writer, prefix, callback};
  packer.total = walk.total;
  const Exclusions excluded(exclusions);
  ReadAhead ahead(walk, inputs, excluded, kReadAheadThreads);
  return packer.pack(walk, inputs, excluded, ahead);
}

}  // namespace vltx::archive
