// The walk of the packer's inputs: the listing on the calling thread, the
// entries that are no folders examined in runs on threads beside it.
#include "archive/detail/walk.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "archive/detail/chunk_threads.hpp"

using vltx::base::Failure;

namespace vltx::archive::detail {
namespace {

// Runs shorter than this are examined by the listing thread itself: a
// second handle of the folder would cost more than it saves.
constexpr std::size_t kRunMin = 16;
// Longer runs are cut, so that the threads share a large folder.
constexpr std::size_t kRunMax = 256;
// Runs handed over and not yet taken by a thread (each holds a folder
// handle): beyond that the listing thread examines its runs itself.
constexpr std::size_t kRunsWaiting = 32;

using Listing = std::vector<platform::DirEntry>;

// Neighbouring entries of one folder listing that the listing says are no
// folders: their items wait for the metadata that examining them gives.
struct Run {
  std::shared_ptr<const Listing> listing;
  std::size_t from = 0;  // its entries in `listing`
  std::size_t to = 0;
  std::size_t first_item = 0;  // the item of listing[from]
  std::size_t index = 0;       // its place among the walker's runs
  platform::Dir dir;     // a second handle of the folder while a thread has the run
  std::vector<platform::FileInfo> infos;  // by entry, up to the first failure
  std::optional<Failure> error;           // the failure of entry from + infos.size()
};

// Examines the run's entries in `folder`; stops at the first failure.
void examine(const platform::Dir& folder, Run& run) {
  run.infos.reserve(run.to - run.from);
  for (std::size_t k = run.from; k < run.to; ++k) {
    auto info = folder.child_info((*run.listing)[k].name);
    if (!info.ok()) {
      run.error = std::move(info).error();
      return;
    }
    run.infos.push_back(*info);
  }
}

// The threads that examine the runs handed to them, started with the first
// run; a system that refuses them leaves every run to the listing thread.
class Examiners {
 public:
  explicit Examiners(unsigned threads) : wanted_(threads) {}
  ~Examiners() { threads_.stop(mutex_, changed_, stopping_); }

  // Whether a run handed over now would be taken.
  bool have_room() {
    if (!started_) {
      started_ = true;
      for (unsigned k = 0; k < wanted_; ++k) {
        if (!threads_.start({}, "vltx-stat", [this] { loop(); })) break;
      }
    }
    if (threads_.empty()) return false;
    std::lock_guard lock(mutex_);
    return waiting_.size() < kRunsWaiting;
  }

  // Hands over a run (with its folder handle); it must stay alive until
  // wait_all() returns.
  void hand(Run& run) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(&run);
      ++handed_;
    }
    changed_.notify_one();
  }

  // The runs examined since the last call.
  std::vector<Run*> take_examined() {
    std::lock_guard lock(mutex_);
    return std::exchange(examined_, {});
  }

  // Returns once every run handed over is examined.
  void wait_all() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return done_ == handed_; });
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      Run& run = *waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      examine(run.dir, run);
      run.dir = platform::Dir();
      run.listing.reset();
      lock.lock();
      examined_.push_back(&run);
      if (++done_ == handed_) idle_.notify_all();
    }
  }

  const unsigned wanted_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;  // a run was handed over, or stop
  std::condition_variable idle_;     // every run handed over is examined
  std::deque<Run*> waiting_;
  std::vector<Run*> examined_;
  std::size_t handed_ = 0;
  std::size_t done_ = 0;
  bool stopping_ = false;
  detail::ChunkThreads threads_;
};

class Walker {
 public:
  Walker(Walk& walk, const std::vector<InputFile>& inputs, std::size_t prefix_bytes, unsigned threads)
      : walk_(walk), inputs_(inputs), prefix_bytes_(prefix_bytes), examiners_(threads) {}

  // Walks one input; false when the walk has failed.
  bool walk_input(std::size_t index) {
    const InputFile& input = inputs_[index];
    auto top = platform::lstat_info(input.walk_path);
    if (!top.ok()) return fail(std::move(top).error(), input.walk_path, input);
    const std::size_t top_bytes = prefix_bytes_ + input.walk_path.filename().native().size();
    if (top_bytes > kMaxEntryPathBytes) return fail(too_long(), input.walk_path, input);
    add(index, kNoItem, {}, 0, *top);
    if (top->kind != platform::FileKind::Dir) return true;
    auto dir = platform::Dir::open(input.walk_path);
    if (!dir.ok()) return fail(std::move(dir).error(), input.walk_path, input);
    // One frame per open level: its folder's listing sorted by name, the
    // next entry to visit, the length of the folder's name in the archive
    // and the folder's own item.
    struct Frame {
      std::shared_ptr<const Listing> listing;
      std::size_t next = 0;
      std::size_t bytes = 0;
      std::size_t item = 0;
    };
    std::vector<Frame> frames;
    platform::DirStack folders(std::move(dir).value());
    // Every way out of the loop hands over the run it was making first: an
    // entry of it that fails comes before the failure that stopped the loop.
    auto stop = [&](Failure f, const fs::path& at) {
      (void)flush(folders);
      return fail(std::move(f), at, input);
    };
    auto enter = [&](std::size_t bytes) -> bool {
      const std::size_t folder = walk_.items.size() - 1;
      auto current = folders.current();
      auto listed = current.ok() ? (*current)->entries() : base::Result<Listing>(std::move(current).error());
      if (!listed.ok()) return stop(std::move(listed).error(), walk_.path(inputs_, folder));
      std::sort(listed->begin(), listed->end(),
                [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
      frames.push_back(Frame{std::make_shared<const Listing>(std::move(listed).value()), 0, bytes, folder});
      return true;
    };
    if (!enter(top_bytes)) return false;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.next == frame.listing->size()) {
        if (!flush(folders)) return false;
        frames.pop_back();
        if (!frames.empty()) folders.truncate(frames.size() - 1);
        continue;
      }
      const std::size_t at = frame.next++;
      const platform::DirEntry& entry = (*frame.listing)[at];
      const std::size_t bytes = frame.bytes + 1 + entry.name.size();
      const auto depth = static_cast<std::uint32_t>(frames.size());
      const std::size_t parent = frame.item;
      auto path = [&] { return walk_.path(inputs_, parent) / entry.name; };
      if (entry.kind && *entry.kind != platform::FileKind::Dir) {
        // Examined later, with its neighbours.
        if (bytes > kMaxEntryPathBytes) return stop(too_long(), path());
        if (run_.to == run_.from) run_ = Run{frame.listing, at, at, walk_.items.size()};
        ++run_.to;
        platform::FileInfo pending;
        pending.kind = *entry.kind;
        add(index, parent, entry.name, depth, pending);
        if (run_.to - run_.from == kRunMax && !flush(folders)) return false;
        continue;
      }
      // A folder (or an entry the listing gave no kind for) is examined at
      // once: the walk goes into it.
      if (!flush(folders)) return false;
      auto current = folders.current();
      auto info = current.ok() ? (*current)->child_info(entry.name) : base::Result<platform::FileInfo>(std::move(current).error());
      if (!info.ok()) return stop(std::move(info).error(), path());
      if (bytes > kMaxEntryPathBytes) return stop(too_long(), path());
      add(index, parent, entry.name, depth, *info);
      if (info->kind != platform::FileKind::Dir) continue;
      if (base::Status entered = folders.push(entry.name, false); !entered.ok()) return stop(std::move(entered).error(), path());
      // `frame` moves when the stack grows: nothing of it is used after.
      if (!enter(bytes)) return false;
    }
    return true;
  }

  // Waits for the runs handed over, puts their metadata into the items, cuts
  // the walk at its first failure and sums the total.
  void finish() {
    examiners_.wait_all();
    for (Run* run : examiners_.take_examined()) merge(*run);
    if (walk_.error) walk_.items.resize(walk_.error_after);
    for (const Walk::Item& item : walk_.items) {
      if (item.info.kind == platform::FileKind::File) walk_.total += item.info.size;
    }
  }

 private:
  static Failure too_long() {
    return Failure("путь в архиве длиннее " + std::to_string(kMaxEntryPathBytes) + " байт, его нельзя было бы извлечь");
  }

  void add(std::size_t input, std::size_t parent, std::string_view name, std::uint32_t depth,
           const platform::FileInfo& info) {
    walk_.items.push_back(
        Walk::Item{input, parent, walk_.names.size(), static_cast<std::uint32_t>(name.size()), depth, info});
    walk_.names += name;
  }

  // The walk fails at item `at` (the items before it are packed), unless it
  // failed before that already.
  void fail_at(std::size_t at, Failure f, const fs::path& path, const InputFile& input) {
    if (walk_.error && walk_.error_after <= at) return;
    walk_.error = std::move(f).context(file_path_for_message(path)).context("чтение " + file_path_for_message(input.given_path));
    walk_.error_after = at;
  }

  // Puts what a run found into its items and lets it go.
  void merge(Run& run) {
    for (std::size_t k = 0; k < run.infos.size(); ++k) walk_.items[run.first_item + k].info = run.infos[k];
    if (run.error) {
      const std::size_t item = run.first_item + run.infos.size();
      fail_at(item, *run.error, walk_.path(inputs_, item), inputs_[walk_.items[item].input]);
    }
    runs_[run.index].reset();
  }

  // Fails after the items found so far; always false.
  bool fail(Failure f, const fs::path& path, const InputFile& input) {
    fail_at(walk_.items.size(), std::move(f), path, input);
    return false;
  }

  // Ends the run being made: handed to a thread, or examined here when it
  // is short or the threads have enough. False when it was examined here
  // and failed (the walk stops: nothing after it is packed).
  bool flush(platform::DirStack& folders) {
    if (run_.to == run_.from) return true;
    for (Run* examined : examiners_.take_examined()) merge(*examined);
    runs_.push_back(std::make_unique<Run>(std::move(run_)));
    run_ = Run{};
    Run& run = *runs_.back();
    run.index = runs_.size() - 1;
    auto current = folders.current();
    if (current.ok() && run.to - run.from >= kRunMin && examiners_.have_room()) {
      if (auto second = (*current)->duplicate(); second.ok()) {
        run.dir = std::move(second).value();
        examiners_.hand(run);
        return true;
      }
    }
    if (current.ok()) {
      examine(**current, run);
    } else {
      // The folder is gone from the stack: its entries cannot be examined.
      run.error = std::move(current).error();
    }
    const bool failed = run.error.has_value();
    merge(run);
    return !failed;
  }

  Walk& walk_;
  const std::vector<InputFile>& inputs_;
  const std::size_t prefix_bytes_;
  Run run_;  // the run being made (empty: from == to)
  std::vector<std::unique_ptr<Run>> runs_;  // by index; let go once merged
  Examiners examiners_;  // after runs_: its threads end before the runs go
};

}  // namespace

fs::path Walk::path(const std::vector<InputFile>& inputs, std::size_t i) const {
  std::vector<std::size_t> chain;
  for (std::size_t at = i; items[at].depth > 0; at = items[at].parent) chain.push_back(at);
  fs::path out = inputs[items[i].input].walk_path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out /= name(items[*it]);
  return out;
}

Walk walk_inputs(const std::vector<InputFile>& inputs, std::size_t prefix_bytes, unsigned threads) {
  Walk walk;
  Walker walker(walk, inputs, prefix_bytes, threads);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!walker.walk_input(i)) break;
  }
  walker.finish();
  return walk;
}

}  // namespace vltx::archive::detail
