// The payload reader stack (file, chunk decryption, Zstandard, tar) on
// arbitrary bytes behind a fixed valid header, opened with a fixed key
// through open_payload, listed and tested. The first input byte says what
// the rest stands for:
//   0  a tar stream, compressed and sealed properly: the whole stack must be
//      transparent, so listing the archive gives exactly what listing the
//      bare tar stream gives;
//   1  a Zstandard frame (or anything else), sealed properly;
//   2  the sealed chunk stream itself, as stored after the header.
// Listing and testing read the same stream, so they must agree. The key is
// fixed and proved once: no key derivation or time-lock work runs per input,
// which goes straight to the payload's layers.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.hpp"
#include "compression/compress.hpp"
#include "tar/tar.hpp"
#include "archive/unpack.hpp"
#include "crypto/kdf.hpp"
#include "crypto/stream.hpp"

using vltx::archive::ArchiveEntry;
using vltx::base::Bytes;

namespace {

using namespace vltx;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

struct Fixture {
  int fd = -1;
  archive::OpenedArchive archive;
  std::array<std::uint8_t, 32> aad{};

  Fixture() {
    // Each listing and test starts the read-ahead thread; under the
    // sanitizers a thread costs in proportion to its stack (its shadow is
    // cleared at start and end), and the default 8 MiB made thread set-up
    // most of an input's time. The worker needs far less.
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0 || ::pthread_attr_setstacksize(&attr, std::size_t{512} << 10) != 0 ||
        ::pthread_setattr_default_np(&attr) != 0) {
      fail("thread stack size");
    }
    ::pthread_attr_destroy(&attr);
    fd = ::memfd_create("vltx-fuzz-payload", 0);
    if (fd < 0) fail("memfd_create");
    format::Header h;
    h.created = base::Instant::from_unix(1700000000);
    h.unlock_at = h.created;
    h.drand = format::DrandRef{"52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971", 1};
    h.tlock = {'x'};
    h.salt = Bytes(16, 0x11);
    h.nonce_prefix = Bytes(format::kNoncePrefixSize, 0x22);
    base::SecretBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = 0x33;
    crypto::KeyCheck kc = crypto::derive_key_check(key.span());
    h.key_check.assign(kc.begin(), kc.end());
    archive.path = "/proc/self/fd/" + std::to_string(fd);
    archive.header_json = format::serialize_header(h);
    archive.payload_offset = format::kPreambleSize + archive.header_json.size();
    archive.header = std::move(h);
    archive.key = std::move(key);
    aad = format::header_hash(archive.header_json);
  }

  void store(std::span<const std::uint8_t> payload) {
    base::VectorWriter file;
    if (!format::write_file_header(file, archive.header_json).ok()) fail("header");
    file.bytes().insert(file.bytes().end(), payload.begin(), payload.end());
    if (::ftruncate(fd, 0) != 0) fail("ftruncate");
    const auto& b = file.bytes();
    if (::pwrite(fd, b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) fail("pwrite");
  }

  Bytes seal(std::span<const std::uint8_t> plain, bool compress) {
    base::VectorWriter out;
    crypto::EncryptingWriter sealed(out, archive.key.span(), archive.header.nonce_prefix, aad);
    if (compress) {
      base::MemoryReader in(plain);
      if (!compression::compress_stream(in, sealed).ok()) fail("compress");
    } else if (!sealed.write(plain).ok()) {
      fail("seal");
    }
    if (!sealed.finish().ok()) fail("finish");
    return std::move(out.bytes());
  }
};

bool same(const ArchiveEntry& a, const ArchiveEntry& b) {
  return a.path == b.path && a.size == b.size && a.mtime == b.mtime && a.is_dir == b.is_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fx;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 3;
  std::span<const std::uint8_t> body(data + 1, size - 1);

  if (mode == 2) {
    fx.store(body);
  } else {
    Bytes sealed = fx.seal(body, mode == 0);
    fx.store(sealed);
  }

  std::vector<ArchiveEntry> entries;
  auto counted = archive::list_entries(fx.archive, [&](const ArchiveEntry& e) -> base::Status {
    entries.push_back(e);
    return {};
  });
  if (counted.ok() && *counted != entries.size()) fail("the listing counts other entries than it hands over");
  base::Result<std::vector<ArchiveEntry>> listed = counted.ok() ? base::Result<std::vector<ArchiveEntry>>(std::move(entries))
                                                           : base::Result<std::vector<ArchiveEntry>>(counted.error());
  auto tested = archive::test_archive(fx.archive, [](const archive::Progress& p) { return p.total > 0; });
  if (listed.ok() != tested.ok()) fail("listing and testing disagree on success");
  if (listed.ok() && listed->size() != tested->objects) fail("listing and testing count different entries");

  if (mode == 0) {
    base::MemoryReader in(body);
    tar::TarReader reader(in);
    auto bare = archive::list_tar_entries(reader);
    if (bare.ok() != listed.ok()) fail("the sealed stream reads differently from the bare tar stream");
    if (bare.ok()) {
      if (bare->size() != listed->size()) fail("entry counts differ");
      for (std::size_t i = 0; i < bare->size(); ++i) {
        if (!same((*bare)[i], (*listed)[i])) fail("entries differ");
      }
    }
  }
  return 0;
}
