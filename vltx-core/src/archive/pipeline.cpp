// The write pipeline (producer, compressor, sealer) and the temporary file it fills.
#include "archive/detail/pipeline.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/compress.hpp"
#include "archive/detail/guard.hpp"
#include "archive/detail/channel.hpp"
#include "archive/detail/sealing.hpp"
#include "crypto/stream.hpp"
#include "platform/fs.hpp"
#include "platform/thread.hpp"

namespace vltx::detail {
namespace {

// The producer's hand-over to the compressor: a few blocks of 1 MiB.
constexpr std::size_t kChannelBlock = 1 << 20;
constexpr std::size_t kChannelBlocks = 4;
// Written regions of the archive are handed to the disk in steps of this
// size while the pipeline runs, so that the final sync finds little left.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// Passes writes on to the file's writer and starts the writeback of every
// finished step of the file behind them.
class WritebackWriter final : public Writer {
 public:
  WritebackWriter(Writer& inner, platform::File& file) : inner_(inner), file_(file) {}
  Status write(std::span<const std::uint8_t> src) override {
    VLTX_TRY(inner_.write(src));
    written_ += src.size();
    if (written_ - started_ >= kWritebackStep) {
      file_.start_writeback(started_, written_ - started_);
      started_ = written_;
    }
    return {};
  }
  Status flush() override { return inner_.flush(); }

 private:
  Writer& inner_;
  platform::File& file_;
  std::uint64_t written_ = 0;
  std::uint64_t started_ = 0;
};

// The worker's body. Returns after closing nothing itself: the caller drops
// `input` and `channel`, which closes the read end and the file on every
// way out.
// Names the compressor's thread once its first bytes are asked for: the
// Zstandard workers, started before that, keep the name given at the start.
class NamingReader final : public Reader {
 public:
  explicit NamingReader(Reader& inner) : inner_(inner) {}
  Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    if (!named_) {
      platform::name_this_thread("vltx-compress");
      named_ = true;
    }
    return inner_.read(dst);
  }

 private:
  Reader& inner_;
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
  const std::string what = "запись " + (input.target.empty() ? std::string("архива") : input.target.string());
  auto failed = [&](Status s) -> Status {
    if (s.ok()) return s;
    return std::move(s).error().context(what);
  };
  WritebackWriter disk(*sink, input.file);
  BufferedWriter file(disk, kWriterBuffer);
  VLTX_TRY(failed(write_file_header(file, input.header_json)));
  SealingWriter sealed(file, {input.key, input.nonce_prefix, input.header_hash}, input.sealing_threads);
  {
    // Sealing and writing run behind the compressor, on threads of their
    // own, in frames of one chunk: the chunks are cut where they always were.
    NamingReader named(channel);
    Status s = compress_stream(named, sealed, input.compression_threads);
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
    return Failure(e.code().message()).context("не удалось запустить поток записи архива");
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

Result<Bytes> serialize_checked(const Header& header) {
  Bytes json = serialize_header(header);
  if (json.size() > kMaxHeaderLength) {
    return Failure("заголовок архива слишком большой: " + std::to_string(json.size()) + " байт при пределе " +
                   std::to_string(kMaxHeaderLength) + " байт (слишком длинный комментарий)");
  }
  return json;
}

using platform::TempFile;

Result<WriteTarget> lock_target(const std::filesystem::path& target, bool must_exist,
                                const std::function<void(WriteNote)>& notify) {
  auto fail = [&](Failure f) { return std::move(f).context("запись " + target.string()); };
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
      if (resolved.error().kind() == IoKind::NotFound) return fail(Failure("ссылка на несуществующий файл"));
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
  return out;
}

Status write_archive(const WriteTarget& target, const Header& header, Bytes header_json,
                     std::span<const std::uint8_t> key, std::optional<unsigned> mode,
                     const ArchiveProducer& producer, const PipelineHooks& hooks, const WriteSettings& settings,
                     bool* replaced, const std::function<Status()>& before_commit) {
  VLTX_TRY_ASSIGN(TempFile temp, TempFile::create_beside(target.path));
  if (mode) VLTX_TRY(temp.file().set_mode(*mode));

  WriterInput input;
  input.header_hash = header_hash(header_json);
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
  platform::CommitSteps real;
  bool renamed = false;
  Status committed = temp.commit(target.path, hooks.commit ? *hooks.commit : real, renamed);
  if (replaced) *replaced = renamed;
  return committed;
}

}  // namespace vltx::detail

namespace vltx {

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

}  // namespace vltx
