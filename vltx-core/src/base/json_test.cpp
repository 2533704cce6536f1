/*
 * Tests a JSON record reader built from a Parser and a table of Field entries, each giving a key,
 * whether the key is required, and a callback that reads its value into a local record.
 * read_sample reads the outer record and hands the "inner" key to read_inner, which reads a nested
 * record the same way. It then calls finish, so text after the record fails. The tests check that
 * unknown keys are skipped, that every error gives a fixed text with line and column, and that
 * nesting past 128 levels is refused.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vltx::base::json {
namespace {

// A small record with the shapes the core's records use: a required number,
// a required string, an optional string and a nested record.
struct Sample {
  std::uint16_t n = 0;
  std::string s;
  // Stays empty when the key is absent or its value is null.
  std::optional<std::string> note;
  std::uint64_t inner = 0;
};

Status read_inner(Parser& p, Sample& out) {
  // The callback captures `out` by reference, so the nested record writes straight into the
  // caller's Sample.
  const Field fields[] = {{"v", true, [&](Parser& q) -> Status {
                             VLTX_TRY_ASSIGN(out.inner, q.read_u64());
                             return {};
                           }}};
  // The name passed here is what errors quote, as in "expected struct Inner".
  return p.read_record("struct Inner", fields);
}

Result<Sample> read_sample(std::string_view text) {
  Sample out;
  Parser p(text);
  const Field fields[] = {
      {"n", true, [&](Parser& q) -> Status {
         VLTX_TRY_ASSIGN(out.n, q.read_u16());
         return {};
       }},
      {"s", true, [&](Parser& q) -> Status {
         VLTX_TRY_ASSIGN(out.s, q.read_string());
         return {};
       }},
      {"note", false, [&](Parser& q) -> Status {
         // A null value leaves `note` empty; any other value must be a string.
         VLTX_TRY_ASSIGN(bool null, q.take_null());
         if (!null) {
           VLTX_TRY_ASSIGN(out.note, q.read_string());
         }
         return {};
       }},
      {"inner", true, [&](Parser& q) { return read_inner(q, out); }},
  };
  VLTX_TRY(p.read_record("struct Sample", fields));
  // Without this check a document such as `{...} x` would be accepted; with it, it fails with
  // "trailing characters".
  VLTX_TRY(p.finish());
  return out;
}

TEST(Json, ReadsARecordSkippingUnknownKeys) {
  // The unknown key "x" holds an array with a nested object and a null, and all of it is skipped;
  // the surrogate pair must join into one character, the largest u64 must fit exactly, and the
  // trailing whitespace must pass finish.
  auto r = read_sample(R"({"x": [1, {"y": null}, "z"], "n": 7, "s": "a\"\u00e9\ud83d\ude00\n", "inner": {"v": 18446744073709551615}})"
                       "\n\t ");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->n, 7);
  EXPECT_EQ(r->s, "a\"\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_FALSE(r->note.has_value());
  EXPECT_EQ(r->inner, UINT64_MAX);
}

// Columns count from 1. For example, in the missing `s` case column 27 is the outer closing brace,
// where the record ends without `s`. Empty input reports column 0.
TEST(Json, ErrorTextsAndPositions) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"n": 1, "n": 2, "s": "", "inner": {"v": 1}})", "duplicate field `n` at line 1 column 12"},
      {R"({"n": 1, "inner": {"v": 1}})", "missing field `s` at line 1 column 27"},
      {"{\n\"s\": \"\",\n\"inner\": {\"v\": 1}\n}", "missing field `n` at line 4 column 1"},
      {R"({"n": 70000, "s": "", "inner": {"v": 1}})", "invalid value: integer `70000`, expected u16 at line 1 column 11"},
      {R"({"n": -1, "s": "", "inner": {"v": 1}})", "invalid value: integer `-1`, expected u16 at line 1 column 8"},
      {R"({"n": 1.5, "s": "", "inner": {"v": 1}})", "invalid type: floating point `1.5`, expected u16 at line 1 column 9"},
      {R"({"n": "1", "s": "", "inner": {"v": 1}})", "invalid type: string \"1\", expected u16 at line 1 column 9"},
      {R"({"n": 1, "s": null, "inner": {"v": 1}})", "invalid type: null, expected a string at line 1 column 18"},
      {R"({"n": 1, "s": "", "inner": null})", "invalid type: null, expected struct Inner at line 1 column 31"},
      {R"([1])", "invalid type: sequence, expected struct Sample at line 1 column 3"},
      {R"({"n": 1, "s": "", "inner": {"v": 1}} x)", "trailing characters at line 1 column 37"},
      {R"({"n": 1, "s": "", "inner": {"v": 1},})", "trailing comma at line 1 column 36"},
      {R"({"n": 1, "s": "a)", "EOF while parsing a string at line 1 column 16"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"s\": \"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"s\": \"\xC0\xAF\"}", "invalid unicode code point at line 1 column 7"},
      {R"({"s": "\ud800"})", "lone leading surrogate in hex escape at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto r = read_sample(c.text);
    // Each case must fail, and its text must match exactly.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(Json, NestingIsLimitedTo128Levels) {
  auto nested = [](int depth) {
    // nested(3) gives `"deep": [[]]`, which is the object plus two arrays, so three levels in all.
    return R"({"n": 1, "s": "", "inner": {"v": 1}, "deep": )" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  // 128 levels pass and 129 fail, which fixes the limit at exactly 128.
  EXPECT_TRUE(read_sample(nested(128)).ok());
  auto r = read_sample(nested(129));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("recursion limit exceeded"), std::string::npos);
  // A deep document is refused without exhausting the stack.
  EXPECT_FALSE(read_sample(nested(100000)).ok());
}

}  // namespace
}  // namespace vltx::base::json
