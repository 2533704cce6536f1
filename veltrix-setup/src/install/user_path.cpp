// The user's own search path: the `Path` value of `Environment`.
#include "install/engine.hpp"

#include "base/utf8.hpp"

namespace setup::install {
namespace {

constexpr std::string_view kEnvironmentKey = "Environment";
constexpr std::string_view kPathValue = "Path";

// The entries of a Path text, split at every ";".
std::vector<std::string_view> path_entries(std::string_view text) {
  std::vector<std::string_view> entries;
  for (size_t start = 0;;) {
    size_t semi = text.find(';', start);
    entries.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return entries;
}

bool names_folder(const std::vector<std::string_view>& entries, const std::string& folder_key) {
  for (auto e : entries)
    if (!keep_path_entry(e, folder_key)) return true;
  return false;
}

}  // namespace

bool keep_path_entry(std::string_view entry, std::string_view folder_key) {
  std::string_view trimmed = vltx::base::trim_unicode_white_space(entry);
  // The folder under another spelling (a link on the way) is the folder.
  return trimmed.empty() || !win::same_place(std::string(trimmed), std::string(folder_key));
}

win::Status update_user_path(const fs::path& folder, bool add, const SetupTexts& texts) {
  auto key = win::create_user_key(kEnvironmentKey);
  if (!key) return Err{settings_error_text(key.error(), texts)};
  win::Key& env = key.value();

  // Only a missing value counts as empty. A value that cannot be read, or
  // holds something other than text, stops here: rewriting it would put the
  // folder in place of the user's whole PATH.
  auto raw = win::query_raw_value(env, kPathValue);
  if (!raw) {
    win::close_key(env);
    return Err{settings_error_text(raw.error(), texts)};
  }
  std::string text;
  std::uint32_t type = win::kRegExpandSz;
  if (raw.value()) {
    type = raw.value()->type;
    if (type != win::kRegSz && type != win::kRegExpandSz) {
      win::close_key(env);
      return Err{fill_text(texts[kTextPathNotText], {win::shown_path(win::hive_path())})};
    }
    auto value = win::query_string_value(env, kPathValue);
    if (value) text = value->text;
  }

  const std::string folder_key = win::normalize_path_key(folder);
  const std::vector<std::string_view> entries = path_entries(text);
  const bool present = names_folder(entries, folder_key);

  if (add == present) {
    win::close_key(env);
    return {};
  }
  std::string updated;
  if (add) {
    const std::string folder_text = win::path_text(folder);
    if (text.empty())
      updated = folder_text;
    else if (text.back() == ';')
      updated = text + folder_text;
    else
      updated = text + ";" + folder_text;
  } else {
    bool first = true;
    for (auto e : entries) {
      if (!keep_path_entry(e, folder_key)) continue;
      if (!first) updated += ';';
      updated += e;
      first = false;
    }
  }
  auto written = updated.empty() ? win::delete_value(env, kPathValue)
                                 : win::set_string_value(env, kPathValue, updated, type);
  win::close_key(env);
  if (!written) return Err{settings_error_text(written.error(), texts)};
  return {};
}

std::vector<win::DesktopItem> user_link_items(const fs::path& folder, const std::vector<std::string>& programs) {
  std::vector<win::DesktopItem> items;
  const fs::path bin = win::user_bin_folder();
  // Installed into ~/.local/bin itself: the programs are there already.
  if (bin.empty() || win::paths_equal(bin, folder)) return items;
  for (const auto& name : programs)
    items.push_back({win::DesktopRole::Link, bin / name, {}, folder / name, 0777});
  return items;
}

}  // namespace setup::install
