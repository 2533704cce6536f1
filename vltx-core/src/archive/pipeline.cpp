// The write pipeline (producer, compressor, sealer) and the temporary file it fills.
#include "archive/detail/pipeline.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "compression/compress.hpp"
#include "archive/detail/guard.hpp"
#include "archive/detail/channel.hpp"
#include "archive/detail/chunk_threads.hpp"
#include "archive/detail/sealing.hpp"
#include "archive/paths.hpp"
#include "crypto/stream.hpp"
#include "platform/fs.hpp"
#include "platform/thread.hpp"

using vltx::base::Failure;
using vltx::base::Status;
using vltx::base::Writer;

namespace vltx::archive::detail {
namespace {

// The producer's hand-over to the compressor: a few blocks of 1 MiB.
constexpr std::size_t kChannelBlock = 1 << 20;
constexpr std::size_t kChannelBlocks = 4;
// The archive goes to the disk behind its writing: its writeback is started
// each time a quarter of this much more has been written, and the data
// flushed (and waited for) each time this much more has, so that the flush
// before the rename finds little left to wait for.
constexpr std::uint64_t kSyncStep = 32 << 20;

// Starts the writeback of the file and flushes it on a thread of its own,
// asked by the writes as the file grows; the writes never wait for it. When
// the thread cannot start, the final flush does all the work, as it would
// anyway.
class PacedSync {
 public:
  PacedSync(platform::File& file, const PipelineHooks& hooks)
      : file_(file),
        sync_(hooks.sync_data),
        sync_step_(hooks.sync_step ? hooks.sync_step : kSyncStep),
        started_(threads_.start({}, "vltx-sync", [this] { sync_loop(); })) {}
  ~PacedSync() { threads_.stop(mutex_, asked_, stopping_); }
  PacedSync(const PacedSync&) = delete;
  PacedSync& operator=(const PacedSync&) = delete;

  // `total` bytes of the file are written.
  void written(std::uint64_t total) {
    if (total - asked_at_ < sync_step_ / 4 || !started_) return;
    asked_at_ = total;
    std::lock_guard lock(mutex_);
    written_ = total;
    if (waits_) asked_.notify_one();
  }

  // Does what was asked for and stops. A failed flush is the writing's
  // failure: the system reports a failed write-out to one flush of the file
  // only, so the final one might find nothing to say.
  Status finish() {
    threads_.stop(mutex_, asked_, stopping_);
    if (failure_) return *failure_;
    return {};
  }

 private:
  void sync_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      waits_ = true;
      asked_.wait(lock, [&] { return stopping_ || written_ > begun_; });
      waits_ = false;
      // What was asked for is done even at the end: the final flush would
      // do that work anyway.
      if (written_ == begun_ || failure_) return;
      const std::uint64_t from = begun_;
      begun_ = written_;
      const bool flush = begun_ - flushed_ >= sync_step_;
      if (flush) flushed_ = begun_;
      lock.unlock();
      file_.start_writeback(from, begun_ - from);
      Status s = !flush ? Status() : sync_ ? sync_(file_) : file_.sync_data();
      lock.lock();
      if (!s.ok()) failure_ = std::move(s).error();
    }
  }

  platform::File& file_;
  const std::function<Status(platform::File&)> sync_;
  const std::uint64_t sync_step_;
  std::uint64_t asked_at_ = 0;  // the writing side's
  std::mutex mutex_;
  std::condition_variable asked_;
  std::uint64_t written_ = 0;  // as far as the writes asked
  std::uint64_t begun_ = 0;    // writeback started up to here
  std::uint64_t flushed_ = 0;  // flushed up to here
  bool waits_ = false;
  bool stopping_ = false;
  std::optional<Failure> failure_;
  ChunkThreads threads_;
  const bool started_;  // after the members its thread uses
};

// Passes writes on and tells the paced flush how far the file has grown.
class PacingWriter final : public Writer {
 public:
  PacingWriter(Writer& inner, PacedSync& sync) : inner_(inner), sync_(sync) {}
  Status write(std::span<const std::uint8_t> src) override {
    VLTX_TRY(inner_.write(src));
    written_ += src.size();
    sync_.written(written_);
    return {};
  }
  Status flush() override { return inner_.flush(); }

 private:
  Writer& inner_;
  PacedSync& sync_;
  std::uint64_t written_ = 0;
};

// The worker's body. Returns after closing nothing itself: the caller drops
// `input` and `channel`, which closes the read end and the file on every
// way out.
// Names the compressor's thread once its first bytes are asked for: the
// Zstandard workers, started before that, keep the name given at the start.
class NamingReader final : public base::Reader {
 public:
  explicit NamingReader(base::Reader& inner) : inner_(inner) {}
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    if (!named_) {
      platform::name_this_thread("vltx-compress");
      named_ = true;
    }
    return inner_.read(dst);
  }

 private:
  base::Reader& inner_;
  bool named_ = false;
};

Status writer_stage(WriterInput& input, ChannelReader& channel, const PipelineHooks& hooks) {
  platform::name_this_thread("vltx-zstd");
  std::unique_ptr<Writer> wrapped;
  Writer* sink = &input.file;
  if (hooks.wrap_file) {
    wrapped = hooks.wrap_file(input.file);
    sink = wrapped.get();
  }
  // Every failure of this stage is one of writing the archive, and says so,
  // from the header to the final close.
  const std::string what = "запись " + (input.target.empty() ? std::string("архива") : file_path_for_message(input.target));
  auto failed = [&](Status s) -> Status {
    if (s.ok()) return s;
    return std::move(s).error().context(what);
  };
  PacedSync paced(input.file, hooks);
  PacingWriter disk(*sink, paced);
  base::BufferedWriter file(disk, kWriterBuffer);
  VLTX_TRY(failed(format::write_file_header(file, input.header_json)));
  SealingWriter sealed(file, {input.key, input.nonce_prefix, input.header_hash}, input.sealing_threads);
  {
    // Sealing and writing run behind the compressor, on threads of their
    // own, in frames of one chunk: the chunks are cut where they always were.
    NamingReader named(channel);
    Status s = compression::compress_stream(named, sealed, input.compression_threads);
    // Closed at once, failure or not: a producer still writing then fails
    // with a broken pipe instead of waiting for a reader that is gone.
    channel.close();
    // The sealing stage's first error is the one the compressor saw, or one
    // that came after its last write.
    Status handed = sealed.drain();
    if (s.ok()) s = std::move(handed);
    VLTX_TRY(failed(std::move(s)));
  }
  VLTX_TRY(failed(sealed.finish()));
  VLTX_TRY(failed(file.flush()));
  VLTX_TRY(failed(paced.finish()));
  return failed(input.file.close());
}

}  // namespace

Status write_pipeline(WriterInput input, const Producer& producer, const PipelineHooks& hooks) {
  std::optional<Failure> writer_error;
  bool abnormal = false;
  auto channel = std::make_shared<BlockChannel>(kChannelBlock, kChannelBlocks);
  ChannelWriter channel_out(channel);
  // Shared so the body can travel through a copyable std::function; the
  // worker moves the input out, so its file and the channel's read end
  // close when the stage ends, and with the body when the thread never
  // starts.
  struct Owned {
    WriterInput input;
    ChannelReader channel;
  };
  auto owned = std::make_shared<Owned>(Owned{std::move(input), ChannelReader(channel)});
  channel.reset();
  std::function<void()> body = [owned, &hooks, &writer_error, &abnormal] {
    try {
      WriterInput mine = std::move(owned->input);
      ChannelReader in = std::move(owned->channel);
      Status s = writer_stage(mine, in, hooks);
      if (!s.ok()) writer_error = std::move(s).error();
    } catch (...) {
      // Nothing may leave the thread; the files closed as the stack unwound.
      abnormal = true;
    }
  };
  owned.reset();

  std::thread worker;
  try {
    worker = hooks.start_thread ? hooks.start_thread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error& e) {
    // The channel's end and the file close with the unstarted body: nothing
    // waits.
    body = nullptr;
    return Failure::from_errno(e.code().value()).context("не удалось запустить поток записи архива");
  }
  if (!worker.joinable()) return Failure("не удалось запустить поток записи архива");

  // Joined on every way out, an exception from the producer included: the
  // write end closes first, so the worker sees the end of its input.
  struct JoinOnExit {
    std::thread& worker;
    ChannelWriter& out;
    ~JoinOnExit() {
      out.close();
      if (worker.joinable()) worker.join();
    }
  } join_on_exit{worker, channel_out};

  Status produced;
  {
    tar::TarWriter tar(channel_out);
    // A throwing producer (or the callback inside it) still ends the
    // stream properly, so the worker finishes as after any failure.
    produced = call_guarded([&] { return producer(tar); });
    if (produced.ok()) produced = tar.finish();
    // A tar writer dropped unfinished still writes its end marker, so the
    // worker always sees a well-formed stream end.
  }
  // The partly filled block goes with the end of the stream.
  channel_out.close();
  worker.join();
  if (abnormal) return Failure("ошибка сжатия");
  if (writer_error) return std::move(*writer_error);
  return produced;
}

base::Result<base::Bytes> serialize_checked(const format::Header& header) {
  base::Bytes json = format::serialize_header(header);
  if (json.size() > format::kMaxHeaderLength) {
    return Failure("заголовок архива слишком большой: " + std::to_string(json.size()) + " байт при пределе " +
                   std::to_string(format::kMaxHeaderLength) + " байт (слишком длинный комментарий)");
  }
  return json;
}

using platform::TempFile;

base::Result<WriteTarget> lock_target(const std::filesystem::path& target, bool must_exist,
                                      const std::function<void(WriteNote)>& notify) {
  auto fail = [&](Failure f) { return std::move(f).context("запись " + file_path_for_message(target)); };
  WriteTarget out;
  auto info = platform::lstat_info(target);
  if (!info.ok()) {
    // Nothing stands there to replace (or the folder cannot be looked
    // into, which making the temporary file then reports in its own words).
    if (!must_exist) {
      out.path = target;
      return out;
    }
    return fail(std::move(info).error());
  }
  out.path = target;
  if (info->kind == platform::FileKind::Link) {
    // The file the link names is rewritten; the link stays.
    auto resolved = platform::canonical_path(target);
    if (!resolved.ok()) {
      if (resolved.error().kind() == base::IoKind::NotFound) return fail(Failure("ссылка на несуществующий файл"));
      return fail(std::move(resolved).error());
    }
    out.path = std::move(resolved).value();
  }
  // An add or delete reads the old header through the lock's descriptor;
  // create only replaces the file.
  auto locked = platform::lock_existing_file(out.path, must_exist, [&](platform::LockNote note) {
    if (notify) notify(note == platform::LockNote::Waiting ? WriteNote::WaitingForLock : WriteNote::NoLock);
  });
  if (!locked.ok()) return fail(std::move(locked).error());
  out.lock = std::move(locked).value();
  if (must_exist) {
    out.replace_only = platform::stamp_of(out.lock.fd());
    if (!out.replace_only) return fail(Failure::from_errno(errno));
    out.given = target;
  }
  return out;
}

Failure replaced_since_opening(const std::filesystem::path& path) {
  return Failure("архив заменён другим после открытия: " + file_path_for_message(path));
}

namespace {

// What a dead create leaves under an archive's temporary name starts with our
// magic, or is cut short inside it; anything else under such a name is the
// user's and stays.
bool holds_archive_start(platform::File& file) {
  static constexpr char kMagicBytes[] = {format::kMagic & 0xff, (format::kMagic >> 8) & 0xff,
                                         (format::kMagic >> 16) & 0xff, format::kMagic >> 24};
  return platform::holds_beginning_of(file, std::string_view(kMagicBytes, sizeof kMagicBytes), true);
}

}  // namespace

namespace {

// What came out of an exchange under the archive's temporary name and was
// not ours, named with the failure, where it was put.
Failure with_set_aside(Failure failure, const std::filesystem::path& aside) {
  return std::move(failure).context("файл, положенный на место архива во время записи, сохранён как " +
                                    file_path_for_message(aside));
}

// The commit of a create that takes only a free name: the name is taken
// with an empty file of our own (made only where nothing stands, never
// through a link), and the archive takes the name only from that file, as
// it stood when made. Our empty file goes again when the archive did not
// take its place, only while it is still that file, empty and unchanged.
Status commit_to_free_name(TempFile& temp, const std::filesystem::path& path, platform::CommitSteps& steps,
                           bool& renamed) {
  const std::string what = "запись " + file_path_for_message(path);
  auto made = platform::File::create_new(path, 0600);
  if (!made.ok()) return std::move(made).error().context(what);
  const platform::File placeholder = std::move(made).value();
  const std::optional<platform::FileStamp> stamp = platform::stamp_of(placeholder.fd());
  Status committed;
  if (!stamp) {
    committed = Failure::from_errno(errno).context(what);
  } else if (auto over = temp.commit_over(path, placeholder, *stamp, steps, renamed); !over.ok()) {
    committed = std::move(over).error();
  } else if (*over == TempFile::Over::Replaced) {
    return {};
  } else {
    // Another file took the name since, or it was freed again: what
    // stands there (or nothing) stays.
    committed = Failure::from_errno(platform::lstat_info(path).ok() ? EEXIST : ENOENT).context(what);
  }
  if (!temp.set_aside().empty()) committed = with_set_aside(std::move(committed).error(), temp.set_aside());
  if (!renamed && stamp) {
    auto removed = platform::remove_if_still(path, placeholder, *stamp);
    if (!removed.ok()) {
      committed = std::move(committed).error().context("пустой файл " + file_path_for_message(path) +
                                                       " оставлен: " + removed.error().full());
    }
  }
  return committed;
}

}  // namespace

Status write_archive(const WriteTarget& target, const format::Header& header, base::Bytes header_json,
                     std::span<const std::uint8_t> key, std::optional<unsigned> mode,
                     const ArchiveProducer& producer, const PipelineHooks& hooks, const WriteSettings& settings,
                     bool* replaced, const std::function<Status()>& before_commit,
                     CommitOutcome* outcome) {
  VLTX_TRY_ASSIGN(TempFile temp, TempFile::create_beside(target.path, ".vltx-", ".tmp", holds_archive_start));
  if (mode) VLTX_TRY(temp.file().set_mode(*mode));

  WriterInput input;
  input.header_hash = format::header_hash(header_json);
  input.header_json = std::move(header_json);
  input.key = key;
  input.nonce_prefix = header.nonce_prefix;
  VLTX_TRY_ASSIGN(input.file, temp.file().duplicate());
  input.compression_threads = settings.compression_threads;
  input.sealing_threads = settings.sealing_threads;
  input.target = target.path;

  const std::filesystem::path temp_path = temp.path();
  VLTX_TRY(write_pipeline(std::move(input), [&](tar::TarWriter& writer) { return producer(writer, temp_path); },
                          hooks));
  if (before_commit) VLTX_TRY(before_commit());
  if (outcome) outcome->reached = true;
  platform::CommitSteps real;
  platform::CommitSteps& steps = hooks.commit ? *hooks.commit : real;
  bool renamed = false;
  Status committed;
  if (target.new_name_only) {
    committed = commit_to_free_name(temp, target.path, steps, renamed);
  } else if (target.replace_only) {
    auto over = temp.commit_over(target.path, target.lock, *target.replace_only, steps, renamed, target.held_start);
    if (!over.ok()) {
      committed = std::move(over).error();
    } else if (*over == TempFile::Over::TargetChanged) {
      committed = replaced_since_opening(target.given);
    }
    if (!temp.set_aside().empty()) committed = with_set_aside(std::move(committed).error(), temp.set_aside());
  } else {
    committed = temp.commit(target.path, steps, renamed);
  }
  if (replaced) *replaced = renamed;
  if (outcome && renamed) outcome->placed = temp.placed();
  return committed;
}

}  // namespace vltx::archive::detail

namespace vltx::archive {

void remove_temporary_files() noexcept { platform::remove_pending_files(); }

WriteSettings write_settings_for(unsigned cores) {
  WriteSettings settings;
  if (cores < 4) return settings;
  // Compression is the slowest stage: the Zstandard library's own threads
  // share it, one for each core the producer and the sealing stage leave (at
  // most eight: beyond that the disk, not the compressor, sets the pace, and
  // each costs memory).
  settings.compression_threads = std::min(cores - 2, 8u);
  // Sealing takes a third or so of the compressor's time on incompressible
  // data; a few threads keep it off the path where cores allow.
  settings.sealing_threads = cores < 8 ? 2 : 3;
  return settings;
}

WriteSettings machine_write_settings() { return write_settings_for(std::thread::hardware_concurrency()); }

}  // namespace vltx::archive
