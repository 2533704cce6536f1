/*
 * Checks sha256_hex and the incremental Sha256 against fixed digests, including inputs at the
 * padding edges.
 */
#include <gtest/gtest.h>

#include "win/win.hpp"

namespace setup::win {
namespace {

// The FIPS 180-4 examples, and messages whose padding crosses a block.
TEST(Digest, Sha256KnownAnswers) {
  struct Case {
    std::string message;
    std::string hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  // The message size, not the message, is shown on failure: one case is a million bytes.
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.hex) << c.message.size();
  // Fed in pieces of every size, the digest is the same.
  const std::string text(300, 'q');
  const std::string whole = sha256_hex(text);
  // At 55 bytes the 0x80 byte and 8-byte length still fit one block; at 56 they spill into a
  // second.
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 299u}) {
    Sha256 d;
    // The last piece may be shorter; substr stops at the end.
    for (size_t at = 0; at < text.size(); at += piece) d.update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(d.hex(), whole) << piece;
  }
}

}  // namespace
}  // namespace setup::win
