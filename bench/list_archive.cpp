// bench_list_archive FILE ENTRIES [SHAPE]: writes an archive of ENTRIES
// entries, time-locked to the round the loopback test relay serves, for
// measuring what reading a huge or hostile archive costs (list_memory.sh
// and extract_memory.sh run `vltx` on it under /usr/bin/time). The tar
// stream is made as it is compressed, so an archive of millions of entries
// is written in bounded memory; the names are alike, so the archive stays
// small. SHAPE:
//   flat (the default)      folders "d/0000000", "d/0000001", ...
//   deep-read-only          read-only (0555) folders in chains 2,000 levels
//                           deep: "c0", "c0/d", "c0/d/d", ..., then "c1", ...
//   deep-read-only-files    the same folders, each followed by a file in it
//                           (ENTRIES counts the folders)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive.hpp"
#include "compression/compress.hpp"
#include "tar/tar.hpp"
#include "crypto/stream.hpp"
#include "platform/file.hpp"
#include "relay.hpp"

namespace {

using namespace vltx;
namespace fs = std::filesystem;

constexpr std::uint64_t kServedRound = 12040883;
// The depth of the deep shapes' chains: each path stays under the 4,096
// bytes extraction takes.
constexpr std::uint64_t kChainDepth = 2000;

enum class Shape { Flat, DeepReadOnly, DeepReadOnlyFiles };

// The tar stream of `count` entries of `shape`, made a batch at a time as
// the compressor asks for it.
class ShapedTarStream final : public base::Reader {
 public:
  ShapedTarStream(std::uint64_t count, Shape shape) : count_(count), shape_(shape), tar_(batch_) {}

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    while (pos_ == batch_.bytes().size()) {
      batch_.bytes().clear();
      pos_ = 0;
      if (finished_) return std::size_t{0};
      for (int i = 0; i < 1024 && next_ < count_; ++i, ++next_) VLTX_TRY(append(next_));
      if (next_ == count_) {
        VLTX_TRY(tar_.finish());
        finished_ = true;
      }
    }
    const std::size_t n = std::min(dst.size(), batch_.bytes().size() - pos_);
    std::memcpy(dst.data(), batch_.bytes().data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  base::Status append(std::uint64_t i) {
    if (shape_ == Shape::Flat) {
      char name[32];
      std::snprintf(name, sizeof name, "d/%07llu", static_cast<unsigned long long>(i));
      return tar_.append_dir(name, 0755, 1700000000);
    }
    if (i % kChainDepth == 0) {
      path_ = "c" + std::to_string(i / kChainDepth);
    } else {
      path_ += "/d";
    }
    VLTX_TRY(tar_.append_dir(path_, 0555, 1700000000));
    if (shape_ != Shape::DeepReadOnlyFiles) return {};
    base::MemoryReader content(base::as_bytes(std::string_view("x")));
    return tar_.append(tar::EntryInfo{path_ + "/f", tar::type::kFile, 0644, 1700000000, 1}, content);
  }

  std::uint64_t count_;
  Shape shape_;
  std::uint64_t next_ = 0;
  bool finished_ = false;
  std::string path_;
  base::VectorWriter batch_;
  std::size_t pos_ = 0;
  tar::TarWriter tar_;
};

int fail(const std::string& what) {
  std::fprintf(stderr, "bench_list_archive: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return fail("usage: bench_list_archive FILE ENTRIES [SHAPE]");
  const fs::path target = argv[1];
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
  const std::string shape_name = argc == 4 ? argv[3] : "flat";
  Shape shape = Shape::Flat;
  if (shape_name == "deep-read-only") {
    shape = Shape::DeepReadOnly;
  } else if (shape_name == "deep-read-only-files") {
    shape = Shape::DeepReadOnlyFiles;
  } else if (shape_name != "flat") {
    return fail("unknown shape " + shape_name);
  }
  const base::Instant at = drand::round_time(kServedRound);

  // A real archive for the served round gives the header; opening it through
  // the loopback relay gives its key.
  const fs::path seed = target.string() + ".seed";
  const fs::path seed_input = target.string() + ".input";
  {
    std::FILE* f = std::fopen(seed_input.c_str(), "wb");
    if (f == nullptr) return fail("cannot write " + seed_input.string());
    std::fclose(f);
  }
  archive::CreateOptions options;
  options.unlock_at = at;
  auto created = archive::create_archive(seed, {seed_input}, options, {}, [&] { return at; });
  if (!created.ok()) return fail(created.error().full());
  testkit::LoopbackRelay relay;
  drand::FetchContext context = drand::default_fetch_context();
  context.relays = {relay.base()};
  context.clock = [&] { return at; };
  auto opened = archive::unlock_by_drand(seed, {}, context).opened;
  fs::remove(seed);
  fs::remove(seed_input);
  if (!opened.ok()) return fail(base::error_message(opened.error()));

  fs::remove(target);
  auto file = platform::File::create_new(target);
  if (!file.ok()) return fail(file.error().full());
  base::BufferedWriter out(*file, 1 << 20);
  if (!format::write_file_header(out, opened->header_json).ok()) return fail("header");
  crypto::EncryptingWriter sealed(out, opened->key.span(), opened->header.nonce_prefix, format::header_hash(opened->header_json));
  ShapedTarStream tar(count, shape);
  base::Status s = compression::compress_stream(tar, sealed);
  if (s.ok()) s = sealed.finish();
  if (s.ok()) s = out.flush();
  if (s.ok()) s = file->close();
  if (!s.ok()) return fail(s.error().full());
  std::printf("%s: %llu entries, %llu bytes\n", target.c_str(), static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(fs::file_size(target)));
  return 0;
}
