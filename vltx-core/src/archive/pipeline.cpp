// The write pipeline (producer, compressor, sealer) and the temporary file it fills.
#include "archive/detail/pipeline.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "archive/compress.hpp"
#include "archive/detail/guard.hpp"
#include "archive/detail/write_behind.hpp"
#include "crypto/stream.hpp"
#include "platform/fs.hpp"

namespace vltx::detail {
namespace {

// Compressed chunks waiting to be sealed: a few MiB at most.
constexpr std::size_t kSealingDepth = 4;

// The worker's body. Returns after closing nothing itself: the caller drops
// `input`, which closes the pipe and the file on every way out.
Status writer_stage(WriterInput& input, const PipelineHooks& hooks) {
  std::unique_ptr<Writer> wrapped;
  Writer* sink = &input.file;
  if (hooks.wrap_file) {
    wrapped = hooks.wrap_file(input.file);
    sink = wrapped.get();
  }
  BufferedWriter file(*sink, kWriterBuffer);
  VLTX_TRY(write_file_header(file, input.header_json));
  EncryptingWriter sealed(file, input.key, input.nonce_prefix, input.header_hash);
  {
    // Sealing and writing run behind the compressor, on a thread of their
    // own, in blocks of one chunk: the chunks are cut where they always were.
    WriteBehindWriter behind(sealed, kChunkPlainSize, kSealingDepth);
    BufferedReader pipe(input.pipe_in, kWriterBuffer);
    Status s = compress_stream(pipe, behind, input.compression_threads);
    // Closed at once, failure or not: a producer still writing then fails
    // with a broken pipe instead of waiting for a reader that is gone.
    (void)input.pipe_in.close();
    // The sealing stage's first error is the one the compressor saw, or one
    // that came after its last write.
    Status handed = behind.finish();
    if (s.ok()) s = std::move(handed);
    if (!s.ok()) return std::move(s).error().context("запись архива");
  }
  VLTX_TRY(sealed.finish());
  VLTX_TRY(file.flush());
  return input.file.close();
}

}  // namespace

Status write_pipeline(WriterInput input, platform::File pipe_out, const Producer& producer,
                      const PipelineHooks& hooks) {
  std::optional<Failure> writer_error;
  bool abnormal = false;
  // Shared so the body can travel through a copyable std::function; the
  // worker moves the input out, so its files close when the stage ends, and
  // with the body when the thread never starts.
  auto owned = std::make_shared<WriterInput>(std::move(input));
  std::function<void()> body = [owned, &hooks, &writer_error, &abnormal] {
    try {
      WriterInput mine = std::move(*owned);
      Status s = writer_stage(mine, hooks);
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
    // The pipe ends and the file close with the unstarted body: nothing waits.
    body = nullptr;
    return Failure(e.code().message()).context("не удалось запустить поток записи архива");
  }
  if (!worker.joinable()) return Failure("не удалось запустить поток записи архива");

  // Joined on every way out, an exception from the producer included: the
  // write end closes first, so the worker sees the end of its input.
  struct JoinOnExit {
    std::thread& worker;
    platform::File& pipe_out;
    ~JoinOnExit() {
      (void)pipe_out.close();
      if (worker.joinable()) worker.join();
    }
  } join_on_exit{worker, pipe_out};

  Status produced;
  {
    BufferedWriter buffered(pipe_out, kProducerBuffer);
    {
      tar::TarWriter tar(buffered);
      // A throwing producer (or the callback inside it) still ends the
      // stream properly, so the worker finishes as after any failure.
      produced = call_guarded([&] { return producer(tar); });
      if (produced.ok()) {
        produced = tar.finish();
        if (produced.ok()) produced = buffered.flush();
      }
      // A tar writer dropped unfinished still writes its end marker, so the
      // worker always sees a well-formed stream end.
    }
    if (!produced.ok()) (void)buffered.write_out();
  }
  (void)pipe_out.close();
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

Result<WriteTarget> lock_target(const std::filesystem::path& target, bool must_exist) {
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
    if (!resolved.ok()) return fail(std::move(resolved).error());
    out.path = std::move(resolved).value();
  }
  auto locked = platform::lock_existing_file(out.path);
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
  VLTX_TRY_ASSIGN(platform::Pipe pipe, platform::make_pipe(kPipeBuffer));
  input.pipe_in = std::move(pipe.read_end);
  input.compression_threads = settings.compression_threads;

  const std::filesystem::path temp_path = temp.path();
  VLTX_TRY(write_pipeline(std::move(input), std::move(pipe.write_end),
                          [&](tar::TarWriter& writer) { return producer(writer, temp_path); }, hooks));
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

}  // namespace vltx
