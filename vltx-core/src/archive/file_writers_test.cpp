// Extraction with writer threads lands exactly what writing one file after
// another lands: the same files, contents, times and modes, the same winner
// of a name given twice, the same failure at the same entry.
#include "archive/detail/file_writers.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <system_error>

#include "archive/archive_testing.hpp"
#include "archive/unpack.hpp"
#include "base/codec.hpp"
#include "crypto/random.hpp"
#include "tar_craft.hpp"
#include "testkit.hpp"

namespace vltx::archive {
namespace {

using testkit::TarBuilder;

// What a folder holds, to compare two extractions: per path its kind, its
// content, whether it lost its write bits, and its write time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    auto info = platform::lstat_info(it->path());
    if (!info.ok()) {
      out[rel] = "?";
      continue;
    }
    std::string what = info->kind == platform::FileKind::Dir ? "dir" : "file " + test::slurp(it->path());
    what += " ro=" + std::to_string(platform::is_read_only(info->mode));
    if (info->kind == platform::FileKind::File) what += " t=" + std::to_string(info->mtime);
    out[rel] = what;
  }
  return out;
}

std::string random_text(std::size_t n) {
  base::Bytes b = crypto::random_bytes(n);
  return {b.begin(), b.end()};
}

class Writers : public test::Sandbox {
 protected:
  // Extracts `bytes` into a fresh folder `name` with `threads` writers:
  // what it holds afterwards, and the outcome ("ok N" or the error).
  std::pair<std::map<std::string, std::string>, std::string> extract(const std::string& bytes,
                                                                      const std::string& name, unsigned threads,
                                                                      const std::function<void(const fs::path&)>& prepare = {}) {
    const fs::path dest = root_ / name;
    fs::create_directories(dest);
    if (prepare) prepare(dest);
    base::MemoryReader in(base::as_bytes(bytes));
    tar::TarReader reader(in);
    auto r = extract_entries(reader, dest, {}, {}, threads);
    return {snapshot(dest), r.ok() ? "ok " + std::to_string(r->objects) : r.error().full()};
  }
};

TEST_F(Writers, LandWhatWritingOneByOneLands) {
  const std::string big = random_text(2 * detail::FileWriters::kPieceSize + 12345);
  const std::string exact = random_text(detail::FileWriters::kPieceSize);
  TarBuilder many;
  // Folders in turn, so that several are written at once.
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "f" + std::to_string(i % 7);
    many.file(folder + "/n" + std::to_string(i), "content " + std::to_string(i), 0644, 1600000000 + i);
  }
  const std::string spread = many.file("f3/big.bin", big).file("f3/exact.bin", exact).end().str();

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"many small files in several folders, large ones among them", spread},
      {"the later of two files of one name wins",
       TarBuilder()
           .file("d/twice", std::string(3000, 'a'))
           .file("d/other", "x")
           .file("d/twice", "second")
           .file("twice-big", big)
           .file("twice-big", "small now")
           .end()
           .str()},
      {"empty files, read-only files, zero times",
       TarBuilder()
           .file("empty", "")
           .file("ro/locked.txt", "read me", 0444, 1500000000)
           .file("zero", "z", 0644, 0)
           .dir("ro", 0755)
           .end()
           .str()},
      {"a file where a folder must go stops at the later entry",
       TarBuilder().file("a/1", "one").file("x", "a file").file("x/y", "under a file").file("z", "never").end().str()},
      {"a folder entry where a file was just written",
       TarBuilder().file("p/q", "file").dir("p/q").file("after", "a").end().str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [one_by_one, outcome] = extract(c.bytes, "serial", 0);
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(threads);
      const auto [got, got_outcome] = extract(c.bytes, "threads-" + std::to_string(threads), threads);
      EXPECT_EQ(got_outcome, outcome);
      EXPECT_EQ(got, one_by_one);
      fs::remove_all(root_ / ("threads-" + std::to_string(threads)));
    }
    fs::remove_all(root_ / "serial");
  }
}

TEST_F(Writers, AFailedWriteIsTheExtractionsFailureWithItsPath) {
  // The target name is taken by a folder that is not empty: the rename
  // onto it fails on the writer's side.
  const std::string bytes = TarBuilder().file("before", "b").file("taken", "data").end().str();
  // The file already there gets a fixed time, so that the folders compare
  // whatever second each was prepared in.
  auto taken = [](const fs::path& dest) {
    test::spit(dest / "taken" / "inside", "keep");
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dest / "taken" / "inside").c_str(), times, 0), 0);
  };
  const auto [serial, serial_outcome] = extract(bytes, "serial", 0, taken);
  ASSERT_TRUE(serial_outcome.starts_with("извлечение taken: ")) << serial_outcome;
  for (unsigned threads : {1u, 3u}) {
    const auto [got, outcome] = extract(bytes, "threads-" + std::to_string(threads), threads, taken);
    EXPECT_EQ(outcome, serial_outcome);
    EXPECT_EQ(got, serial);
    EXPECT_EQ(test::slurp(root_ / ("threads-" + std::to_string(threads)) / "taken/inside"), "keep");
  }
}

// Extracted again over its own copy, and where /proc is not mounted (a
// chroot, a sandbox: unnamed files cannot be linked in through it), an
// archive lands what it lands anew.
TEST_F(Writers, LandTheSameOverACopyAndWithoutProc) {
  const std::string big = random_text(detail::FileWriters::kPieceSize + 4321);
  TarBuilder tar;
  for (int i = 0; i < 40; ++i) tar.file("f" + std::to_string(i % 3) + "/n" + std::to_string(i), "small " + std::to_string(i));
  const std::string bytes =
      tar.file("f1/big.bin", big).file("ro.txt", "read me", 0444, 1500000000).file("f2/empty", "").end().str();
  const auto [anew, outcome] = extract(bytes, "anew", 0);
  ASSERT_EQ(outcome, "ok 43");
  // Each way twice into one folder: anew, then over that copy.
  auto differences = [&](const std::string& name, unsigned threads) {
    std::string wrong;
    for (const char* pass : {"anew", "over a copy"}) {
      const auto [got, got_outcome] = extract(bytes, name, threads);
      if (got_outcome != outcome) wrong += std::string(pass) + ": " + got_outcome + "; ";
      if (got != anew) wrong += std::string(pass) + ": other files; ";
    }
    return wrong;
  };
  for (unsigned threads : {0u, 3u}) EXPECT_EQ(differences("with-proc-" + std::to_string(threads), threads), "") << threads;
  const int status = testkit::run_without_proc([&] {
    std::string wrong;
    for (unsigned threads : {0u, 3u}) wrong += differences("without-proc-" + std::to_string(threads), threads);
    if (!wrong.empty()) std::fprintf(stderr, "without /proc: %s\n", wrong.c_str());
    return wrong.empty() ? 0 : 1;
  });
  if (status == testkit::kCannotHideProc) GTEST_SKIP() << "/proc cannot be hidden here";
  EXPECT_EQ(status, 0);
}

TEST_F(Writers, LargeFilesAreWrittenHereAndOnlySmallOnesStartThreads) {
  const fs::path dest = root_ / "dest";
  fs::create_directories(dest);
  auto folder = std::make_shared<const platform::Dir>(platform::Dir::open(dest).value());
  auto target = [&](const std::string& name) {
    return detail::FileTarget{folder, name, name, name, 1700000000, false};
  };
  unsigned started = 0;
  detail::StartThread count = [&](std::function<void()> body) {
    ++started;
    return std::thread(std::move(body));
  };
  detail::StartThread refuse = [&](std::function<void()>) -> std::thread {
    ++started;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  struct Case {
    unsigned threads;
    bool refused;
  };
  for (const Case c : {Case{3, true}, Case{3, false}, Case{1, false}, Case{0, false}}) {
    SCOPED_TRACE(c.threads + (c.refused ? 100 : 0));
    started = 0;
    // A budget of one piece: every small file waits for the one before.
    detail::FileWriters writers(c.threads, detail::FileWriters::kPieceSize, c.refused ? refuse : count);
    const std::string content = random_text(3 * detail::FileWriters::kPieceSize + 7);
    ASSERT_TRUE(writers.begin(target("large")));
    for (std::size_t at = 0; at < content.size(); at += 100000) {
      const std::size_t n = std::min<std::size_t>(100000, content.size() - at);
      ASSERT_TRUE(writers.write(base::as_bytes(std::string_view(content).substr(at, n))));
    }
    // Written on this thread: whole before end() returns, no thread yet.
    ASSERT_TRUE(writers.end());
    EXPECT_EQ(test::slurp(dest / "large"), content);
    EXPECT_EQ(started, 0u);
    for (int i = 0; i < 40; ++i) {
      auto piece = writers.piece(100);
      ASSERT_TRUE(piece);
      piece->size = 2;
      piece->bytes[0] = 'a' + i % 26;
      piece->bytes[1] = '\n';
      ASSERT_TRUE(writers.whole(target("small-" + std::to_string(i)), std::move(*piece)));
    }
    EXPECT_EQ(writers.threaded(), c.threads > 0 && !c.refused);
    EXPECT_EQ(started > 0, c.threads > 0);
    EXPECT_LE(started, c.refused ? 1u : c.threads);
    // A file begun and dropped leaves nothing, not even its hidden name.
    ASSERT_TRUE(writers.begin(target("dropped")));
    ASSERT_TRUE(writers.write(base::as_bytes(std::string_view("partial"))));
    writers.drop();
    ASSERT_TRUE(writers.finish().ok());
    EXPECT_EQ(test::slurp(dest / "small-27"), "b\n");
    EXPECT_EQ(test::tree(dest).size(), 41u);
    fs::remove_all(dest);
    fs::create_directories(dest);
    folder = std::make_shared<const platform::Dir>(platform::Dir::open(dest).value());
  }
}

}  // namespace
}  // namespace vltx::archive
