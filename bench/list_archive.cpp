// bench_list_archive FILE ENTRIES: writes an archive of ENTRIES folder
// entries, time-locked to the round the loopback test relay serves, for
// measuring what listing a huge archive costs (list_memory.sh runs `vltx
// list` on it under /usr/bin/time). The tar stream is made as it is
// compressed, so the archive of millions of entries is written in bounded
// memory; the names are alike, so the archive stays small.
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

// The tar stream of `count` folders "d/0000000", "d/0000001", ..., made a
// batch at a time as the compressor asks for it.
class FolderTarStream final : public base::Reader {
 public:
  explicit FolderTarStream(std::uint64_t count) : count_(count), tar_(batch_) {}

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    while (pos_ == batch_.bytes().size()) {
      batch_.bytes().clear();
      pos_ = 0;
      if (finished_) return std::size_t{0};
      for (int i = 0; i < 1024 && next_ < count_; ++i, ++next_) {
        char name[32];
        std::snprintf(name, sizeof name, "d/%07llu", static_cast<unsigned long long>(next_));
        VLTX_TRY(tar_.append_dir(name, 0755, 1700000000));
      }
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
  std::uint64_t count_;
  std::uint64_t next_ = 0;
  bool finished_ = false;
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
  if (argc != 3) return fail("usage: bench_list_archive FILE ENTRIES");
  const fs::path target = argv[1];
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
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
  FolderTarStream tar(count);
  base::Status s = compression::compress_stream(tar, sealed);
  if (s.ok()) s = sealed.finish();
  if (s.ok()) s = out.flush();
  if (s.ok()) s = file->close();
  if (!s.ok()) return fail(s.error().full());
  std::printf("%s: %llu entries, %llu bytes\n", target.c_str(), static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(fs::file_size(target)));
  return 0;
}
