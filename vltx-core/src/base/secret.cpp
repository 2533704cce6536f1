/*
 * SecretBytes keeps a heap buffer of fixed capacity, a visible size, and a high-water mark used_.
 * Every byte below used_ has been written or zeroed, so wiping [0, used_) on clear, release or
 * destruction covers every byte ever filled. A move hands the buffer over and empties the source,
 * so one object alone wipes and frees it. equal_ct and wipe wrap libsodium's constant-time compare
 * and its zeroing.
 */
#include "base/secret.hpp"

#include <sodium.h>

#include <cstring>
#include <new>

#include "base/result.hpp"

namespace vltx::base {

SecretBytes::SecretBytes(std::size_t size, std::size_t capacity) {
  // Capacity 0 allocates nothing.
  if (size > capacity) internal_error("SecretBytes size above capacity");
  if (capacity > 0) {
    // Left uninitialised past `size`: a large reserve stays unmapped until used.
    data_ = new std::uint8_t[capacity];
    std::memset(data_, 0, size);
  }
  // used_ starts at size because only those bytes have been zeroed.
  size_ = used_ = size;
  capacity_ = capacity;
}

SecretBytes SecretBytes::copy_of(std::span<const std::uint8_t> bytes) {
  SecretBytes s(bytes.size());
  if (!bytes.empty()) std::memcpy(s.data_, bytes.data(), bytes.size());
  return s;
}

SecretBytes SecretBytes::copy_of(std::string_view text) {
  return copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(other.data_), size_(other.size_), used_(other.used_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.used_ = other.capacity_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this guard, a self-move would release the buffer it is about to take.
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    used_ = other.used_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.used_ = other.capacity_ = 0;
  }
  return *this;
}

SecretBytes::~SecretBytes() { release(); }

SecretBytes SecretBytes::clone() const {
  // The clone keeps the capacity but copies only the visible bytes.
  SecretBytes s(size_, capacity_);
  if (size_ > 0) std::memcpy(s.data_, data_, size_);
  return s;
}

void SecretBytes::append(std::span<const std::uint8_t> bytes) {
  // Since size_ never exceeds capacity_, the subtraction cannot wrap, as `size_ + n` could.
  if (bytes.size() > capacity_ - size_) internal_error("SecretBytes append beyond capacity");
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  // used_ only grows until clear or release.
  if (size_ > used_) used_ = size_;
}

void SecretBytes::clear() {
  wipe(data_, used_);
  size_ = used_ = 0;
}

void SecretBytes::resize(std::size_t size) {
  if (size > capacity_) internal_error("SecretBytes resize beyond capacity");
  if (size < size_) {
    // The dropped tail is wiped at once, so growing again shows zeros instead of the old bytes.
    wipe(data_ + size, size_ - size);
  } else if (size > used_) {
    // [size_, used_) is zero already; the never-used part is filled now.
    std::memset(data_ + used_, 0, size - used_);
    used_ = size;
  }
  size_ = size;
}

void SecretBytes::release() {
  if (data_ != nullptr) {
    wipe(data_, used_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = used_ = capacity_ = 0;
}

bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Empty spans are equal without calling libsodium.
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

}  // namespace vltx::base
