/*
 * A pull parser over one JSON text: the caller asks for the value it expects next (an unsigned
 * integer, a boolean, a string, a null, or a record described by a table of Field readers), and
 * the parser checks the JSON grammar as it moves pos_ forward, stepping over values nobody asks
 * for. depth_ counts open arrays and objects through enter() and leave(). Every error goes through
 * error_here, which adds the line and column of pos_, and a type mismatch describes the value
 * found. finish() refuses anything after the top-level value.
 */
#include "base/json.hpp"

#include <vector>

#include "base/utf8.hpp"

namespace vltx::base::json {
namespace {

// Deepest nesting of arrays and objects accepted; it bounds the recursion of skip_value.
constexpr int kMaxDepth = 128;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Failure Parser::error_here(std::string_view text) const {
  std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  // Like a streaming reader, the column is that of the last character read.
  return Failure(std::string(text) + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

void Parser::skip_ws() {
  while (!at_end() && is_ws(peek())) ++pos_;
}

Status Parser::enter() {
  // Increments before checking, so the 129th nested array or object fails.
  if (++depth_ > kMaxDepth) return error_here("recursion limit exceeded");
  return {};
}

Status Parser::finish() {
  skip_ws();
  if (!at_end()) return error_here("trailing characters");
  return {};
}

Status Parser::expect_literal(std::string_view word) {
  // substr stops at the end of the text, so a literal cut short compares unequal instead of
  // reading past the end.
  if (text_.substr(pos_, word.size()) != word) {
    return error_here(at_end() ? "EOF while parsing a value" : "expected value");
  }
  pos_ += word.size();
  return {};
}

Status Parser::parse_string(std::string* out) {
  // The caller has checked that the string opens here.
  ++pos_;
  for (;;) {
    if (at_end()) return error_here("EOF while parsing a string");
    char c = peek();
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return error_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      Utf8Char u = decode_utf8(text_, pos_);
      if (!u.valid) return error_here("invalid unicode code point");
      if (out != nullptr) out->append(text_.substr(pos_, u.length));
      pos_ += u.length;
      continue;
    }
    ++pos_;
    if (at_end()) return error_here("EOF while parsing a string");
    char e = peek();
    ++pos_;
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return error_here("invalid escape");
    }
    if (simple != 0) {
      if (out != nullptr) *out += simple;
      continue;
    }
    auto hex4 = [&]() -> Result<std::uint32_t> {
      if (text_.size() - pos_ < 4) return error_here("EOF while parsing a string");
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        char h = text_[pos_++];
        int d = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
        if (d < 0) return error_here("invalid escape");
        v = v << 4 | static_cast<std::uint32_t>(d);
      }
      return v;
    };
    VLTX_TRY_ASSIGN(std::uint32_t cp, hex4());
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error_here("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return error_here("lone leading surrogate in hex escape");
      pos_ += 2;
      VLTX_TRY_ASSIGN(std::uint32_t low, hex4());
      if (low < 0xDC00 || low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out != nullptr) append_utf8(*out, cp);
  }
}

// Checks the JSON number grammar without converting: an optional minus, a lone 0 or digits not
// starting with 0, then an optional fraction and exponent, each needing a digit. After a leading 0
// it stops, so "01" leaves the 1 for the caller to refuse.
Status Parser::skip_number() {
  std::size_t start = pos_;
  if (!at_end() && peek() == '-') ++pos_;
  if (at_end()) return error_here("EOF while parsing a value");
  if (peek() == '0') {
    ++pos_;
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return error_here(pos_ == start ? "expected value" : "invalid number");
  }
  if (!at_end() && peek() == '.') {
    ++pos_;
    if (at_end() || !is_digit(peek())) return error_here("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end() || !is_digit(peek())) return error_here("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  return {};
}

Status Parser::skip_value() {
  skip_ws();
  if (at_end()) return error_here("EOF while parsing a value");
  switch (peek()) {
    case 'n': return expect_literal("null");
    case 't': return expect_literal("true");
    case 'f': return expect_literal("false");
    case '"': return parse_string(nullptr);
    case '[': {
      VLTX_TRY(enter());
      ++pos_;
      skip_ws();
      // The empty array is handled before the loop, so inside it every element follows a comma and
      // "[1,]" is refused as a trailing comma.
      if (!at_end() && peek() == ']') {
        ++pos_;
        leave();
        return {};
      }
      for (;;) {
        VLTX_TRY(skip_value());
        skip_ws();
        if (at_end()) return error_here("EOF while parsing a list");
        if (peek() == ']') {
          ++pos_;
          leave();
          return {};
        }
        if (peek() != ',') return error_here("expected `,` or `]`");
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == ']') return error_here("trailing comma");
      }
    }
    case '{': {
      VLTX_TRY(enter());
      ++pos_;
      skip_ws();
      if (!at_end() && peek() == '}') {
        ++pos_;
        leave();
        return {};
      }
      for (;;) {
        skip_ws();
        if (at_end()) return error_here("EOF while parsing an object");
        if (peek() != '"') return error_here("key must be a string");
        VLTX_TRY(parse_string(nullptr));
        skip_ws();
        if (at_end()) return error_here("EOF while parsing an object");
        if (peek() != ':') return error_here("expected `:`");
        ++pos_;
        VLTX_TRY(skip_value());
        skip_ws();
        if (at_end()) return error_here("EOF while parsing an object");
        if (peek() == '}') {
          ++pos_;
          leave();
          return {};
        }
        if (peek() != ',') return error_here("expected `,` or `}`");
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == '}') return error_here("trailing comma");
      }
    }
    // Anything else is tried as a number, which reports an unknown character as "expected value".
    default:
      return skip_number();
  }
}

Failure Parser::invalid_type(std::string_view expected) {
  // Describe what stands here, then report after it, as a streaming reader would.
  skip_ws();
  std::size_t start = pos_;
  std::string found;
  if (at_end()) return error_here("EOF while parsing a value");
  char c = peek();
  if (c == '"') {
    std::string s;
    if (auto st = parse_string(&s); !st.ok()) return std::move(st).error();
    found = "string \"" + s + "\"";
  } else {
    if (auto st = skip_value(); !st.ok()) return std::move(st).error();
    std::string_view raw = text_.substr(start, pos_ - start);
    switch (c) {
      case 'n': found = "null"; break;
      case 't': case 'f': found = "boolean `" + std::string(raw) + "`"; break;
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default:
        // A number counts as floating point when its text has a dot or an exponent, whatever its
        // value.
        found = raw.find_first_of(".eE") == std::string_view::npos ? "integer `" + std::string(raw) + "`"
                                                                   : "floating point `" + std::string(raw) + "`";
    }
  }
  return error_here("invalid type: " + found + ", expected " + std::string(expected));
}

// Accepts only JSON integers in [0, max]: "1.0" is refused as floating point, "-0" reads as 0, any
// other negative or anything above max is an invalid value; read_u16 on 70000 gives "invalid
// value: integer `70000`, expected u16".
Result<std::uint64_t> Parser::read_unsigned(std::uint64_t max, std::string_view expected) {
  skip_ws();
  if (at_end() || !(peek() == '-' || is_digit(peek()))) return invalid_type(expected);
  std::size_t start = pos_;
  VLTX_TRY(skip_number());
  std::string_view raw = text_.substr(start, pos_ - start);
  if (raw.find_first_of(".eE") != std::string_view::npos) {
    return error_here("invalid type: floating point `" + std::string(raw) + "`, expected " + std::string(expected));
  }
  auto out_of_range = [&] {
    return error_here("invalid value: integer `" + std::string(raw) + "`, expected " + std::string(expected));
  };
  if (raw[0] == '-') {
    if (raw == "-0") return std::uint64_t{0};
    return out_of_range();
  }
  std::uint64_t v = 0;
  for (char d : raw) {
    // Builds the value digit by digit with overflow checks, so 18446744073709551616 fails instead
    // of wrapping.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(d - '0'), &v)) {
      return out_of_range();
    }
  }
  if (v > max) return out_of_range();
  return v;
}

Result<std::uint64_t> Parser::read_u64() { return read_unsigned(UINT64_MAX, "u64"); }

Result<std::uint32_t> Parser::read_u32() {
  VLTX_TRY_ASSIGN(std::uint64_t v, read_unsigned(UINT32_MAX, "u32"));
  return static_cast<std::uint32_t>(v);
}

Result<std::uint16_t> Parser::read_u16() {
  VLTX_TRY_ASSIGN(std::uint64_t v, read_unsigned(UINT16_MAX, "u16"));
  return static_cast<std::uint16_t>(v);
}

Result<bool> Parser::read_bool() {
  skip_ws();
  if (text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  return invalid_type("a boolean");
}

Result<std::string> Parser::read_string() {
  skip_ws();
  if (at_end() || peek() != '"') return invalid_type("a string");
  std::string s;
  VLTX_TRY(parse_string(&s));
  return s;
}

// Consumes a null and reports true; otherwise pos_ stays at the value, past the whitespace, for
// the caller to read next.
Result<bool> Parser::take_null() {
  skip_ws();
  if (text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

// Reads one object, handing each known key's value to its Field reader, skipping the values of
// unknown keys, refusing a known key seen twice, and after the closing brace reporting the first
// missing required field in table order.
Status Parser::read_record(std::string_view record, std::span<const Field> fields) {
  skip_ws();
  if (at_end() || peek() != '{') return invalid_type(record);
  VLTX_TRY(enter());
  ++pos_;
  // seen[i] marks fields[i]; only known keys are tracked, so an unknown key may repeat.
  std::vector<bool> seen(fields.size(), false);
  skip_ws();
  bool first = true;
  for (;;) {
    skip_ws();
    if (at_end()) return error_here("EOF while parsing an object");
    // Only an object with no members may close right after its brace; a '}' after a comma is a
    // trailing comma.
    if (first && peek() == '}') break;
    if (peek() != '"') return error_here("key must be a string");
    std::string key;
    VLTX_TRY(parse_string(&key));
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) {
        index = i;
        break;
      }
    }
    // Reported just after the repeated key, before its value is read.
    if (index < fields.size() && seen[index]) return error_here("duplicate field `" + key + "`");
    skip_ws();
    if (at_end()) return error_here("EOF while parsing an object");
    if (peek() != ':') return error_here("expected `:`");
    ++pos_;
    if (index < fields.size()) {
      seen[index] = true;
      VLTX_TRY(fields[index].read(*this));
    } else {
      VLTX_TRY(skip_value());
    }
    skip_ws();
    if (at_end()) return error_here("EOF while parsing an object");
    if (peek() == '}') break;
    if (peek() != ',') return error_here("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (!at_end() && peek() == '}') return error_here("trailing comma");
    first = false;
  }
  // Consumes the closing brace; a missing-field error then points just past it.
  ++pos_;
  leave();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return error_here("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return {};
}

}  // namespace vltx::base::json
