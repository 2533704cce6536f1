#include "files/search.hpp"

#include "files/folder.hpp"
#include "files/paths.hpp"
#include "files/text.hpp"

namespace veltrix::files {

std::string search_needle(std::string_view query) { return lower_text(query); }

bool path_matches(std::string_view path, std::string_view needle) { return contains_lowered(path, needle); }

std::vector<std::string> search_folder(const std::string& root, std::string_view query, FolderSearchLimits limits,
                                       const MountSet* unprobed, FolderSearchCut* cut) {
  FolderSearchCut ignored;
  if (cut == nullptr) cut = &ignored;
  *cut = {};
  std::vector<std::string> results;
  std::string needle = search_needle(query);
  if (needle.empty()) return results;

  // Gather first, match afterwards: the cap counts entries examined, not
  // matches. The walk stops at the first entry past the cap, so that it
  // knows whether anything was left.
  std::vector<std::string> gathered;
  std::vector<std::string> stack{root};
  while (!stack.empty() && !cut->walk_stopped) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    auto reader = DirReader::open(folder, unprobed);
    if (!reader) continue;
    while (auto e = reader->next_brief()) {
      if (gathered.size() >= limits.max_walked) {
        cut->walk_stopped = true;
        break;
      }
      std::string path = join_path(folder, e->name);
      // A link is never a folder here, so no link is followed and no loop can form.
      if (e->is_dir && e->enterable) stack.push_back(path);
      gathered.push_back(std::move(path));
    }
  }

  for (const std::string& path : gathered) {
    auto name = file_name(path);
    if (!name) continue;
    // Invalid bytes in a name match as U+FFFD.
    if (!contains_lowered(*name, needle)) continue;
    if (results.size() >= limits.max_results) {
      cut->results_capped = true;
      break;
    }
    results.push_back(path);
  }
  return results;
}

std::vector<std::string> search_entry_paths(const std::vector<std::string>& entry_paths, std::string_view query) {
  std::vector<std::string> out;
  for (std::size_t i : search_entries(entry_paths, query, [](const std::string& p) -> std::string_view { return p; }))
    out.push_back(entry_paths[i]);
  return out;
}

}  // namespace veltrix::files
