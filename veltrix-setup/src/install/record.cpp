// The record of what installations of ours made.
#include "install/record.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>

#include "win/win.hpp"

namespace setup::install {
namespace {

using nlohmann::json;

// Serves both as the record's top-level key and as its format version: `parse_record` accepts the
// record only when this key holds exactly 1.
constexpr std::string_view kFormat = "veltrix-installed";
// The top-level key of an earlier version's record kept inside an installation's folder, read by
// `read_folder_record`; it too must hold 1.
constexpr std::string_view kFolderFormat = "veltrix-installed-files";
// A record is some kilobytes; anything much larger is not one.
constexpr std::size_t kRecordLimit = 4 << 20;

// What this run last read or wrote as the record: a save replaces only
// that, never a file another program put or changed there meanwhile.
std::mutex g_seen_mutex;
// Passed to every read, write and removal of the record file, and only touched while
// `g_seen_mutex` is held.
win::Standing g_seen;

// Accepts exactly 64 lowercase hex digits, so "AB" or a digest in capitals fails and spoils the
// record.
bool valid_digest(std::string_view hex) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A full path as the record keeps it: from the root, without "." or "..",
// a NUL or a trailing "/".
bool valid_full_path(std::string_view path) {
  // A lone "/" (size 1) is refused; otherwise the leading slash is dropped and the rest must pass
  // the relative rules, so "/home/u/../x" fails on its ".." part and "//x" fails on an empty first
  // part.
  if (!path.starts_with('/') || path.size() < 2) return false;
  return valid_record_path(path.substr(1));
}

// Link entries hold two members (path and target) and file entries three (path, size, sha256), the
// exact counts that `files_from` demands when reading them back.
json content_json(const std::string& path, const Content& c) {
  if (c.target) return {{"path", path}, {"target", c.target->string()}};
  return {{"path", path}, {"size", c.size}, {"sha256", c.sha256}};
}

json files_json(const std::vector<RecordedFile>& files) {
  json out = json::array();
  for (const auto& f : files) out.push_back(content_json(f.path, f.content));
  return out;
}

// Entries of a list; `full` for full paths (the desktop's), else relative
// ones. A path that could leave its folder, or any field out of form, makes
// the whole record suspect.
std::optional<std::vector<RecordedFile>> files_from(const json& list, bool full, bool links_allowed) {
  if (!list.is_array()) return std::nullopt;
  std::vector<RecordedFile> files;
  for (const auto& f : list) {
    if (!f.is_object()) return std::nullopt;
    auto path = f.find("path");
    if (path == f.end() || !path->is_string()) return std::nullopt;
    RecordedFile entry{path->get<std::string>(), {}};
    if (!(full ? valid_full_path(entry.path) : valid_record_path(entry.path))) return std::nullopt;
    // A target is accepted only where links are allowed (the desktop list), must itself be a full
    // path, and the entry may carry no other member.
    if (auto target = f.find("target"); target != f.end()) {
      if (!links_allowed || !target->is_string() || !valid_full_path(target->get<std::string>()) || f.size() != 2)
        return std::nullopt;
      entry.content.target = fs::path(target->get<std::string>());
    } else {
      auto size = f.find("size");
      auto sha = f.find("sha256");
      // `is_number_unsigned` refuses negative numbers such as -1 as well as non-integers, and a
      // fourth member of any name makes the entry invalid.
      if (size == f.end() || !size->is_number_unsigned() || sha == f.end() || !sha->is_string() || f.size() != 3)
        return std::nullopt;
      entry.content.size = size->get<std::uint64_t>();
      entry.content.sha256 = sha->get<std::string>();
      if (!valid_digest(entry.content.sha256)) return std::nullopt;
    }
    files.push_back(std::move(entry));
  }
  return files;
}

}  // namespace

// Folders are compared with `win::paths_equal`, and the first match wins. The pointer points into
// `installations`, so adding to that vector can leave it dangling.
Installation* InstallRecord::installation(const fs::path& folder) {
  for (auto& i : installations)
    if (win::paths_equal(i.folder, folder)) return &i;
  return nullptr;
}

const Installation* InstallRecord::installation(const fs::path& folder) const {
  // The const overload reuses the non-const search; that search only reads, so casting away const
  // changes nothing.
  return const_cast<InstallRecord*>(this)->installation(folder);
}

// Gives the first installation in record order whose install finished, or null when none did.
const Installation* InstallRecord::finished() const {
  for (const auto& i : installations)
    if (i.finished) return &i;
  return nullptr;
}

bool InstallRecord::made_folder(const fs::path& folder) const {
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) { return win::paths_equal(f, folder); });
}

// The record sits beside the registry's hive file. With no hive path the result is empty:
// `read_record` then reads an empty record and `write_record` fails with ENOENT.
fs::path record_path() {
  const fs::path hive = win::hive_path();
  return hive.empty() ? fs::path() : hive.parent_path() / "installed.json";
}

// Walks the path one '/' part at a time. An empty part (from a leading, trailing or doubled
// slash), ".", ".." or a NUL refuses it. For example, "lang/../../x" passes "lang" and then fails
// on "..". Paths over 4096 bytes are refused too.
bool valid_record_path(std::string_view path) {
  if (path.empty() || path.size() > 4096) return false;
  for (;;) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string record_text(const InstallRecord& record) {
  json installations = json::array();
  for (const auto& i : record.installations)
    installations.push_back({{"folder", i.folder.string()}, {"finished", i.finished}, {"files", files_json(i.files)}});
  json folders = json::array();
  for (const auto& f : record.folders) folders.push_back(f.string());
  json j = {{std::string(kFormat), 1},
            {"installations", std::move(installations)},
            {"desktop", files_json(record.desktop)},
            {"folders", std::move(folders)}};
  // Indents with one tab per level and replaces bytes that are not valid UTF-8 instead of
  // throwing, so that writing never fails on an odd folder name. The text ends in a newline.
  return j.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

std::optional<InstallRecord> parse_record(std::string_view text) {
  // Parsing without exceptions turns malformed text into a discarded value, which is rejected on
  // the next line.
  json j = json::parse(text, nullptr, false);
  // Exactly four members are allowed (the format key and the three lists), so an extra key such as
  // "more" spoils the record.
  if (j.is_discarded() || !j.is_object() || j.size() != 4) return std::nullopt;
  auto version = j.find(std::string(kFormat));
  auto installations = j.find("installations");
  auto desktop = j.find("desktop");
  auto folders = j.find("folders");
  if (version == j.end() || *version != 1 || installations == j.end() || !installations->is_array() ||
      desktop == j.end() || folders == j.end() || !folders->is_array())
    return std::nullopt;
  InstallRecord record;
  for (const auto& i : *installations) {
    // Each installation must have exactly folder, finished and files. Its files are relative paths
    // with no links.
    if (!i.is_object() || i.size() != 3) return std::nullopt;
    auto folder = i.find("folder");
    auto finished = i.find("finished");
    auto files = i.find("files");
    if (folder == i.end() || !folder->is_string() || !valid_full_path(folder->get<std::string>()) ||
        finished == i.end() || !finished->is_boolean() || files == i.end())
      return std::nullopt;
    auto entries = files_from(*files, false, false);
    if (!entries) return std::nullopt;
    record.installations.push_back({folder->get<std::string>(), finished->get<bool>(), std::move(*entries)});
  }
  // Desktop entries are full paths and may be links. `files_from` also refuses a desktop value
  // that is not an array.
  auto entries = files_from(*desktop, true, true);
  if (!entries) return std::nullopt;
  record.desktop = std::move(*entries);
  for (const auto& f : *folders) {
    if (!f.is_string() || !valid_full_path(f.get<std::string>())) return std::nullopt;
    record.folders.emplace_back(f.get<std::string>());
  }
  return record;
}

// A missing file is an empty record, meaning nothing is installed. EEXIST, EFBIG and EISDIR from
// the read are reported as EBADMSG, the same as text that does not parse, and other errors pass
// through unchanged.
vltx::base::Result<InstallRecord, int> read_record() {
  const fs::path path = record_path();
  if (path.empty()) return InstallRecord{};
  // The lock covers the whole read, so `g_seen` matches the text that was parsed.
  std::lock_guard lock(g_seen_mutex);
  auto text = win::read_state_file(path, kRecordLimit, g_seen);
  if (!text) {
    if (text.error() == ENOENT) return InstallRecord{};
    if (text.error() == EEXIST || text.error() == EFBIG || text.error() == EISDIR) return vltx::base::Err{EBADMSG};
    return vltx::base::Err{text.error()};
  }
  auto record = parse_record(text.value());
  if (!record) return vltx::base::Err{EBADMSG};
  return std::move(*record);
}

vltx::base::Result<void, int> write_record(const InstallRecord& record) {
  const fs::path path = record_path();
  if (path.empty()) return vltx::base::Err{ENOENT};
  std::lock_guard lock(g_seen_mutex);
  // An empty record is stored as no file at all. Removing a file that is already gone counts as
  // success.
  if (record.empty()) {
    if (auto r = win::remove_state_file(path, g_seen); !r && !win::is_not_found(r.error())) return r;
    return {};
  }
  // The private parent folder is made before the write; the tests expect 0700 for it and 0600 for
  // the file.
  if (auto made = win::create_private_folders(path.parent_path()); !made) return made;
  return win::write_state_file(path, record_text(record), g_seen);
}

std::optional<std::vector<RecordedFile>> read_folder_record(const fs::path& folder) {
  // Read with plain `read_file`, not through `g_seen`, because this file is only read here, never
  // replaced.
  auto text = win::read_file(folder / kFolderRecordName, kRecordLimit);
  if (!text) return std::nullopt;
  json j = json::parse(text.value(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto version = j.find(std::string(kFolderFormat));
  auto files = j.find("files");
  if (version == j.end() || *version != 1 || files == j.end()) return std::nullopt;
  // A folder record names only files, so any entry with a target refuses the whole list. Unlike
  // the main record, extra top-level keys are not refused.
  for (const auto& f : *files)
    if (f.is_object() && f.contains("target")) return std::nullopt;
  return files_from(*files, false, false);
}

// An entry counts only when both the path and the whole content match: size and digest for files,
// target for links.
bool recorded(const std::vector<RecordedFile>& files, std::string_view path, const Content& content) {
  return std::any_of(files.begin(), files.end(),
                     [&](const RecordedFile& f) { return f.path == path && f.content == content; });
}

}  // namespace setup::install
