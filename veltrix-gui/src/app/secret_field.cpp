/*
 * Keeps a secret text in a fixed SecretBytes buffer of kCapacity bytes, kept NUL-terminated
 * because assign wipes it all and copies at most kCapacity - 1 bytes. view reads up to the first
 * zero byte, buffer remakes storage that a move emptied, and same_text compares two fields through
 * equal_ct.
 */
#include "app/secret_field.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace veltrix::app {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

SecretField::SecretField() : bytes_(kCapacity) {}

SecretField::SecretField(std::string_view text) : SecretField() { assign(text); }

std::string_view SecretField::view() const {
  if (bytes_.size() == 0) return {};
  const char* p = reinterpret_cast<const char*>(bytes_.data());
  return {p, ::strnlen(p, bytes_.size())};
}

char* SecretField::buffer() {
  if (bytes_.size() == 0) bytes_ = vltx::base::SecretBytes(kCapacity);  // after a move
  return reinterpret_cast<char*>(bytes_.data());
}

void SecretField::assign(std::string_view text) {
  // Capping n at kCapacity - 1 leaves the last byte zero. When the cut lands on a continuation
  // byte, the loop below backs n onto that character's lead byte, so a two-byte letter split at
  // the limit is dropped whole.
  std::size_t n = std::min(text.size(), kCapacity - 1);
  // Cut before a continuation byte, never inside a character.
  while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  char* p = buffer();
  vltx::base::wipe(p, kCapacity);
  if (n > 0) std::memcpy(p, text.data(), n);
}

void SecretField::clear() {
  if (bytes_.size() != 0) vltx::base::wipe(bytes_.data(), bytes_.size());
}

vltx::base::SecretBytes SecretField::secret() const { return vltx::base::SecretBytes::copy_of(view()); }

bool SecretField::same_text(const SecretField& other) const {
  return vltx::base::equal_ct(bytes_of(view()), bytes_of(other.view()));
}

void wipe_text(std::string& text) {
  // Wipes up to capacity, not size, so bytes that earlier, longer contents left past the current
  // end are cleared too.
  vltx::base::wipe(text.data(), text.capacity());
  text.clear();
}

}  // namespace veltrix::app
