// The golden archive: fixed header fields, factors and plaintext must give
// exactly the committed bytes, and those bytes must read back. If this test
// fails, archives written earlier would no longer open: do not regenerate the
// file unless the format itself is meant to change.
//
// To write the file anew: VLTX_UPDATE_GOLDEN=1 format_test --gtest_filter='Golden*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/codec.hpp"
#include "crypto/kdf.hpp"
#include "crypto/stream.hpp"
#include "format/format.hpp"

using vltx::base::Bytes;
using vltx::base::SecretBytes;

namespace vltx::format {
namespace {

const std::string kGoldenPath = std::string(VLTX_FORMAT_TESTDATA) + "/golden.vltx-part";

// Builds n bytes start, start+step, start+2·step and so on, wrapping modulo 256 through the cast:
// seq(3, 0xFE) gives FE FF 00.
Bytes seq(std::size_t n, std::uint8_t start, std::uint8_t step = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i * step);
  return out;
}

// Every key factor is a fixed value, so the derived key, the key check and the ciphertext come out
// the same on every run.
const Bytes kShare = seq(32, 0xA0);
const std::string kPassword = "correct horse батарея";
const Bytes kSecret = seq(20, 0x11, 3);

std::string plaintext() {
  std::string out;
  // Forty lines that mix Cyrillic and ASCII, so the payload carries multi-byte UTF-8 text; every
  // test compares against exactly this text.
  for (int i = 0; i < 40; ++i) out += "строка " + std::to_string(i) + " of the golden payload\n";
  return out;
}

// The header as creating would fill it, minus the key check.
Header golden_header() {
  Header h;
  // Fixed instants rather than a clock reading keep the serialized header the same on every run.
  h.created = base::Instant{1714979289, 123456700};
  h.unlock_at = base::Instant{1898596800, 0};
  h.drand = {"52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971", 7654321};
  const std::string_view tlock = "age-encryption.org/v1\n-> tlock 7654321 52db9ba7\nstand-in\n";
  h.tlock.assign(tlock.begin(), tlock.end());
  h.salt = seq(16, 0x01);
  h.password = crypto::Argon2Params{65536, 3, 1, seq(16, 0x81)};
  h.totp = true;
  h.nonce_prefix = seq(19, 0x31);
  h.comment = "Золотой архив: «формат заморожен»";
  return h;
}

// Derives the password key under the header's own Argon2 parameters, then combines salt, share,
// password key and secret into the payload key, so a change to any factor or to the salt changes
// the key.
SecretBytes golden_key(const Header& h) {
  auto password_key = crypto::derive_password_key(kPassword, *h.password);
  if (!password_key.ok()) base::internal_error("golden password key");
  return crypto::derive_payload_key(h.salt, kShare, password_key->span(), kSecret);
}

Bytes build_golden() {
  Header h = golden_header();
  SecretBytes key = golden_key(h);
  // The key check is part of the JSON, so it is filled in from the final key before the header is
  // serialized.
  crypto::KeyCheck check = crypto::derive_key_check(key.span());
  h.key_check.assign(check.begin(), check.end());
  Bytes json = serialize_header(h);

  base::VectorWriter out;
  EXPECT_TRUE(write_file_header(out, json).ok());
  // The hash covers exactly the JSON bytes just written, which binds every chunk to this header
  // text.
  auto hash = header_hash(json);
  crypto::EncryptingWriter w(out, key.span(), h.nonce_prefix, hash);
  std::string plain = plaintext();
  EXPECT_TRUE(w.write(base::as_bytes(plain)).ok());
  // Only after finish has the final chunk been written, so the compared bytes include the end of
  // the stream.
  EXPECT_TRUE(w.finish().ok());
  return out.bytes();
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Golden, WriterGivesTheCommittedBytes) {
  Bytes built = build_golden();
  // Only the exact value "1" rewrites the file; the comparison below then reads that fresh file
  // back.
  if (const char* update = std::getenv("VLTX_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(kGoldenPath, std::ios::binary).write(reinterpret_cast<const char*>(built.data()),
                                                       static_cast<std::streamsize>(built.size()));
  }
  Bytes stored = read_file(kGoldenPath);
  // A missing or unreadable file gives empty bytes, so this reports the path instead of a
  // confusing mismatch.
  ASSERT_FALSE(stored.empty()) << kGoldenPath;
  EXPECT_EQ(built.size(), stored.size());
  EXPECT_TRUE(built == stored) << "the archive format changed";
}

TEST(Golden, CommittedBytesReadBack) {
  Bytes stored = read_file(kGoldenPath);
  base::MemoryReader in(stored);
  auto fh = read_file_header(in);
  ASSERT_TRUE(fh.ok()) << fh.error().full();
  Header want = golden_header();
  // golden_header leaves the key check empty, so the stored one is copied over; key_check_matches
  // below tests whether it is correct.
  want.key_check = fh->header.key_check;
  EXPECT_EQ(fh->header, want);
  // Serializing the parsed header again must reproduce the stored bytes.
  EXPECT_EQ(fh->json, serialize_header(fh->header));

  SecretBytes key = golden_key(fh->header);
  EXPECT_TRUE(crypto::key_check_matches(key.span(), fh->header.key_check));

  auto hash = header_hash(fh->json);
  crypto::DecryptingReader r(in, key.span(), fh->header.nonce_prefix, hash);
  // 64 KiB is more than the plaintext's size; read_up_to reports how many bytes it read, and the
  // resize trims the buffer to that count.
  Bytes plain(64 * 1024);
  auto n = base::read_up_to(r, plain);
  ASSERT_TRUE(n.ok()) << n.error().full();
  plain.resize(*n);
  EXPECT_EQ(base::as_text(plain), plaintext());
}

TEST(Golden, AChangedBlankKeepsTheHeaderButFailsThePayload) {
  Bytes stored = read_file(kGoldenPath);
  // A blank of the indentation becomes a tab: still the same record.
  auto at = std::search(stored.begin(), stored.end(), std::begin("\n  \"salt\""), std::end("\n  \"salt\"") - 1);
  ASSERT_NE(at, stored.end());
  at[1] = '\t';
  base::MemoryReader in(stored);
  auto fh = read_file_header(in);
  ASSERT_TRUE(fh.ok()) << fh.error().full();
  SecretBytes key = golden_key(fh->header);
  // The key depends only on header fields, so it still matches, but the header hash now covers
  // different bytes and the first chunk fails.
  EXPECT_TRUE(crypto::key_check_matches(key.span(), fh->header.key_check));
  auto hash = header_hash(fh->json);
  crypto::DecryptingReader r(in, key.span(), fh->header.nonce_prefix, hash);
  std::uint8_t b;
  auto n = r.read(std::span(&b, 1));
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "архив повреждён или ключ неверен (проверка целостности не пройдена)");
}

}  // namespace
}  // namespace vltx::format
