/*
 * Tests of the progress readers over in-memory sources. They check that the bytes pass unchanged
 * and at which counts the callback hears them. They check that a refusal becomes a cancellation
 * failure that stays on the reader, and that PaddedFileReader yields exactly its declared size
 * whatever the file's real size.
 */
#include "archive/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.hpp"

using vltx::base::MemoryReader;
using vltx::base::as_bytes;

namespace vltx::archive {
namespace {

// A reader that fails after delivering its bytes.
class FailingReader final : public base::Reader {
 public:
  // Fails on its first read with no bytes delivered, so a failure reaches ProgressReader before
  // any report is due.
  base::Result<std::size_t> read(std::span<std::uint8_t>) override { return base::Failure("disk on fire"); }
};

base::Result<std::string> read_all(base::Reader& r, std::size_t step) {
  std::string out;
  std::vector<std::uint8_t> buf(step);
  for (;;) {
    VLTX_TRY_ASSIGN(std::size_t n, r.read(buf));
    // A zero-byte read is the end; a failure ends the loop and drops the bytes already got.
    if (n == 0) return out;
    out.append(reinterpret_cast<char*>(buf.data()), n);
  }
}

TEST(ProgressPhase, DisplayNames) {
  EXPECT_EQ(phase_display_name(ProgressPhase::Packing), "Упаковка файлов");
  EXPECT_EQ(phase_display_name(ProgressPhase::CompressEncrypt), "Сжатие и шифрование");
  EXPECT_EQ(phase_display_name(ProgressPhase::DecryptVerify), "Расшифровка и проверка");
  EXPECT_EQ(phase_display_name(ProgressPhase::Extract), "Извлечение");
  // Extract's value is pinned at 3, so the enumerators' order is checked too.
  EXPECT_EQ(static_cast<int>(ProgressPhase::Extract), 3);
}

TEST(ProgressReader, ReportsEvery256KiBAndAtTheEnd) {
  const std::string data(0x40000 * 2 + 100, 'x');
  std::vector<Progress> seen;
  ProgressCallback cb = [&](const Progress& p) {
    seen.push_back(p);
    return true;
  };
  // Built without a name, so each report carries an empty one; the total is handed through as
  // given.
  ProgressReader r(std::make_unique<MemoryReader>(as_bytes(data)), cb, 999999, ProgressPhase::DecryptVerify);
  auto got = read_all(r, 65536);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, data);
  std::vector<std::uint64_t> dones;
  for (const Progress& p : seen) {
    dones.push_back(p.done);
    EXPECT_EQ(p.total, 999999u);
    EXPECT_EQ(p.phase, ProgressPhase::DecryptVerify);
    EXPECT_EQ(p.name, "");
  }
  // Reads of 64 KiB reach 0x40000 after four and 0x80000 after eight; the last 100 bytes stay
  // under the step, so only the empty read at the end reports them.
  EXPECT_EQ(dones, (std::vector<std::uint64_t>{0x40000, 0x80000, data.size()}));
}

TEST(ProgressReader, RefusalCancelsAndErrorsPassWithoutReport) {
  const std::string data(0x50000, 'x');
  int calls = 0;
  ProgressCallback stop = [&](const Progress&) {
    ++calls;
    return false;
  };
  ProgressReader r(std::make_unique<MemoryReader>(as_bytes(data)), stop, 1, ProgressPhase::Extract);
  auto got = read_all(r, 65536);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "Операция отменена");
  EXPECT_EQ(got.error().kind(), base::IoKind::Other);
  EXPECT_TRUE(r.cancelled());
  EXPECT_TRUE(is_cancellation(base::Failure(got.error()).context("чтение tar")));
  // The first report, at 0x40000, is refused; read_all stops on that failure, so the callback is
  // asked once.
  EXPECT_EQ(calls, 1);

  ProgressReader failing(std::make_unique<FailingReader>(), stop, 1, ProgressPhase::Extract);
  auto err = read_all(failing, 10);
  EXPECT_EQ(err.error().text(), "disk on fire");
  // The same callback, still at one call: the reader's own error is returned before any report and
  // is not a cancellation.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(is_cancellation(err.error()));
}

TEST(ProgressReader, WorksWithoutACallback) {
  const std::string data(0x90000, 'x');
  ProgressCallback none;
  ProgressReader r(std::make_unique<MemoryReader>(as_bytes(data)), none, 0, ProgressPhase::Extract);
  auto got = read_all(r, 100000);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size(), data.size());
  EXPECT_EQ(r.done(), data.size());
}

TEST(PaddedFileReader, DeliversExactlyTheDeclaredSize) {
  struct Case {
    std::size_t file_size, declared;
  };
  // Shrunk after its size was taken, grown, unchanged, empty; over several
  // read sizes.
  for (Case c : {Case{10, 10}, Case{3, 10}, Case{20, 10}, Case{0, 0}, Case{0, 0x50000}, Case{0x50000, 0x40001}}) {
    for (std::size_t step : {1, 7, 4096, 1 << 20}) {
      if (step == 1 && c.declared > 10000) continue;
      std::string file(c.file_size, 'f');
      MemoryReader in(as_bytes(file));
      std::vector<Progress> seen;
      ProgressCallback cb = [&](const Progress& p) {
        seen.push_back(p);
        return true;
      };
      // done starts at 100, so the reports count on from earlier bytes and must end at 100 plus
      // the declared size.
      PaddedFileReader r("dir/name", c.declared, in, cb, 100, 5000);
      auto got = read_all(r, step);
      ASSERT_TRUE(got.ok());
      std::string expect = file.substr(0, c.declared);
      expect.resize(c.declared, '\0');
      EXPECT_EQ(*got, expect) << c.file_size << "/" << c.declared << " step " << step;
      EXPECT_EQ(r.done(), 100 + c.declared);
      // The grown file's extra bytes are never read.
      if (c.file_size > c.declared) {
        EXPECT_EQ(in.position(), c.declared);
      }
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().done, 100 + c.declared);  // the end always reports
      EXPECT_EQ(seen.back().name, "dir/name");
      EXPECT_EQ(seen.back().total, 5000u);
      // The reader is given no phase, so its reports carry Packing.
      EXPECT_EQ(seen.back().phase, ProgressPhase::Packing);
    }
  }
}

TEST(PaddedFileReader, RefusalSetsCancelled) {
  std::string file(0x50000, 'f');
  MemoryReader in(as_bytes(file));
  ProgressCallback stop = [](const Progress&) { return false; };
  PaddedFileReader r("f", file.size(), in, stop, 0, file.size());
  // With 64 KiB reads the first report falls at 0x40000 and is refused, so the last 64 KiB are
  // never delivered.
  auto got = read_all(r, 65536);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "Операция отменена");
  EXPECT_TRUE(r.cancelled());
}

}  // namespace
}  // namespace vltx::archive
