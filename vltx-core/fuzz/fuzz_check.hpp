// Shared checks of the header fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "format/format.hpp"

namespace vltx::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Whatever reads must write back to bytes that read as the same record, and
// writing that record again must give the same bytes.
inline void check_round_trip(const format::Header& h) {
  base::Bytes json = format::serialize_header(h);
  auto back = format::parse_header(base::as_text(json));
  if (!back.ok()) fail("a serialised header does not read back");
  if (!(back.value() == h)) fail("a serialised header reads back as another record");
  if (format::serialize_header(back.value()) != json) fail("serialising is not deterministic");
}

}  // namespace vltx::fuzz
