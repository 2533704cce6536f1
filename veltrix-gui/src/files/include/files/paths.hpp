// Paths of the file manager as byte strings, and the few questions asked of
// them: equality, parent, file name, joining, and whether a path names an
// archive.
//
// A path is kept exactly as the system gave it (any bytes but NUL); text for
// the screen is made from it with `display_text` and never fed back into an
// operation. Only "/" separates components: "\" is an ordinary character.
#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::files {

// Equal when both are absolute or both relative and their non-empty
// components are equal byte for byte, so "/a//b/" equals "/a/b" and letter
// case counts. "." and ".." are compared as written, not resolved.
bool paths_equal(std::string_view a, std::string_view b);

// The folder that holds `path`: "/a/b" -> "/a", "/a" -> "/", "a/b" -> "a".
// None for "/" (whose parent is the drive list), for "" and for a relative
// path of one component.
std::optional<std::string> parent_path(std::string_view path);

// The last non-empty component: "/a/b/" -> "b"; none for "/" and "".
std::optional<std::string_view> file_name(std::string_view path);

// `folder` and `name` with one "/" between them.
std::string join_path(std::string_view folder, std::string_view name);

// Whether the file name's extension is "vltx" in any ASCII letter case. A
// name that starts with its only dot (".vltx") or is ".." names no archive,
// and neither does a path that ends in "/": only a folder can be reached so.
// Only a regular file is ever opened as one: see `is_archive_candidate`.
bool is_archive_path(std::string_view path);

// Text for the screen: the bytes with every invalid UTF-8 stretch replaced
// by U+FFFD. "%" and "#" stay as they are; draw it unformatted. Fields the
// user edits take this form, which turns back into the same path.
std::string display_text(std::string_view path);

// Text shown on one line (rows, titles, messages), written out as the
// console writes it (vltx::visible_text): a line feed as "\x0A", a byte that
// is not UTF-8 as "\xE9", a bidi or zero-width character as "\u202E", so a
// name never spills onto the next row, never hides what follows it, and two
// names differing only in bytes that are not UTF-8 look different.
std::string display_line(std::string_view path);

// The same three for a std::filesystem::path, by its bytes. (Templates, so that
// a std::string argument still picks the overloads above unambiguously.)
template <std::same_as<std::filesystem::path> Path>
bool is_archive_path(const Path& path) {
  return is_archive_path(std::string_view(path.native()));
}
template <std::same_as<std::filesystem::path> Path>
std::string display_text(const Path& path) {
  return display_text(std::string_view(path.native()));
}
template <std::same_as<std::filesystem::path> Path>
std::string display_line(const Path& path) {
  return display_line(std::string_view(path.native()));
}

}  // namespace veltrix::files
