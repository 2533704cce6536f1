// SecretBytes: the one container for key material.
//
// Move-only; the buffer has a fixed capacity chosen at construction. Every
// byte that ever held data is overwritten with zeros when the container is
// destroyed or cleared (bytes of the capacity that were never used hold
// nothing and are not touched, so a large reserve costs no memory until it is
// used). Only the bytes [0, size()) may be written through data(). Never
// copied implicitly: `clone()` makes an explicit copy that is itself wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vltx::base {

class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size) : SecretBytes(size, size) {}
  // `size` zero bytes in a buffer that can grow by append() up to `capacity`.
  SecretBytes(std::size_t size, std::size_t capacity);
  static SecretBytes copy_of(std::span<const std::uint8_t> bytes);
  static SecretBytes copy_of(std::string_view text);

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  SecretBytes clone() const;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

  // Appends within the capacity; going beyond it is a programming error.
  void append(std::span<const std::uint8_t> bytes);
  void push_back(std::uint8_t byte) { append({&byte, 1}); }
  // Wipes the whole capacity and sets the size to 0.
  void clear();
  // Sets the size within the capacity: growing exposes zero bytes, shrinking
  // wipes the bytes dropped. Beyond the capacity is a programming error.
  void resize(std::size_t size);

 private:
  void release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;  // high-water mark: [size_, used_) is zero, [used_, capacity_) never written
  std::size_t capacity_ = 0;
};

// Constant-time comparison of two byte strings (lengths compared first; the
// length is not secret).
bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Overwrites a buffer with zeros in a way the compiler cannot drop.
void wipe(void* data, std::size_t size);

}  // namespace vltx::base
