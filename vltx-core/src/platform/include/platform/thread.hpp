// Threads as the operating system sees them.
#pragma once

namespace vltx::platform {

// Names the calling thread for the system's tools (top, /proc/<pid>/task):
// at most 15 bytes are kept. Best effort: a refusal changes nothing else.
void name_this_thread(const char* name);

}  // namespace vltx::platform
