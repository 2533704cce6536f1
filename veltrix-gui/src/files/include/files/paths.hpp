// Paths of the file manager as byte strings, and the few questions asked of
// them: equality, parent, file name, joining, and whether a path names an
// archive.
//
// A path is kept exactly as the system gave it (any bytes but NUL); text for
// the screen is made from its bytes with the core's `to_utf8_lossy` (fields
// the user edits: it turns back into the same path) or `visible_text` (one
// line, control characters written out), and never fed back into an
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

// The is_archive_path of a std::filesystem::path, by its bytes. (A template,
// so that a std::string argument still picks the overload above unambiguously.)
template <std::same_as<std::filesystem::path> Path>
bool is_archive_path(const Path& path) {
  return is_archive_path(std::string_view(path.native()));
}

}  // namespace veltrix::files
