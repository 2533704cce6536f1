// The records that reading an archive's tar stream gives back: one listed
// entry, and the totals of an integrity test. Plain values, no ownership.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/instant.hpp"
#include "base/result.hpp"

namespace vltx {

struct ArchiveEntry {
  std::string path;              // as stored, as text (U+FFFD for bad bytes), trailing "/" removed
  std::uint64_t size = 0;        // content size; sparse entries: the real size
  std::optional<Instant> mtime;  // whole seconds; absent when unreadable
  bool is_dir = false;           // type "5" exactly
  std::string stored_path;       // the stored bytes, trailing "/" removed: what selections name
};

// Takes one listed entry as it is read (the record lives for the call only);
// a failure answered ends the listing with that failure.
using EntryVisitor = std::function<Status(const ArchiveEntry&)>;

struct TestReport {
  std::uint64_t objects = 0;  // entries of any type read
  std::uint64_t bytes = 0;    // content bytes read from them
};

}  // namespace vltx
