// Finding files by a part of their name: below a folder of the file system,
// or among the entry paths of an opened archive.
//
// The needle is the query lower-cased in full Unicode (not trimmed); an empty
// one finds nothing. Below a folder only file names are matched; in an
// archive the whole entry path is, so a folder's name finds what lies below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder.hpp"

namespace veltrix::files {

struct FolderSearchLimits {
  std::size_t max_walked = 20000;  // entries gathered before the walk stops
  std::size_t max_results = 500;   // matches kept
};

// Where a search below a folder fell short of the whole tree, for the user
// to be told: the results are then not all there are.
struct FolderSearchCut {
  bool walk_stopped = false;    // entries were left unseen at max_walked
  bool results_capped = false;  // more matched than max_results
};

// The paths below `root` whose file name contains the query, in the order the
// walk met them. The walk is depth first (the folder found last is read
// next), entries in the order the system lists them; it gathers at most
// `max_walked` entries (folders and files alike, the root not counted) and
// then matches them. Links to folders are matched by name but never entered,
// so a link loop ends like any other entry. Folders and entries that cannot
// be read are skipped.
// Unprobed mount points (network, FUSE) below the root are matched by name
// but never entered. `cut`, when given, tells whether the limits left
// entries unseen or matches out (a tree of exactly max_walked entries is
// searched whole).
std::vector<std::string> search_folder(const std::string& root, std::string_view query,
                                       FolderSearchLimits limits = {}, const MountSet* unprobed = nullptr,
                                       FolderSearchCut* cut = nullptr);

// The paths among `entry_paths` (in their order) that contain the query,
// lower-cased; no limit.
std::vector<std::string> search_entry_paths(const std::vector<std::string>& entry_paths, std::string_view query);

// The same over any range of records, with `path_of(record)` giving the path:
// returns the indices of the matching records.
template <class Range, class PathOf>
std::vector<std::size_t> search_entries(const Range& records, std::string_view query, PathOf path_of);

// The needle of a query: lower-cased, not trimmed.
std::string search_needle(std::string_view query);
bool path_matches(std::string_view path, std::string_view needle);

template <class Range, class PathOf>
std::vector<std::size_t> search_entries(const Range& records, std::string_view query, PathOf path_of) {
  std::vector<std::size_t> out;
  std::string needle = search_needle(query);
  if (needle.empty()) return out;
  std::size_t i = 0;
  for (const auto& r : records) {
    if (path_matches(path_of(r), needle)) out.push_back(i);
    ++i;
  }
  return out;
}

}  // namespace veltrix::files
