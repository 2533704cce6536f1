// The order of the rows of a listing: folders before files whatever the
// direction, then by the sort column, ascending or descending.
//
// `compare_entries` works on any row type with the members it reads:
//   is_dir     bool
//   name       text (anything a std::string_view can be made from)
//   size       std::optional of an unsigned number
//   type_text  text
//   modified   std::optional of a type with operator< (the instant it denotes)
// A missing size or time comes before a present one. Sort with a stable sort:
// rows that compare equivalent keep their previous order.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>
#include <optional>
#include <string_view>

#include "files/text.hpp"

namespace veltrix::files {

// The value is also the column's index in the file table.
enum class SortColumn : unsigned char { Name = 0, Size = 1, Type = 2, Modified = 3 };

namespace detail {

template <class T>
std::weak_ordering compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
  if (*a < *b) return std::weak_ordering::less;
  if (*b < *a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

inline std::weak_ordering reverse(std::weak_ordering r) { return 0 <=> r; }

}  // namespace detail

template <class Row>
std::weak_ordering compare_entries(const Row& a, const Row& b, SortColumn column, bool ascending) {
  if (a.is_dir != b.is_dir) return a.is_dir ? std::weak_ordering::less : std::weak_ordering::greater;
  std::weak_ordering r = std::weak_ordering::equivalent;
  switch (column) {
    case SortColumn::Name:
      r = compare_names(std::string_view(a.name), std::string_view(b.name));
      break;
    case SortColumn::Size:
      r = detail::compare_optional(a.size, b.size);
      break;
    case SortColumn::Type:
      r = compare_bytes(std::string_view(a.type_text), std::string_view(b.type_text));
      break;
    case SortColumn::Modified:
      r = detail::compare_optional(a.modified, b.modified);
      break;
  }
  return ascending ? r : detail::reverse(r);
}

// For std::stable_sort: a strict "comes before".
template <class Row>
struct EntryLess {
  SortColumn column = SortColumn::Name;
  bool ascending = true;
  bool operator()(const Row& a, const Row& b) const { return compare_entries(a, b, column, ascending) < 0; }
};

namespace detail {

// Puts rows[order[i]] at place i for every i, moving each row once and
// without a second array of rows.
template <class Row>
void apply_order(std::vector<Row>& rows, const std::vector<std::size_t>& order) {
  std::vector<bool> placed(rows.size(), false);
  for (std::size_t start = 0; start < rows.size(); ++start) {
    if (placed[start]) continue;
    if (order[start] == start) {
      placed[start] = true;
      continue;
    }
    Row held = std::move(rows[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) {
        rows[at] = std::move(held);
        break;
      }
      rows[at] = std::move(rows[from]);
      at = from;
    }
  }
}

}  // namespace detail

// Sorts `rows` stably in the order of `compare_entries`. Row numbers are
// sorted and the rows then moved once into their places, so a listing of
// 100,000 rows needs no second copy of itself. By name, each row's folded
// name is computed once instead of in every comparison; the order is the same.
template <class Row>
void sort_entries(std::vector<Row>& rows, SortColumn column, bool ascending) {
  if (rows.size() < 2) return;
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = i;
  if (column != SortColumn::Name) {
    const EntryLess<Row> less{column, ascending};
    std::stable_sort(order.begin(), order.end(),
                     [&rows, &less](std::size_t x, std::size_t y) { return less(rows[x], rows[y]); });
    detail::apply_order(rows, order);
    return;
  }
  // The folded names one after another in one buffer, and small keys that
  // point into it beside their row numbers: no allocation per row.
  std::string folded;
  struct Keyed {
    std::size_t offset;
    std::uint32_t length;
    bool is_dir;
    std::size_t row;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t offset = folded.size();
    append_lower_text(folded, std::string_view(rows[i].name));
    keyed.push_back(Keyed{offset, static_cast<std::uint32_t>(folded.size() - offset), static_cast<bool>(rows[i].is_dir), i});
  }
  const std::string_view all(folded);
  std::stable_sort(keyed.begin(), keyed.end(), [ascending, all](const Keyed& x, const Keyed& y) {
    if (x.is_dir != y.is_dir) return x.is_dir;
    const int c = all.substr(x.offset, x.length).compare(all.substr(y.offset, y.length));
    return ascending ? c < 0 : c > 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].row;
  detail::apply_order(rows, order);
}

}  // namespace veltrix::files
