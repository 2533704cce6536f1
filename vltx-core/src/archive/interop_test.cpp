// Our tar streams against GNU tar, both ways; our archives' payloads against
// the zstd and tar commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "archive/pack.hpp"
#include "archive/unpack.hpp"
#include "base/codec.hpp"
#include "crypto/stream.hpp"
#include "platform/fs.hpp"
#include "tar_craft.hpp"
#include "testkit.hpp"

namespace vltx::archive {
namespace {

// The last component alone is 134 bytes, over the 100-byte name field of a plain ustar header, so
// this path needs a GNU long-name record or a pax header; the whole path is 255 bytes.
const std::string kLong = std::string(120, 'l') + "/" + std::string(130, 'm') + ".txt";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a shell command; its standard output and exit status.
std::pair<std::string, int> run(const std::string& cmd) {
  std::string out;
  // popen captures standard output only; callers that want error text in the result append "2>&1"
  // to the command.
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  // A command ended by a signal reports -1 here, the same value as a popen that could not start.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class GnuTar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made canonical so that every path built from it and handed to tar or to the packer is
    // already resolved.
    root_ = fs::canonical(testkit::make_temp_dir("vltx-interop"));
    src_ = root_ / "src";
    fs::create_directories(src_ / "empty");
    fs::create_directories(src_ / fs::path(kLong).parent_path());
    // The files cover plain ASCII, Cyrillic names and content, the long path, and 70000 bytes that
    // span many 512-byte blocks.
    files_ = {{"a.txt", "alpha"}, {"папка/файл.txt", "кириллица"}, {kLong, "long"}, {"big.bin", std::string(70000, 'b')}};
    for (const auto& [name, content] : files_) {
      fs::create_directories((src_ / name).parent_path());
      std::ofstream(src_ / name, std::ios::binary) << content;
      auto f = platform::File::open_read(src_ / name);
      // A fixed mtime, so extraction by GNU tar can be checked against it later in
      // ListsAndExtractsOurStream.
      ASSERT_TRUE(platform::set_file_times(*f, 1500000000).ok());
    }
    // a.txt becomes read-only, so the verbose listing should show mode "-r--r--r--" for it.
    fs::permissions(src_ / "a.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  void TearDown() override {
    // Owner permissions are given back before removal so read-only entries cannot stop remove_all;
    // symlinks are skipped because changing permissions through one would change its target.
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }

  fs::path root_, src_;
  std::map<std::string, std::string> files_;
};

TEST_F(GnuTar, ListsAndExtractsOurStream) {
  auto inputs = collect_input_files({src_});
  ASSERT_TRUE(inputs.ok());
  fs::path tar_path = root_ / "ours.tar";
  {
    auto out = platform::File::create_new(tar_path);
    ASSERT_TRUE(out.ok());
    tar::TarWriter writer(*out);
    ASSERT_TRUE(pack_entries(writer, *inputs, "", {}, {}).ok());
    ASSERT_TRUE(writer.finish().ok());
  }
  // The input is the src folder itself, so every listed name begins with "src/".
  auto [listing, status] = run("tar -tf " + q(tar_path) + " 2>&1");
  ASSERT_EQ(status, 0) << listing;
  for (const auto& [name, content] : files_) EXPECT_NE(listing.find("src/" + name + "\n"), std::string::npos) << name;
  EXPECT_NE(listing.find("src/empty\n"), std::string::npos);
  auto [verbose, vstatus] = run("tar -tvf " + q(tar_path) + " 2>&1");
  ASSERT_EQ(vstatus, 0) << verbose;
  // Our headers are expected to carry uid and gid 0 and these modes, whatever the source files
  // had.
  EXPECT_NE(verbose.find("-r--r--r-- 0/0"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("drwxr-xr-x 0/0"), std::string::npos) << verbose;

  fs::path out = root_ / "out";
  fs::create_directories(out);
  auto [x, xstatus] = run("tar -xf " + q(tar_path) + " -C " + q(out) + " 2>&1");
  ASSERT_EQ(xstatus, 0) << x;
  for (const auto& [name, content] : files_) {
    EXPECT_EQ(slurp(out / "src" / name), content) << name;
    EXPECT_EQ(platform::lstat_info(out / "src" / name)->mtime, 1500000000) << name;
  }
  EXPECT_TRUE(fs::is_directory(out / "src/empty"));
}

// Stops a writer right after its header.
class RefusingReader final : public base::Reader {
 public:
  // Failing on the first read lets append write the header block and then stop, so the test gets a
  // header for a size it could never fill.
  base::Result<std::size_t> read(std::span<std::uint8_t>) override { return base::Failure("stop"); }
};

TEST_F(GnuTar, ReadsBase256SizesOfOurHeaders) {
  base::VectorWriter bytes;
  {
    tar::TarWriter writer(bytes);
    RefusingReader content;
    // 8589934592 bytes: the octal size field of a header holds at most 8589934591, so the size
    // must be written in base-256.
    const std::uint64_t size = 8ULL << 30;  // 8 GiB: one more than octal holds
    ASSERT_FALSE(writer.append(tar::EntryInfo{"huge.bin", tar::type::kFile, 0644, 1500000000, size}, content).ok());
  }
  fs::path path = root_ / "huge.tar";
  // Only the first 512 bytes, the header block, are written; tar reports the size from the header,
  // and its complaint about the missing content goes to /dev/null with the exit status left
  // unchecked.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.bytes().data()), 512);
  auto [listing, status] = run("tar -tvf " + q(path) + " 2>/dev/null");
  EXPECT_NE(listing.find(" 8589934592 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("huge.bin"), std::string::npos) << listing;
}

struct Read {
  std::map<std::string, std::string> files;  // path -> content, folders as "<dir>"
  std::map<std::string, std::uint64_t> sizes;
};

// A failing next() or read() records a test failure and breaks the loop, so a partial Read is
// returned rather than a crash.
Read read_with_ours(const fs::path& tar_path) {
  std::string data = slurp(tar_path);
  base::MemoryReader in(base::as_bytes(data));
  tar::TarReader reader(in);
  Read out;
  for (;;) {
    auto e = reader.next();
    EXPECT_TRUE(e.ok()) << e.error().full();
    // A null entry means the end of the archive.
    if (!e.ok() || !*e) break;
    std::string path = entry_path_text((*e)->path);
    out.sizes[path] = (*e)->size;
    if ((*e)->type == tar::type::kDir) {
      out.files[path] = "<dir>";
      continue;
    }
    std::string content;
    std::uint8_t buf[8192];
    for (;;) {
      auto n = reader.read(buf);
      EXPECT_TRUE(n.ok());
      if (!n.ok() || *n == 0) break;
      content.append(reinterpret_cast<char*>(buf), *n);
    }
    out.files[path] = content;
  }
  return out;
}

TEST_F(GnuTar, OurReaderReadsGnuAndPaxStreams) {
  for (std::string format : {"gnu", "pax", "ustar"}) {
    fs::path tar_path = root_ / (format + ".tar");
    // ustar cannot hold the 250-byte name: leave that file out there.
    std::string exclude = format == "ustar" ? " --exclude='" + std::string(120, 'l') + "'" : "";
    auto [msg, status] = run("cd " + q(root_) + " && tar --format=" + format + exclude + " -cf " + q(tar_path) + " src 2>&1");
    ASSERT_EQ(status, 0) << format << ": " << msg;
    Read got = read_with_ours(tar_path);
    EXPECT_EQ(got.files["src/empty"], "<dir>") << format;
    for (const auto& [name, content] : files_) {
      if (format == "ustar" && name == kLong) continue;
      EXPECT_EQ(got.files["src/" + name], content) << format << " " << name;
    }
  }
}

TEST_F(GnuTar, OurReaderExpandsGnuSparseFiles) {
  fs::path sparse = root_ / "sparse.img";
  // 3 MiB + 5 bytes of zeros with "DATA!" at offset 0, at 1 MiB and in the last five bytes;
  // seeking past the end leaves the gaps as possible holes.
  std::string expect(3 * 1024 * 1024 + 5, '\0');
  {
    std::fstream f(sparse, std::ios::out | std::ios::binary);
    for (std::size_t at : {std::size_t{0}, std::size_t{1} << 20, expect.size() - 5}) {
      f.seekp(static_cast<std::streamoff>(at));
      f.write("DATA!", 5);
      expect.replace(at, 5, "DATA!");
    }
  }
  fs::path tar_path = root_ / "sparse.tar";
  // -S asks GNU tar to detect holes and store the file as a sparse entry.
  auto [msg, status] = run("cd " + q(root_) + " && tar --format=gnu -S -cf " + q(tar_path) + " sparse.img 2>&1");
  ASSERT_EQ(status, 0) << msg;
  std::string data = slurp(tar_path);
  base::MemoryReader in(base::as_bytes(data));
  tar::TarReader reader(in);
  auto e = reader.next();
  ASSERT_TRUE(e.ok() && *e);
  // GNU tar stores it as a sparse entry only when the file system keeps the
  // holes; either way the content must read back whole.
  if ((*e)->type == tar::type::kSparse) {
    // A sparse entry stores only its data regions, so its stored size must be smaller than the
    // real one.
    EXPECT_LT((*e)->stored_size, expect.size());
  }
  Read got = read_with_ours(tar_path);
  EXPECT_EQ(got.sizes["sparse.img"], expect.size());
  // EXPECT_TRUE with == keeps a failure from printing two 3 MiB strings.
  EXPECT_TRUE(got.files["sparse.img"] == expect);
}

// The payload of a real archive, decrypted with the archive's key, is one
// standard Zstandard frame (our fixed frame header) of a GNU tar stream that
// the zstd and tar commands read and extract as we do.
TEST_F(GnuTar, OurArchivePayloadDecodesWithZstdAndTar) {
  auto files = test::make_source_tree(root_ / "tree");
  // The signature for this round is looked up in the beacon vectors below; if none matches, the
  // signature stays empty and opening fails at the assert that follows.
  constexpr std::uint64_t kRound = 12040883;
  CreateOptions options;
  options.unlock_at = drand::round_time(kRound);
  const fs::path archive = root_ / "a.vltx";
  ASSERT_TRUE(create_archive(archive, {root_ / "tree"}, options).ok());
  base::Bytes signature;
  for (const auto& b : testkit::tlock_vectors()["quicknet_beacons"]) {
    if (b["round"].get<std::uint64_t>() == kRound) signature = base::hex_decode(b["signature"].get<std::string>()).value();
  }
  auto opened = open_archive(archive, signature, {});
  ASSERT_TRUE(opened.ok()) << base::error_message(opened.error());

  // Decrypt only: what lies under the cipher is left for the commands.
  const fs::path frame = root_ / "payload.zst";
  {
    auto in = platform::File::open_read(archive);
    // The cipher text begins after the preamble and the JSON header, at payload_offset.
    ASSERT_TRUE(in->seek(opened->payload_offset).ok());
    base::BufferedReader buffered(*in);
    // The header hash is the associated data, so decryption fails if the header and the payload do
    // not belong together.
    auto aad = format::header_hash(opened->header_json);
    crypto::DecryptingReader plain(buffered, opened->key.span(), opened->header.nonce_prefix, aad);
    auto out = platform::File::create_new(frame);
    std::uint8_t buf[65536];
    for (;;) {
      auto n = plain.read(buf);
      ASSERT_TRUE(n.ok()) << n.error().full();
      if (*n == 0) break;
      ASSERT_TRUE(out->write(std::span<const std::uint8_t>(buf, *n)).ok());
    }
  }
  const std::string bytes = slurp(frame);
  ASSERT_GE(bytes.size(), 6u);
  // The first six bytes must equal the fixed frame header our writer emits.
  EXPECT_EQ(base::hex_encode(base::as_bytes(bytes.substr(0, 6))), "28b52ffd0438");

  // zstd -t checks the whole frame and its checksums without writing any output.
  auto [tested, tstatus] = run("zstd -q -t " + q(frame) + " 2>&1");
  EXPECT_EQ(tstatus, 0) << tested;
  const fs::path tar_path = root_ / "payload.tar";
  auto [decoded, dstatus] = run("zstd -q -d -c " + q(frame) + " > " + q(tar_path) + " 2>&1");
  ASSERT_EQ(dstatus, 0) << decoded;

  // Literal quoting prints Cyrillic and other names unescaped, so they can be compared byte for
  // byte with stored_path.
  auto [listing, lstatus] = run("tar --quoting-style=literal -tf " + q(tar_path) + " 2>&1");
  ASSERT_EQ(lstatus, 0) << listing;
  auto entries = test::list_all(*opened);
  ASSERT_TRUE(entries.ok());
  std::string expected;
  // Both names and order must match: our listing gives the entries in archive order, one per line,
  // like tar -t.
  for (const auto& e : *entries) expected += e.stored_path + "\n";
  EXPECT_EQ(listing, expected);

  fs::create_directories(root_ / "gnu");
  auto [x, xstatus] = run("tar -xf " + q(tar_path) + " -C " + q(root_ / "gnu") + " 2>&1");
  ASSERT_EQ(xstatus, 0) << x;
  // The tree GNU tar restored is compared with the files make_source_tree wrote.
  test::expect_tree_restored(root_ / "gnu/tree", files, test::FolderMarks::Tar);
}

}  // namespace
}  // namespace vltx::archive
