// Where the room's view folders are made, shared by the folders' code and
// the view folder's.
#pragma once

#include <filesystem>
#include <optional>

namespace veltrix::desktop {

// "Veltrix" in the runtime folder (`$XDG_RUNTIME_DIR`) when that is a usable
// folder of ours (absolute, a real folder, written by us alone), made when
// `make` says so; else none, and view folders go into the temporary folder.
std::optional<std::filesystem::path> view_runtime_place(bool make);

}  // namespace veltrix::desktop
