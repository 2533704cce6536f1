// The age / tlock reader over arbitrary bytes: no crash, and
//  - every header it accepts writes back to exactly the bytes it read;
//  - every payload that opens under the fixed file key seals back to the same
//    bytes (so the chunking and last-chunk rules are the writer's);
//  - decryption through the public interface never succeeds with a result
//    other than what the payload holds.
// Seeds (corpus/age) are files of the test chain made with the file key
// 000102...0f, so the payload and IBE paths are reachable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tlock/detail/age.hpp"
#include "tlock/tlock.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

constexpr std::uint8_t kFileKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::string_view kChainHash = "a7250b9284b4c8b4a1de49d376e6f67bbcca848f9cde6ef3d61ffba322d1e71c";
// The test chain's signature of round 1.
constexpr std::uint8_t kRound1Signature[48] = {
    0xaa, 0x99, 0x1d, 0x6d, 0x12, 0xa6, 0xd6, 0xcb, 0x30, 0x82, 0x2d, 0xcd, 0xe2, 0x5c, 0x06, 0xde,
    0xb6, 0x1b, 0xc1, 0xfa, 0x36, 0xc2, 0x78, 0xb3, 0x13, 0x96, 0x21, 0xbf, 0xe7, 0x47, 0x80, 0x98,
    0xb8, 0x55, 0xa3, 0x0f, 0x06, 0xd6, 0x8d, 0x62, 0x12, 0xb4, 0x69, 0xe4, 0x68, 0xf6, 0xda, 0x14};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vltx;
  using namespace vltx::tlock::detail;
  const std::span<const std::uint8_t> file(data, size);
  base::Result<AgeFile> parsed = parse_age_file(file);
  if (!parsed.ok()) {
    if (parsed.error().full().empty()) fail("parse error without a text");
    if (tlock::decrypt(kChainHash, kRound1Signature, file).ok()) fail("decrypt accepted an unparsable file");
    return 0;
  }
  const std::string text = age_header_text(parsed->header);
  if (text.size() + parsed->payload.size() != size) fail("header and payload do not add up to the file");
  if (std::string_view(reinterpret_cast<const char*>(data), text.size()) != text) {
    fail("an accepted header does not write back to its bytes");
  }

  base::Result<base::SecretBytes> plain = age_open_payload(kFileKey, parsed->payload);
  if (plain.ok()) {
    const base::Bytes again = age_seal_payload(kFileKey, parsed->payload.first(kAgeNonceSize), plain->span());
    if (!std::equal(again.begin(), again.end(), parsed->payload.begin(), parsed->payload.end())) {
      fail("an opened payload does not seal back to its bytes");
    }
  } else if (plain.error().full().empty()) {
    fail("payload error without a text");
  }

  base::Result<base::SecretBytes> out = tlock::decrypt(kChainHash, kRound1Signature, file);
  if (out.ok()) {
    // Only the right file key opens the payload; the seeds use kFileKey.
    if (!plain.ok() || !std::equal(out->span().begin(), out->span().end(), plain->span().begin(),
                                   plain->span().end())) {
      fail("decrypt returned something other than the payload");
    }
  } else if (out.error().text().empty() || out.error().has_context()) {
    fail("decrypt error is not one plain text");
  }
  return 0;
}
