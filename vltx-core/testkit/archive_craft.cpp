/*
 * Builds sealed archive files on disk for tests from a fixed key and a header with a fresh random
 * salt and nonce prefix. write_sealed does all the writing: it serializes the header JSON or takes
 * it as given, binds the payload to those exact bytes through their hash, compresses the body if
 * asked, encrypts it, renames the result into place and returns an OpenedArchive with the key
 * filled in. reopen_sealed reads such a file back with the same key. relock_to_test_chain rewrites
 * only the header and copies the payload bytes unchanged, and check turns every failure into an
 * exception.
 */
#include "archive_craft.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "compression/compress.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/stream.hpp"
#include "drand/drand.hpp"
#include "platform/file.hpp"
#include "tlock/test_chain.hpp"
#include "tlock/tlock.hpp"

using vltx::archive::OpenedArchive;
using vltx::base::Bytes;
using vltx::base::SecretBytes;
using vltx::base::Status;
using vltx::format::Header;

namespace vltx::testkit {
namespace {

// Turns a failed Status into a std::runtime_error whose message starts with `what`, so each step
// below stops the test loudly without a Result to unwrap.
void check(const Status& s, const char* what) {
  if (!s.ok()) throw std::runtime_error(std::string(what) + ": " + s.error().full());
}

OpenedArchive write_sealed(const std::filesystem::path& path, std::string_view body, bool compress,
                           const Bytes* stored_json = nullptr) {
  Header h = seal_header();
  Bytes json = format::serialize_header(h);
  // Given bytes win over the serialized header; they are parsed back so `h`, and with it the nonce
  // prefix used below, matches what lands in the file.
  if (stored_json) {
    json = *stored_json;
    auto parsed = format::parse_header(base::as_text(json));
    check(parsed.ok() ? Status() : Status(parsed.error()), "parse");
    h = std::move(parsed).value();
  }
  // The associated data is the hash of the exact JSON bytes written, so the payload is tied to
  // that spelling of the header, not just its values.
  auto aad = format::header_hash(json);
  SecretBytes key = seal_key();
  {
    // Written beside the path and renamed over it: whatever stood there is
    // replaced, never deleted first.
    auto temp = platform::TempFile::create_beside(path);
    check(temp.ok() ? Status() : Status(temp.error()), "create");
    base::BufferedWriter out(temp->file());
    check(format::write_file_header(out, json), "header");
    crypto::EncryptingWriter sealed(out, key.span(), h.nonce_prefix, aad);
    base::MemoryReader in(base::as_bytes(body));
    if (compress) {
      check(compression::compress_stream(in, sealed), "compress");
    } else {
      check(sealed.write(base::as_bytes(body)), "write");
    }
    check(sealed.finish(), "finish");
    check(temp->commit(path), "commit");
  }
  OpenedArchive a;
  a.path = path;
  // The payload starts right after the fixed preamble and the header JSON: a 300-byte JSON puts it
  // at kPreambleSize + 300.
  a.payload_offset = format::kPreambleSize + json.size();
  a.header = std::move(h);
  a.header_json = std::move(json);
  a.key = std::move(key);
  return a;
}

}  // namespace

SecretBytes seal_key() {
  SecretBytes key(32);
  // Deterministic bytes, key[0] = 0xA0 up to key[31] = 0xBF, so every call returns the same key.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

Header seal_header() {
  Header h;
  h.created = base::Instant::from_unix(1700000000);
  h.unlock_at = base::Instant::from_unix(1700000000);
  h.drand = format::DrandRef{std::string(drand::kQuicknet.hash), 1};
  std::string stand_in = "not a time lock";
  h.tlock.assign(stand_in.begin(), stand_in.end());
  // Salt and nonce prefix are drawn afresh on each call, so two headers made here differ in them.
  h.salt = crypto::random_bytes(16);
  h.nonce_prefix = crypto::random_bytes(format::kNoncePrefixSize);
  SecretBytes key = seal_key();
  // The key check comes from seal_key(), so a reader holding that key accepts this header.
  crypto::KeyCheck kc = crypto::derive_key_check(key.span());
  h.key_check.assign(kc.begin(), kc.end());
  return h;
}

OpenedArchive seal_archive(const std::filesystem::path& path, std::string_view tar) {
  return write_sealed(path, tar, true);
}

OpenedArchive seal_archive_with_json(const std::filesystem::path& path, std::string_view tar, const Bytes& json) {
  return write_sealed(path, tar, true, &json);
}

OpenedArchive seal_raw_payload(const std::filesystem::path& path, std::string_view payload_plain) {
  return write_sealed(path, payload_plain, false);
}

OpenedArchive reopen_sealed(const std::filesystem::path& path) {
  auto file = platform::File::open_read(path);
  check(file.ok() ? Status() : Status(file.error()), "open");
  base::BufferedReader in(*file);
  auto fh = format::read_file_header(in);
  check(fh.ok() ? Status() : Status(fh.error()), "header");
  OpenedArchive a;
  a.path = path;
  a.payload_offset = format::kPreambleSize + fh->json.size();
  a.header = std::move(fh->header);
  a.header_json = std::move(fh->json);
  // The key is not read from the file; the result opens only archives sealed with seal_key().
  a.key = seal_key();
  return a;
}

void relock_to_test_chain(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw std::runtime_error("read " + path.string());
  auto header = archive::read_info(path);
  check(header.ok() ? Status() : Status(header.error()), "header");
  // Bytes 6 to 9 are read as a little-endian 32-bit count and used as the length of the old header
  // JSON; the payload is everything from kPreambleSize plus that count.
  const std::size_t old_json = std::size_t{file[6]} | std::size_t{file[7]} << 8 | std::size_t{file[8]} << 16 |
                               std::size_t{file[9]} << 24;
  Header h = std::move(header).value();
  // Only the chain hash and the lock change; the round is kept, so header and lock name the same
  // round.
  h.drand.chain_hash = std::string(tlock::test_chain::kChainHash);
  auto lock = tlock::encrypt(tlock::test_chain::public_key(), h.drand.chain_hash, h.drand.round, Bytes(32, 7));
  check(lock.ok() ? Status() : Status(lock.error()), "lock");
  h.tlock = std::move(lock).value();
  auto temp = platform::TempFile::create_beside(path);
  check(temp.ok() ? Status() : Status(temp.error()), "create");
  base::BufferedWriter out(temp->file());
  check(format::write_file_header(out, format::serialize_header(h)), "header");
  // The old payload is copied byte for byte after the new header, whatever the new header's
  // length.
  check(out.write(std::span(file).subspan(format::kPreambleSize + old_json)), "payload");
  check(out.flush(), "flush");
  check(temp->commit(path), "commit");
}

}  // namespace vltx::testkit
