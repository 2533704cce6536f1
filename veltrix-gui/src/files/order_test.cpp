/*
 * Checks the listing's order: compare_names on pairs, the EntryLess comparator on test rows for
 * each column and direction, sort_entries against a stable sort with that comparator, and the case
 * mapping and digit grouping of the text helpers. The expectations fix folders ahead of files in
 * either direction, missing values first ascending and last descending, ties kept in input order,
 * and the type column in plain byte order.
 */
#include "files/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "files/text.hpp"

namespace veltrix::files {
namespace {

// A row shaped like the listing's, for the comparator template.
struct Row {
  // The fields the sort columns read; an empty optional stands for a missing size or time, as
  // folders here have no size.
  std::string name;
  bool is_dir = false;
  std::optional<std::uint64_t> size;
  std::string type_text;
  std::optional<long> modified;
};

std::vector<std::string> names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.name);
  return out;
}

// Rows are taken by value so each case sorts its own copy; std::stable_sort keeps equivalent rows
// in input order, which the expectations rely on.
std::vector<Row> sorted(std::vector<Row> rows, SortColumn c, bool asc) {
  std::stable_sort(rows.begin(), rows.end(), EntryLess<Row>{c, asc});
  return rows;
}

TEST(Order, NamePairs) {
  struct Case {
    const char* a;
    const char* b;
    int sign;  // compare_names(a, b)
  } cases[] = {
      {"alpha", "Zeta", -1},            // case ignored
      {"readme.TXT", "README.txt", 0},  // differ only in case
      {"я", "ё", -1},                   // code point order: U+044F before U+0451
      {"Ё", "я", 1},                    // upper case folded first
      {"Я", "а", 1},
      {"file10", "file9", -1},          // digits compare as characters
      {"file", "file1", -1},            // a prefix first
      {"", "a", -1},
      {"Straße", "strasse", 1},         // lower-casing keeps ß (U+00DF > 's')
      {"ΣΑΣ", "σας", 0},                // final sigma folded
      {"a\xff", "a\xef\xbf\xbd", 0},    // invalid bytes count as U+FFFD
      {"Z", "a", 1},
      {"_x", "a", -1},                  // '_' (0x5F) before 'a' (0x61) once folded
  };
  for (const Case& c : cases) {
    auto r = compare_names(c.a, c.b);
    // Reduces the ordering to -1, 0 or 1; the reversed call must give the opposite sign, so every
    // pair is checked both ways.
    int s = r < 0 ? -1 : r > 0 ? 1 : 0;
    EXPECT_EQ(s, c.sign) << c.a << " vs " << c.b;
    auto back = compare_names(c.b, c.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(Order, FoldersFirstInBothDirections) {
  std::vector<Row> rows = {{"b.txt", false, 5, "t", 1}, {"zdir", true, {}, "d", 2}, {"a.txt", false, 9, "t", 3},
                           {"adir", true, {}, "d", 4}};
  // Every column and both directions keep the two folders ahead of the two files; only the order
  // inside each group turns around.
  for (SortColumn c : {SortColumn::Name, SortColumn::Size, SortColumn::Type, SortColumn::Modified}) {
    for (bool asc : {true, false}) {
      auto out = sorted(rows, c, asc);
      EXPECT_TRUE(out[0].is_dir && out[1].is_dir && !out[2].is_dir && !out[3].is_dir)
          << static_cast<int>(c) << " " << asc;
    }
  }
  EXPECT_EQ(names(sorted(rows, SortColumn::Name, true)), (std::vector<std::string>{"adir", "zdir", "a.txt", "b.txt"}));
  EXPECT_EQ(names(sorted(rows, SortColumn::Name, false)), (std::vector<std::string>{"zdir", "adir", "b.txt", "a.txt"}));
}

TEST(Order, MissingValuesFirstAscendingLastDescending) {
  std::vector<Row> rows = {{"big", false, 100, "", 30}, {"none", false, {}, "", {}}, {"small", false, 1, "", 10},
                           {"max", false, std::numeric_limits<std::uint64_t>::max(), "", 20}};
  // The uint64 maximum still sorts above 100, and the row with neither size nor time comes first
  // ascending and last descending; Modified ascending gives none, 10, 20, 30.
  EXPECT_EQ(names(sorted(rows, SortColumn::Size, true)), (std::vector<std::string>{"none", "small", "big", "max"}));
  EXPECT_EQ(names(sorted(rows, SortColumn::Size, false)), (std::vector<std::string>{"max", "big", "small", "none"}));
  EXPECT_EQ(names(sorted(rows, SortColumn::Modified, true)), (std::vector<std::string>{"none", "small", "max", "big"}));
  EXPECT_EQ(names(sorted(rows, SortColumn::Modified, false)), (std::vector<std::string>{"big", "max", "small", "none"}));
}

TEST(Order, StableForEquivalentRows) {
  // Folders have no size: sorting them by size keeps their order, either way.
  std::vector<Row> rows = {{"c", true}, {"a", true}, {"b", true}};
  EXPECT_EQ(names(sorted(rows, SortColumn::Size, true)), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(names(sorted(rows, SortColumn::Size, false)), (std::vector<std::string>{"c", "a", "b"}));
  // These names are equivalent, so descending keeps them as given too: descending is not a
  // reversed ascending sort.
  std::vector<Row> same = {{"readme.TXT"}, {"README.txt"}};
  EXPECT_EQ(names(sorted(same, SortColumn::Name, true)), (std::vector<std::string>{"readme.TXT", "README.txt"}));
  EXPECT_EQ(names(sorted(same, SortColumn::Name, false)), (std::vector<std::string>{"readme.TXT", "README.txt"}));
}

TEST(Order, TypeIsCaseSensitiveByteOrder) {
  std::vector<Row> rows = {{"1", false, {}, "файл"}, {"2", false, {}, "Файл"}, {"3", false, {}, "b"},
                           {"4", false, {}, "B"},    {"5", false, {}, "Bb"}};
  // Byte order puts "B" (0x42) before its extension "Bb", then "b" (0x62), then the Cyrillic
  // names, whose UTF-8 starts with D0 for the capital and D1 for the small letter.
  EXPECT_EQ(names(sorted(rows, SortColumn::Type, true)), (std::vector<std::string>{"4", "5", "3", "2", "1"}));
}

TEST(Order, SortEntriesAgreesWithTheComparator) {
  // Names that fold together, Cyrillic, digits, invalid bytes and folders, in
  // a scrambled order with repeats: the keyed sort must give exactly the
  // stable sort with the comparator, in both directions and every column.
  const char* pool[] = {"b", "Ё", "я", "file10", "file9", "README", "readme", "Zeta", "alpha", "a\xff",
                         "a\xef\xbf\xbd", "", "Straße", "STRASSE", "ΣΑΣ", "σας", "dir", "Dir"};
  std::vector<Row> rows;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < std::size(pool); ++i) {
      // 7 shares no factor with the pool's 18 entries, so each round visits every entry once in
      // scrambled order, the round shifting the start by 5: round 0, i = 1 gives k = 7, "Zeta".
      std::size_t k = (i * 7 + static_cast<std::size_t>(round) * 5) % std::size(pool);
      Row r;
      r.name = pool[k];
      // Flags taken from k mix the rows: k = 7 is a file of size 70 % 7 = 0, type "x", time 1; k =
      // 0 is a folder with no size and no time.
      r.is_dir = (k % 4 == 0);
      if (k % 3) r.size = k * 10 % 7;
      r.type_text = k % 2 ? "x" : "X";
      if (k % 5) r.modified = static_cast<long>(k % 3);
      // Round r adds r spaces, so rows from different rounds differ by name and any reordering of
      // ties shows in the compared names.
      r.name += std::string(static_cast<std::size_t>(round), ' ');
      rows.push_back(r);
    }
  for (SortColumn c : {SortColumn::Name, SortColumn::Size, SortColumn::Type, SortColumn::Modified})
    for (bool asc : {true, false}) {
      auto expected = sorted(rows, c, asc);
      auto got = rows;
      sort_entries(got, c, asc);
      EXPECT_EQ(names(got), names(expected)) << static_cast<int>(c) << " " << asc;
    }
}

TEST(Text, LowerAndUpper) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"ReadMe.TXT", "readme.txt", "README.TXT"},
      {"ПРИВЁТ Мир", "привёт мир", "ПРИВЁТ МИР"},
      {"Straße", "straße", "STRASSE"},
      {"İ", "i\u0307", "İ"},
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},
      {"", "", ""},
      {"a\xff", "a\uFFFD", "A\uFFFD"},
      // The language menu's order folds the languages' English names.
      {"Chinese (Simplified) ÄÖÜ ŁÓDŹ ЁЖИК ΣΑ Tiếng", "chinese (simplified) äöü łódź ёжик σα tiếng",
       "CHINESE (SIMPLIFIED) ÄÖÜ ŁÓDŹ ЁЖИК ΣΑ TIẾNG"},
  };
  // Each input is mapped both ways; "ß" upper-cases to "SS", "İ" lower-cases to "i" plus U+0307,
  // and the byte 0xFF comes out as U+FFFD.
  for (const Case& c : cases) {
    EXPECT_EQ(lower_text(c.in), c.lower) << c.in;
    EXPECT_EQ(upper_text(c.in), c.upper) << c.in;
  }
}

TEST(Text, GroupDigits) {
  struct Case {
    std::uint64_t v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1\u202F000"},
      {1026, "1\u202F026"},
      {999999, "999\u202F999"},
      {1234567, "1\u202F234\u202F567"},
      {std::numeric_limits<std::uint64_t>::max(), "18\u202F446\u202F744\u202F073\u202F709\u202F551\u202F615"},
  };
  // From 1000 on, U+202F splits every three digits from the right; the uint64 maximum, 20 digits,
  // gives seven groups.
  for (const Case& c : cases) EXPECT_EQ(group_digits(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace veltrix::files
