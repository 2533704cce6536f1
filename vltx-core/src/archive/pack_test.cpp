#include "archive/pack.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>
#include <map>
#include <sstream>

#include "archive/unpack.hpp"
#include "base/codec.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "testkit.hpp"
#include "wait.hpp"

namespace vltx::archive {
namespace {

const std::string kLong = std::string(150, 'n') + ".txt";
const std::string kBad = "bad\xff.txt";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& content, std::int64_t mtime) {
  std::ofstream(p, std::ios::binary) << content;
  auto f = platform::File::open_read(p);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(platform::set_file_times(*f, mtime).ok());
}

base::Result<std::string> pack(const std::vector<InputFile>& inputs, std::string_view prefix = "",
                               const std::vector<fs::path>& exclusions = {}, const ProgressCallback& cb = {}) {
  base::VectorWriter out;
  {
    tar::TarWriter writer(out);
    VLTX_TRY(pack_entries(writer, inputs, prefix, exclusions, cb));
    VLTX_TRY(writer.finish());
  }
  return std::string(out.bytes().begin(), out.bytes().end());
}

struct Packed {
  std::string path;
  char type;
  unsigned mode;
  std::int64_t mtime;
  std::string content;
};
std::vector<Packed> read_back(const std::string& bytes) {
  base::MemoryReader in(base::as_bytes(bytes));
  tar::TarReader reader(in);
  std::vector<Packed> out;
  for (;;) {
    auto e = reader.next();
    EXPECT_TRUE(e.ok());
    if (!e.ok() || !*e) return out;
    Packed p{(*e)->path, (*e)->type, (*e)->mode.value_or(0), (*e)->mtime.value_or(-1), {}};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*e)->header.data() + 108), 16), std::string("0000000\0" "0000000\0", 16));
    std::uint8_t buf[4096];
    for (;;) {
      auto n = reader.read(buf);
      if (!n.ok() || *n == 0) break;
      p.content.append(reinterpret_cast<char*>(buf), *n);
    }
    out.push_back(std::move(p));
  }
}

class Packing : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(testkit::make_temp_dir("vltx-pack"));
    src_ = root_ / "src";
    fs::create_directories(src_ / "empty");
    fs::create_directories(src_ / "sub");
    fs::create_directories(src_ / "rodir");
    write_file(src_ / "B.txt", "upper", 1600000000);
    write_file(src_ / "a.txt", "lower", 1600000001);
    write_file(src_ / kLong, "long", 1600000002);
    write_file(src_ / kBad, "bad", 1600000003);
    write_file(src_ / "файл.txt", "кириллица", 1600000004);
    write_file(src_ / "ro.txt", "read only", 1600000005);
    write_file(src_ / "sub" / "deep.txt", std::string(300000, 'd'), 1600000006);
    write_file(src_ / "rodir" / "inside.txt", "in", 1600000007);
    fs::permissions(src_ / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(src_ / "rodir", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_symlink("a.txt", src_ / "link");
    fs::create_directory_symlink(root_, src_ / "loop");  // would recurse forever if followed
    ASSERT_EQ(std::system(("mkfifo '" + (src_ / "pipe").string() + "'").c_str()), 0);
  }
  void TearDown() override {
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }
  std::vector<InputFile> collect(const std::vector<fs::path>& paths) {
    auto inputs = collect_input_files(paths);
    EXPECT_TRUE(inputs.ok());
    return inputs.ok() ? *inputs : std::vector<InputFile>{};
  }
  fs::path root_, src_;
};

TEST_F(Packing, WalkOrderNamesAndHeaders) {
  auto bytes = pack(collect({src_}));
  ASSERT_TRUE(bytes.ok()) << bytes.error().full();
  auto entries = read_back(*bytes);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.path);
  // Names keep their own bytes, UTF-8 or not. Byte order inside each folder, folders before their contents; links,
  // the FIFO and the link loop are not packed.
  const std::vector<std::string> expect = {
      "src", "src/B.txt", "src/a.txt", "src/" + kBad, "src/empty", "src/" + kLong, "src/ro.txt",
      "src/rodir", "src/rodir/inside.txt", "src/sub", "src/sub/deep.txt", "src/файл.txt"};
  EXPECT_EQ(names, expect);
  for (const auto& e : entries) {
    bool dir = e.path == "src" || e.path == "src/empty" || e.path == "src/rodir" || e.path == "src/sub";
    EXPECT_EQ(e.type, dir ? '5' : '0') << e.path;
    unsigned mode = dir ? (e.path == "src/rodir" ? 0555 : 0755) : (e.path == "src/ro.txt" ? 0444 : 0644);
    EXPECT_EQ(e.mode, mode) << e.path;
  }
  EXPECT_EQ(entries[1].mtime, 1600000000);
  EXPECT_EQ(entries[1].content, "upper");
  EXPECT_EQ(entries[5].content, "long");
  EXPECT_EQ(entries[10].content.size(), 300000u);
}

TEST_F(Packing, RoundTripThroughExtraction) {
  auto bytes = pack(collect({src_}));
  ASSERT_TRUE(bytes.ok());
  fs::path dest = root_ / "dest";
  ASSERT_TRUE(create_destination(dest).ok());
  base::MemoryReader in(base::as_bytes(*bytes));
  tar::TarReader reader(in);
  auto count = extract_entries(reader, dest, {});
  ASSERT_TRUE(count.ok()) << count.error().full();
  EXPECT_EQ(count->objects, 12u);
  const std::pair<std::string, std::string> files[] = {
      {"B.txt", "upper"}, {"a.txt", "lower"}, {kLong, "long"}, {kBad, "bad"},
      {"файл.txt", "кириллица"}, {"ro.txt", "read only"}, {"rodir/inside.txt", "in"}};
  for (const auto& [name, content] : files) EXPECT_EQ(slurp(dest / "src" / name), content) << name;
  EXPECT_EQ(slurp(dest / "src/sub/deep.txt"), std::string(300000, 'd'));
  EXPECT_TRUE(fs::is_directory(dest / "src/empty"));
  EXPECT_EQ(platform::lstat_info(dest / "src/a.txt")->mtime, 1600000001);
  EXPECT_EQ(platform::lstat_info(dest / "src/файл.txt")->mtime, 1600000004);
  EXPECT_TRUE(platform::is_read_only(platform::lstat_info(dest / "src/ro.txt")->mode));
  EXPECT_FALSE(platform::is_read_only(platform::lstat_info(dest / "src/a.txt")->mode));
  // A read-only folder keeps its owner's write bit.
  EXPECT_FALSE(platform::is_read_only(platform::lstat_info(dest / "src/rodir")->mode));
  EXPECT_FALSE(fs::exists(dest / "src/link"));
  EXPECT_FALSE(fs::exists(dest / "src/pipe"));
}

TEST_F(Packing, OverlappingInputsPrefixAndExclusions) {
  auto inputs = collect({src_ / "sub", src_ / "sub" / "deep.txt", src_ / "a.txt"});
  auto bytes = pack(inputs, "in/archive", {*resolve_path(src_ / "a.txt")});
  ASSERT_TRUE(bytes.ok());
  std::vector<std::string> names;
  for (const auto& e : read_back(*bytes)) names.push_back(e.path);
  EXPECT_EQ(names, (std::vector<std::string>{"in/archive/sub", "in/archive/sub/deep.txt", "in/archive/deep.txt"}));
}

// A FIFO, a socket or a device named as an input holds nothing to pack:
// packing it as nothing would drop what the user asked for without a word.
// Every such input is named with what it is, and nothing is packed; inside
// a named folder such entries are skipped.
TEST_F(Packing, NamedInputsWithNothingToPackAreRefusedByName) {
  const std::string sock = (root_ / "sock").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(src_ / "pipe", root_ / "to-pipe");
  struct Case {
    std::vector<fs::path> inputs;
    std::string error;  // empty: packed
  };
  const std::string pipe = (src_ / "pipe").string();
  const Case cases[] = {
      {{src_ / "a.txt", src_ / "pipe"}, "нельзя упаковать: " + pipe + " (именованный канал)"},
      {{"/dev/zero", src_ / "a.txt", sock},
       "нельзя упаковать: /dev/zero (устройство), " + sock + " (сокет)"},
      {{root_ / "to-pipe"}, "нельзя упаковать: " + (root_ / "to-pipe").string() + " (именованный канал)"},
      {{src_}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs.front().string());
    auto bytes = pack(collect(c.inputs));
    if (c.error.empty()) {
      EXPECT_TRUE(bytes.ok()) << bytes.error().full();
      continue;
    }
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().full(), c.error);
  }
  ::close(fd);
}

// What a killed extraction leaves (a part file under our temporary name) in
// a folder being packed, a folder of that shape, or such a file given as an
// input: no extraction would restore them, so the packing names them and
// packs nothing. Names a person chose, links of that shape (never packed)
// and the exclusions (the archive's own temporary file) do not count.
TEST_F(Packing, FilesAndFoldersNamedAsOurTemporaryFilesAreRefusedByName) {
  const std::string part = platform::make_temp_name(".vltx-", ".part");
  const std::string staging = platform::make_temp_name(".staging-", ".tmp");
  const std::string own = platform::make_temp_name(".vltx-", ".tmp");
  const std::string linked = platform::make_temp_name(".vltx-", ".part");
  write_file(src_ / "sub" / part, "a leftover", 1600000010);
  fs::create_directories(src_ / staging / "chapter");
  write_file(src_ / staging / "chapter" / "thesis.txt", "thesis", 1600000011);
  write_file(src_ / "sub" / ".vltx-notes1.part", "a name a person chose", 1600000012);
  write_file(root_ / own, "the archive being written", 1600000013);
  fs::create_symlink("a.txt", src_ / linked);
  const std::string error = "нельзя упаковать под именем временного файла программы: ";
  struct Case {
    std::vector<fs::path> inputs;
    std::string error;  // empty: packed
  };
  const Case cases[] = {
      {{src_}, error + (src_ / staging).string() + ", " + (src_ / "sub" / part).string()},
      {{src_ / "a.txt", src_ / "sub" / part}, error + (src_ / "sub" / part).string()},
      {{src_ / "sub" / ".vltx-notes1.part", src_ / linked}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs.back().string());
    auto bytes = pack(collect(c.inputs));
    if (c.error.empty()) {
      EXPECT_TRUE(bytes.ok()) << bytes.error().full();
      continue;
    }
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().full(), c.error);
  }
  // The archive's own temporary file beside its inputs is left out, as ever.
  fs::remove_all(src_ / staging);
  fs::remove(src_ / "sub" / part);
  auto bytes = pack(collect({root_ / own, src_ / "a.txt"}), "", {*resolve_path(root_ / own)});
  ASSERT_TRUE(bytes.ok()) << bytes.error().full();
  std::vector<std::string> names;
  for (const auto& e : read_back(*bytes)) names.push_back(e.path);
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

TEST_F(Packing, ALinkGivenAsInputIsNamedAfterItsTarget) {
  fs::create_directory_symlink(src_ / "sub", root_ / "alias");
  auto bytes = pack(collect({root_ / "alias"}));
  ASSERT_TRUE(bytes.ok());
  auto entries = read_back(*bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "sub");
  EXPECT_EQ(entries[1].path, "sub/deep.txt");
}

TEST_F(Packing, ProgressReportsAndCancellation) {
  auto inputs = collect({src_ / "a.txt", src_ / "sub"});
  std::vector<Progress> seen;
  ProgressCallback record = [&](const Progress& p) {
    seen.push_back(p);
    return true;
  };
  ASSERT_TRUE(pack(inputs, "", {}, record).ok());
  const std::uint64_t total = 5 + 300000;
  struct Want {
    std::string name;
    std::uint64_t done;
  };
  const std::vector<Want> want = {{"a.txt", 0},         {"a.txt", 5},      {"sub", 5},
                                  {"sub/deep.txt", 5},  {"sub/deep.txt", 5 + 0x40000},
                                  {"sub/deep.txt", total}};
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].name, want[i].name) << i;
    EXPECT_EQ(seen[i].done, want[i].done) << i;
    EXPECT_EQ(seen[i].total, total);
    EXPECT_EQ(seen[i].phase, ProgressPhase::Packing);
  }
  // A refusal at the first report, and one inside a file's content.
  for (std::size_t stop_at : {0u, 4u}) {
    std::size_t calls = 0;
    ProgressCallback stop = [&](const Progress&) { return calls++ < stop_at; };
    auto r = pack(inputs, "", {}, stop);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "Операция отменена");
  }
}

TEST_F(Packing, InputsVanishingAfterCollection) {
  auto inputs = collect({src_ / "sub"});
  fs::remove_all(src_ / "sub");
  auto r = pack(inputs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "чтение " + (src_ / "sub").string());
  EXPECT_EQ(r.error().full(), "чтение " + (src_ / "sub").string() + ": " + (src_ / "sub").string() +
                                  ": No such file or directory");
}

// The walk comes before the packing; what is swapped meanwhile for a link
// is still never followed: the folder and the file are refused, and nothing
// of the outside folder gets into the stream.
TEST_F(Packing, LinksSwappedInAfterTheWalkAreNotFollowed) {
  // Files are opened a window ahead of the packer: enough files before
  // a.txt in the walk put it beyond the window when the swap happens.
  for (int i = 0; i < 300; ++i) write_file(src_ / ("0" + std::to_string(1000 + i)), "filler", 1600000000);
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "secret.txt") << "secret";
  const struct {
    fs::path swapped;
    std::string message;
  } cases[] = {
      {src_ / "sub", "чтение " + src_.string() + ": " + (src_ / "sub").string() + ": «sub» — символическая ссылка"},
      {src_ / "a.txt", "файл " + (src_ / "a.txt").string() + ": Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    auto inputs = collect({src_});
    bool swapped = false;
    std::string seen;
    ProgressCallback cb = [&](const Progress& p) {
      if (!swapped) {
        fs::rename(c.swapped, root_ / "moved");
        fs::create_directory_symlink(root_ / "outside", c.swapped);
        swapped = true;
      }
      seen += p.name + "\n";
      return true;
    };
    auto r = pack(inputs, "", {}, cb);
    ASSERT_FALSE(r.ok()) << c.swapped;
    EXPECT_EQ(r.error().full(), c.message);
    EXPECT_EQ(seen.find("secret"), std::string::npos);
    fs::remove(c.swapped);
    fs::rename(root_ / "moved", c.swapped);
  }
}

// Files are opened and small ones read ahead of the packer, a window of
// them at a time, while the packer writes the stream in the walk's order:
// many files in many folders, sizes on both sides of reading whole, come
// back in order and whole.
TEST_F(Packing, FilesReadAheadComeInTheWalksOrder) {
  const fs::path tree = root_ / "tree";
  std::map<std::string, std::string> files;
  for (int d = 0; d < 5; ++d) {
    fs::create_directories(tree / ("d" + std::to_string(d)));
    for (int i = 0; i < 90; ++i) {
      const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(100 + i);
      // Around the size read whole (64 KiB) now and then.
      std::size_t size = static_cast<std::size_t>(i * 37 % 500);
      if (i % 30 == 7) size = 64 * 1024 + (i % 3) - 1;
      std::string content(size, static_cast<char>('a' + (d + i) % 26));
      if (!content.empty()) content.back() = 'z';
      write_file(tree / name, content, 1600000000 + i);
      files["tree/" + name] = content;
    }
  }
  auto bytes = pack(collect({tree}));
  ASSERT_TRUE(bytes.ok()) << bytes.error().full();
  std::vector<std::string> order;
  for (const auto& e : read_back(*bytes)) {
    order.push_back(e.path);
    if (e.type == tar::type::kFile) { EXPECT_TRUE(e.content == files[e.path]) << e.path; }
  }
  std::vector<std::string> expected{"tree"};
  for (int d = 0; d < 5; ++d) {
    expected.push_back("tree/d" + std::to_string(d));
    for (int i = 0; i < 90; ++i) expected.push_back("tree/d" + std::to_string(d) + "/f" + std::to_string(100 + i));
  }
  EXPECT_EQ(order, expected);
}

// The threads that read ahead take the files in batches and each keeps its
// own open folders: whichever batch a thread gets, it must find the batch's
// folders, deeper or higher than its last ones or in another input, and
// batches end early on many large files (kept open) or many bytes.
TEST_F(Packing, ReadAheadFindsEachFilesFolder) {
  // A file's content from its name, so that a file read in another's place shows.
  auto content_of = [](const std::string& name, std::size_t size) {
    std::string s(size, '.');
    for (std::size_t i = 0; i < size; ++i) s[i] = name[i % name.size()];
    return s;
  };
  auto numbered = [](const std::string& stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(stem + std::to_string(100 + i));
    return out;
  };
  // Each case: folders then files to make (sizes by file), the inputs, and
  // the names the archive must hold in order (folders among them).
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::size_t>> files;
    std::vector<std::string> inputs;
    std::vector<std::string> expect;
  };
  std::vector<Case> cases;
  {
    // Files at every level of a deep folder: down, then back up level by level.
    Case c{"deep", {}, {"deep"}, {"deep", "deep/a", "deep/a/b", "deep/a/b/c"}};
    for (const char* level : {"deep/a/b/c/f", "deep/a/b/g", "deep/a/h", "deep/i"}) {
      for (const std::string& f : numbered(level, 20)) {
        c.files.push_back({f, 100 + c.files.size() * 7});
        c.expect.push_back(f);
      }
    }
    cases.push_back(c);
    // The same folders as three inputs, a single file among them, one inside
    // another (packed twice).
    Case many{"inputs", c.files, {"deep/a/b", "deep/i100", "deep/a/b/c"}, {"b", "b/c"}};
    for (const std::string& f : numbered("b/c/f", 20)) many.expect.push_back(f);
    for (const std::string& f : numbered("b/g", 20)) many.expect.push_back(f);
    many.expect.push_back("i100");
    many.expect.push_back("c");
    for (const std::string& f : numbered("c/f", 20)) many.expect.push_back(f);
    cases.push_back(many);
  }
  {
    // Runs of files read whole up to many bytes, and of large ones kept open.
    Case c{"sizes", {}, {"sizes"}, {"sizes"}};
    for (const std::string& f : numbered("sizes/mid", 40)) {
      c.files.push_back({f, 60 * 1024});
      c.expect.push_back(f);
    }
    for (const std::string& f : numbered("sizes/x", 30)) {
      c.files.push_back({f, 64 * 1024 + 1 + c.files.size()});
      c.expect.push_back(f);
    }
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const fs::path tree = root_ / c.what;
    std::map<std::string, std::string> contents;  // by path beneath `tree`
    for (const auto& [name, size] : c.files) {
      fs::create_directories((tree / name).parent_path());
      write_file(tree / name, content_of(name, size), 1600000000);
      contents[name] = content_of(name, size);
    }
    std::vector<fs::path> inputs;
    for (const std::string& in : c.inputs) inputs.push_back(tree / in);
    auto bytes = pack(collect(inputs));
    ASSERT_TRUE(bytes.ok()) << c.what << ": " << bytes.error().full();
    std::vector<std::string> names;
    for (const auto& e : read_back(*bytes)) {
      names.push_back(e.path);
      if (e.type != tar::type::kFile) continue;
      // The file on the disk this entry came from: the entry's name below the input's folder.
      std::string on_disk;
      for (const std::string& in : c.inputs) {
        const std::string top = fs::path(in).filename().string();
        if (e.path == top || e.path.starts_with(top + "/")) {
          on_disk = fs::path(in).parent_path().empty() ? e.path : (fs::path(in).parent_path() / e.path).string();
          break;
        }
      }
      EXPECT_TRUE(e.content == contents[on_disk]) << c.what << ": " << e.path;
    }
    EXPECT_EQ(names, c.expect) << c.what;
  }
}

// Whether this process holds `path` open.
bool held_open(const fs::path& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec) == path) return true;
  }
  return false;
}

// A file is read with the size it had when it was opened, which may be
// well before the packer comes to it (large files are opened ahead): one
// that changes after is found changed once read, whichever way it changed,
// and the packing stops there naming it.
TEST_F(Packing, FilesChangingAfterTheyWereOpenedStopThePacking) {
  for (const char* changing : {"grows", "shrinks"}) {
    SCOPED_TRACE(changing);
    const fs::path tree = root_ / changing;
    fs::create_directories(tree);
    for (int i = 0; i < 50; ++i) write_file(tree / ("f" + std::to_string(1000 + i)), "x", 1600000000);
    write_file(tree / "grows", std::string(200000, 'g'), 1600000000);
    write_file(tree / "shrinks", std::string(200000, 's'), 1600000000);
    bool changed = false;
    const std::string first = std::string(changing) + "/f1000";
    ProgressCallback cb = [&](const Progress& p) {
      if (changed || p.name != first) return true;
      // Large files are opened ahead and kept open until packed: wait for it.
      EXPECT_TRUE(testkit::wait_until([&] { return held_open(tree / "grows") && held_open(tree / "shrinks"); },
                                      std::chrono::milliseconds(1)));
      if (std::string_view(changing) == "grows") {
        std::ofstream(tree / "grows", std::ios::app) << "more";
      } else {
        fs::resize_file(tree / "shrinks", 1000);
      }
      changed = true;
      return true;
    };
    auto bytes = pack(collect({tree}), "", {}, cb);
    ASSERT_TRUE(changed);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().full(), "файл изменился во время упаковки: " + (tree / changing).string());
  }
}

int pack_unreadable(const fs::path& root) {
  fs::path secret = root / "src" / "a.txt";
  fs::permissions(secret, fs::perms::none);
  auto inputs = collect_input_files({root / "src" / "sub", secret});
  if (!inputs.ok()) return 1;
  auto r = pack(*inputs);
  if (r.ok() || r.error().full() != "файл " + secret.string() + ": Permission denied") {
    std::fprintf(stderr, "%s\n", r.ok() ? "packed" : r.error().full().c_str());
    return 2;
  }
  fs::permissions(root / "src" / "sub", fs::perms::owner_write, fs::perm_options::replace);
  auto inputs2 = collect_input_files({root / "src" / "sub"});
  if (!inputs2.ok()) return 3;
  auto r2 = pack(*inputs2);
  if (r2.ok() || r2.error().text() != "чтение " + (root / "src" / "sub").string()) return 4;
  return 0;
}

TEST_F(Packing, UnreadableFilesAndFolders) {
  EXPECT_EQ(testkit::run_unprivileged(root_, pack_unreadable), 0);
}

// Two folders that list their entries but let none be examined (read
// without search permission), before a folder that cannot be listed at all:
// the walk stops at the first entry of the first, whether the walk examined
// it on its own thread (few entries) or a thread beside it did (many).
int pack_unexaminable(const fs::path& root) {
  for (int count : {3, 40}) {
    const fs::path src = root / ("blind" + std::to_string(count));
    for (const char* blind : {"a", "b"}) {
      fs::create_directories(src / blind);
      for (int i = 0; i < count; ++i) std::ofstream(src / blind / ("f" + std::to_string(100 + i))) << "x";
      fs::permissions(src / blind, fs::perms::owner_read, fs::perm_options::replace);
    }
    fs::create_directories(src / "z");
    fs::permissions(src / "z", fs::perms::none, fs::perm_options::replace);
    auto inputs = collect_input_files({src});
    if (!inputs.ok()) return 1;
    auto r = pack(*inputs);
    const std::string want = "чтение " + src.string() + ": " + (src / "a" / "f100").string() + ": Permission denied";
    if (r.ok() || r.error().full() != want) {
      std::fprintf(stderr, "%d files: %s\n", count, r.ok() ? "packed" : r.error().full().c_str());
      return 2;
    }
  }
  return 0;
}

TEST_F(Packing, EntriesThatCannotBeExaminedStopTheWalkAtTheFirst) {
  EXPECT_EQ(testkit::run_unprivileged(root_, pack_unexaminable), 0);
}

}  // namespace
}  // namespace vltx::archive
