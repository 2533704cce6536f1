// Strict JSON record reader for the core's own records (archive header,
// drand beacon).
//
// Records are read straight from the text, member by member, in document
// order, the way the records were written:
// - a key the record does not know is skipped with its value, whatever it holds;
// - a known key seen twice is "duplicate field `{key}`";
// - a required key that never came is "missing field `{key}`" (the first
//   missing one in field order);
// - a value of the wrong JSON type, or a number that does not fit its field,
//   is "invalid type: ..., expected ..." or "invalid value: ..., expected ...";
// - objects and arrays nest at most 128 levels;
// - after the value only white space may follow.
// Every error text ends with " at line {L} column {C}" (both from 1).
//
// The parser holds no state beyond the text it is given; it allocates only
// for the strings it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vltx::base::json {

class Parser;

// One member of a record: its key, whether it must be present, and the
// function that reads its value (the parser stands at the value).
struct Field {
  std::string_view key;
  bool required;
  std::function<Status(Parser&)> read;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Reads an object as the record `record` (for example "struct Header").
  Status read_record(std::string_view record, std::span<const Field> fields);
  // Fails unless only white space is left.
  Status finish();

  // Value readers; each reports a value of another type as an error.
  Result<std::uint64_t> read_u64();
  Result<std::uint32_t> read_u32();
  Result<std::uint16_t> read_u16();
  Result<bool> read_bool();
  Result<std::string> read_string();
  // True, having consumed it, when the next value is `null`.
  Result<bool> take_null();
  // Skips one value of any type, checking its syntax.
  Status skip_value();

  // An error at the current position: text + " at line L column C".
  Failure error_here(std::string_view text) const;

 private:
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  Failure invalid_type(std::string_view expected);
  Status parse_string(std::string* out);
  Status skip_number();
  Status expect_literal(std::string_view word);
  Status enter();
  void leave() { --depth_; }
  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace vltx::base::json
