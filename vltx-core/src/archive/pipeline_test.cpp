// The write pipeline on its own: what it writes, and which error wins when a
// stage fails.
#include "archive/detail/pipeline.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "archive/archive_testing.hpp"
#include "archive_craft.hpp"
#include "crypto/random.hpp"
#include "crypto/stream.hpp"
#include "tar_craft.hpp"

using vltx::base::Status;
using vltx::base::Writer;

namespace vltx::archive {
namespace {

using detail::PipelineHooks;

// Refuses every write once `budget` bytes have passed through.
class FillingWriter final : public Writer {
 public:
  FillingWriter(Writer& inner, std::uint64_t budget) : inner_(inner), budget_(budget) {}
  Status write(std::span<const std::uint8_t> src) override {
    if (src.size() > budget_) return base::Failure::from_errno(ENOSPC);
    budget_ -= src.size();
    return inner_.write(src);
  }

 private:
  Writer& inner_;
  std::uint64_t budget_;
};

// A writer stage that ends abnormally: its first write throws.
class ThrowingWriter final : public Writer {
 public:
  Status write(std::span<const std::uint8_t>) override { throw std::runtime_error("boom"); }
};

class Pipeline : public test::Sandbox {
 protected:
  // Runs the pipeline into `name` with the sealing key and header of the
  // testkit, so the result reads back with reopen_sealed.
  Status run(const fs::path& path, const detail::Producer& producer, const PipelineHooks& hooks = {}) {
    format::Header h = testkit::seal_header();
    base::Bytes json = format::serialize_header(h);
    auto file = platform::File::create_new(path);
    EXPECT_TRUE(file.ok());
    key_ = testkit::seal_key();
    header_ = std::move(h);
    detail::WriterInput input;
    input.header_hash = format::header_hash(json);
    input.header_json = std::move(json);
    input.key = key_.span();
    input.nonce_prefix = header_.nonce_prefix;
    input.file = std::move(file).value();
    return detail::write_pipeline(std::move(input), producer, hooks);
  }
  base::SecretBytes key_;
  format::Header header_;
};

Status append_bytes(tar::TarWriter& w, const std::string& name, const std::string& content) {
  base::MemoryReader in(base::as_bytes(content));
  return w.append(tar::EntryInfo{name, tar::type::kFile, 0644, 1600000000, content.size()}, in);
}

std::string random_text(std::size_t n) {
  base::Bytes b = crypto::random_bytes(n);
  return {b.begin(), b.end()};
}

TEST(WriteSettingsFor, ThreadsGrowWithTheCoresUpToTheirCaps) {
  struct Case {
    unsigned cores, compression, sealing;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {3, 0, 1}, {4, 2, 2}, {7, 5, 2}, {8, 6, 3}, {10, 8, 3}, {64, 8, 3}};
  for (const Case& c : cases) {
    const WriteSettings s = write_settings_for(c.cores);
    EXPECT_EQ(s.compression_threads, c.compression) << c.cores;
    EXPECT_EQ(s.sealing_threads, c.sealing) << c.cores;
    EXPECT_FALSE(s.notify) << c.cores;
  }
}

TEST_F(Pipeline, WritesHeaderAndOneCompressedFrame) {
  struct Case {
    const char* what;
    detail::Producer producer;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"nothing", [](tar::TarWriter&) { return Status(); }, {}},
      {"folders only",
       [](tar::TarWriter& w) -> Status {
         VLTX_TRY(w.append_dir("a", 0755, 1));
         return w.append_dir("a/b", 0755, 1);
       },
       {"a", "a/b"}},
      {"a file of two chunks",
       [](tar::TarWriter& w) { return append_bytes(w, "big.bin", random_text(1500 * 1024)); },
       {"big.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path path = root_ / (std::string(c.what) + ".vltx");
    Status s = run(path, c.producer);
    ASSERT_TRUE(s.ok()) << s.error().full();
    auto a = testkit::reopen_sealed(path);
    EXPECT_EQ(a.header, header_);
    EXPECT_EQ(test::listed(a), c.entries);
    EXPECT_TRUE(test_archive(a).ok());

    // The first decrypted bytes are our fixed frame header.
    auto file = platform::File::open_read(path);
    ASSERT_TRUE(file->seek(a.payload_offset).ok());
    auto aad = format::header_hash(a.header_json);
    crypto::DecryptingReader plain(*file, a.key.span(), a.header.nonce_prefix, aad);
    std::uint8_t magic[6];
    ASSERT_TRUE(base::read_exact(plain, magic).ok());
    EXPECT_EQ(base::hex_encode(magic), "28b52ffd0438");
  }
}

TEST_F(Pipeline, AFailedProducerStillEndsTheStreamProperly) {
  Status s = run(root_ / "a.vltx", [](tar::TarWriter& w) -> Status {
    VLTX_TRY(append_bytes(w, "kept.txt", "kept"));
    return cancelled_failure();
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full(), "Операция отменена");
  // The writer stage completed its file: what was produced is a whole archive.
  auto a = testkit::reopen_sealed(root_ / "a.vltx");
  EXPECT_EQ(test::listed(a), std::vector<std::string>{"kept.txt"});
}

TEST_F(Pipeline, TheWritersErrorWinsOverTheProducersBrokenPipe) {
  struct Case {
    const char* what;
    std::size_t content;
    std::uint64_t budget;
    std::string error;
    bool producer_breaks;
  };
  const Case cases[] = {
      // The disk fills while chunks are written: the producer is still
      // pushing megabytes into the pipe and sees it break. The content is
      // far more than the pipe, the compressor and the sealing stage's queue
      // hold together, so the producer cannot finish before the failure.
      {"while compressing", 32 << 20, 100 * 1024, "запись архива: No space left on device", true},
      // Everything fits the buffers until the final chunk is sealed.
      {"while sealing the end", 100, 0, "запись архива: No space left on device", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status producer_saw;
    PipelineHooks hooks;
    hooks.wrap_file = [&](Writer& file) { return std::make_unique<FillingWriter>(file, c.budget); };
    fs::path path = root_ / (std::string(c.what) + ".vltx");
    Status s = run(
        path,
        [&](tar::TarWriter& w) {
          producer_saw = append_bytes(w, "big.bin", random_text(c.content));
          return producer_saw;
        },
        hooks);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), c.error);
    if (c.producer_breaks) {
      ASSERT_FALSE(producer_saw.ok());
      EXPECT_EQ(producer_saw.error().kind(), base::IoKind::BrokenPipe) << producer_saw.error().full();
    }
  }
}

// The file is flushed to the disk while it is written, and a flush that
// fails there fails the writing: the system tells a failed write-out to one
// flush only, so the one before the rename would not see it.
TEST_F(Pipeline, TheFileIsFlushedBehindItsWritingAndAFailedFlushFailsIt) {
  struct Case {
    const char* what;
    bool fails;
    std::string error;
  };
  const Case cases[] = {
      {"flushes that succeed", false, ""},
      {"a flush that fails", true, "запись архива: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> flushes = 0;
    PipelineHooks hooks;
    hooks.sync_step = 1 << 20;
    hooks.sync_data = [&](platform::File& file) -> Status {
      ++flushes;
      if (c.fails) return base::Failure::from_errno(EIO);
      return file.sync_data();
    };
    const fs::path path = root_ / (std::string(c.what) + ".vltx");
    const std::string content = random_text(6 << 20);
    Status s = run(path, [&](tar::TarWriter& w) { return append_bytes(w, "big.bin", content); }, hooks);
    EXPECT_GE(flushes.load(), 1);
    if (c.fails) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().full(), c.error);
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.error().full();
    auto a = testkit::reopen_sealed(path);
    EXPECT_EQ(test::listed(a), std::vector<std::string>{"big.bin"});
  }
}

TEST_F(Pipeline, AWriterThatEndsAbnormallyGivesTheCompressionError) {
  PipelineHooks hooks;
  hooks.wrap_file = [](Writer&) { return std::make_unique<ThrowingWriter>(); };
  // Far more than the pipe holds: the producer must not wait for a reader
  // that is gone.
  Status s = run(root_ / "a.vltx", [](tar::TarWriter& w) { return append_bytes(w, "big.bin", random_text(4 << 20)); },
                 hooks);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full(), "ошибка сжатия");
}

TEST_F(Pipeline, AThreadThatCannotStartFailsWithoutRunningTheProducer) {
  PipelineHooks hooks;
  hooks.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  bool ran = false;
  Status s = run(
      root_ / "a.vltx",
      [&](tar::TarWriter&) {
        ran = true;
        return Status();
      },
      hooks);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full(), "не удалось запустить поток записи архива: Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

// A real full disk: a file size limit in a forked child makes the writer's
// writes fail with EFBIG while the producer still fills the pipe. The child
// reports the error text through a pipe.
TEST_F(Pipeline, FileSizeLimitInAChildReportsTheWritersError) {
  const fs::path path = root_ / "a.vltx";
  auto sealed = testkit::seal_archive(path, testkit::TarBuilder().file("big.bin", random_text(3 << 20)).end().str());
  const std::string before = test::slurp(path);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{512 * 1024, 512 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = delete_paths(sealed, {"nothing"});
    std::string text = r.ok() ? "success" : r.error().full();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(text, "запись " + path.string() + ": File too large");
  EXPECT_EQ(test::slurp(path), before);
  EXPECT_TRUE(test::temp_files(root_).empty());
}

}  // namespace
}  // namespace vltx::archive
