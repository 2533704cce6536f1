// Test seam of the hive writer.
#pragma once

namespace setup::win::detail {

// Called after the new hive is fully written to its temporary file and
// before that file is renamed over the hive; a test that ends the process
// there shows what a crash at the worst moment leaves behind.
void set_hive_commit_hook(void (*hook)());

}  // namespace setup::win::detail
