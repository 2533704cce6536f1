// The records that reading an archive's tar stream gives back: one listed
// entry, the totals of an integrity test, and what an extraction restored
// and refused. Plain values, no ownership.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/instant.hpp"
#include "base/result.hpp"

namespace vltx::archive {

struct ArchiveEntry {
  std::string path;              // as stored, as text (U+FFFD for bad bytes), trailing "/" removed
  std::uint64_t size = 0;        // content size; sparse entries: the real size
  std::optional<base::Instant> mtime;  // whole seconds; absent when unreadable
  bool is_dir = false;           // type "5" exactly
  std::string stored_path;       // the stored bytes, trailing "/" removed: what selections name
};

// Takes one listed entry as it is read (the record lives for the call only);
// a failure answered ends the listing with that failure.
using EntryVisitor = std::function<base::Status(const ArchiveEntry&)>;

struct TestReport {
  std::uint64_t objects = 0;  // entries of any type read
  std::uint64_t bytes = 0;    // content bytes read from them
};

// An entry that extraction refused (its name, its type), while it went on
// with the others.
struct RefusedEntry {
  std::string path;    // as messages show it: written out, an over-long one cut (see path_for_message)
  std::string reason;  // the whole message, "небезопасный путь в архиве: … (…)" and the like
};

// The memory a report's refusals may take: a hostile archive may refuse a
// great many entries, only the first ones are kept by name.
inline constexpr std::size_t kMaxRefusedKept = 1000;

struct ExtractReport {
  std::uint64_t objects = 0;          // entries extracted
  std::uint64_t refused_count = 0;    // entries refused, all of them
  std::vector<RefusedEntry> refused;  // the first kMaxRefusedKept of them, in archive order
  std::vector<std::string> unmatched;  // selected paths that matched no entry, as given
};

}  // namespace vltx::archive
