// What the installer's file functions share between their rooms.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/file.hpp"

namespace setup::win::detail {

// The errno of a core failure; a target the writer refuses because it is no
// regular file carries none and counts as "File exists".
int code_of(const vltx::base::Failure& f);
// The content test of a dead run's leftover beside `target` while `bytes`
// are written there: the start of exactly those bytes (in the installer's
// state folder, also the start of its settings or record).
vltx::platform::LeftoverContent leftover_of(const std::filesystem::path& target, std::string_view bytes);
// The folder that holds `relative`'s last name inside `folder`, opened
// without following a link at any step; the last name is left in `name`.
// -1 with errno set on failure.
int open_parent_in(const std::filesystem::path& folder, std::string_view relative, std::string& name);

}  // namespace setup::win::detail
