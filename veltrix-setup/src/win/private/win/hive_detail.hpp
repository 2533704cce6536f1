// Test seam of the hive writer.
#pragma once

namespace setup::win::detail {

// Called as each new hive is about to be written: tests count the writes,
// or end the process there to see what a crash leaves behind.
void set_hive_commit_hook(void (*hook)());

}  // namespace setup::win::detail
