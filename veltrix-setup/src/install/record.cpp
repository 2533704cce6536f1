// The install record: what an install put into its folder.
#include "install/record.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "win/win.hpp"

namespace setup::install {
namespace {

using nlohmann::json;

constexpr std::string_view kFormat = "veltrix-installed-files";
// A record is a few kilobytes; anything much larger is not one.
constexpr std::size_t kRecordLimit = 1 << 20;

bool valid_digest(std::string_view hex) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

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
  json files = json::array();
  for (const auto& f : record) files.push_back({{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}});
  json j = {{std::string(kFormat), 1}, {"files", std::move(files)}};
  return j.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

std::optional<InstallRecord> parse_record(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto version = j.find(std::string(kFormat));
  auto files = j.find("files");
  if (version == j.end() || *version != 1 || files == j.end() || !files->is_array()) return std::nullopt;
  InstallRecord record;
  for (const auto& f : *files) {
    if (!f.is_object()) return std::nullopt;
    auto path = f.find("path");
    auto size = f.find("size");
    auto sha = f.find("sha256");
    if (path == f.end() || !path->is_string() || size == f.end() || !size->is_number_unsigned() || sha == f.end() ||
        !sha->is_string())
      return std::nullopt;
    RecordedFile entry{path->get<std::string>(), size->get<std::uint64_t>(), sha->get<std::string>()};
    // A path that could leave the folder makes the whole record suspect.
    if (!valid_record_path(entry.path) || !valid_digest(entry.sha256)) return std::nullopt;
    record.push_back(std::move(entry));
  }
  return record;
}

vltx::base::Result<std::optional<InstallRecord>, int> read_install_record(const fs::path& folder) {
  auto text = win::read_file(folder / kRecordName, kRecordLimit);
  if (!text) {
    if (text.error() == ENOENT) return std::optional<InstallRecord>{};
    if (text.error() == EEXIST || text.error() == EFBIG || text.error() == EISDIR) return vltx::base::Err{EBADMSG};
    return vltx::base::Err{text.error()};
  }
  auto record = parse_record(text.value());
  if (!record) return vltx::base::Err{EBADMSG};
  return std::optional<InstallRecord>{std::move(*record)};
}

bool recorded_content(const InstallRecord& record, std::string_view path, std::uint64_t size,
                      std::string_view sha256) {
  for (const auto& f : record)
    if (f.path == path && f.size == size && f.sha256 == sha256) return true;
  return false;
}

}  // namespace setup::install
