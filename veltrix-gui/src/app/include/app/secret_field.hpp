// SecretField: a password or second-factor secret as the user types it.
//
// The text lives in one fixed buffer of `kCapacity` bytes, a SecretBytes
// allocated at construction: the text field edits it in place and it never
// grows, so typing leaves no copy behind in freed memory. The text is UTF-8
// up to the first zero byte (at most kCapacity - 1 bytes). Move-only; the
// buffer is wiped when cleared, assigned over and destroyed. Never copied:
// `secret()` makes the one copy a job takes, itself a SecretBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/secret.hpp"

namespace veltrix::app {

class SecretField {
 public:
  static constexpr std::size_t kCapacity = 1024;

  SecretField();
  explicit SecretField(std::string_view text);
  SecretField(SecretField&&) noexcept = default;
  SecretField& operator=(SecretField&&) noexcept = default;

  std::string_view view() const;
  bool empty() const { return view().empty(); }
  // The buffer for a text field: kCapacity bytes, ended by a zero byte.
  char* buffer();
  std::size_t capacity() const { return kCapacity; }

  // Replaces the text, cut at the capacity on a character boundary.
  void assign(std::string_view text);
  void clear();
  // A copy of the text's bytes.
  vltx::base::SecretBytes secret() const;
  // Same text, compared in constant time for texts of one length.
  bool same_text(const SecretField& other) const;

 private:
  vltx::base::SecretBytes bytes_;
};

// Zeroes a plain string that held secret text (its whole allocation) and
// empties it: for the few texts made from a secret for the screen or a file.
void wipe_text(std::string& text);

}  // namespace veltrix::app
