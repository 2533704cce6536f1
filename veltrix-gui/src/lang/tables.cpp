// Language tables: reading language files, merging them, the process-wide
// registry and its current language.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "files/own_file.hpp"
#include "files/text.hpp"
#include "lang/language.hpp"
#include "platform/whole_file.hpp"
#include "desktop/desktop.hpp"
#include "lang/registry.hpp"

namespace veltrix::lang {
namespace {

// Any number of leading byte-order marks is stripped before parsing.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Far above any real table (the largest built-in one is some 60 KB).
constexpr std::size_t kLanguageFileLimit = 16 << 20;

// Codes are checked after lower_text, so only these characters are allowed: a to z, 0 to 9, '-'
// and '_'.
bool is_code_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The *.json files of one folder (exact, case-sensitive extension), in path
// order; an unreadable folder gives none.
std::vector<fs::path> list_language_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // An error part way through ends the listing but keeps the paths already found.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() == ".json") out.push_back(p);
  }
  // Sorting fixes the merge order: within one folder, a later file with the same _code overrides
  // an earlier one.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

namespace detail {

// The function-local static is initialised once, even when the first calls come from several
// threads. Current starts as "ru", which load_builtin_languages guarantees to exist.
RegistryHolder& registry_holder() {
  // Never destroyed: a job thread may still translate while the process ends.
  static RegistryHolder* holder = [] {
    auto* h = new RegistryHolder;
    h->registry = load_builtin_languages();
    h->registry.current = "ru";
    return h;
  }();
  return *holder;
}

}  // namespace detail

vltx::base::Result<LanguageTable, std::string> parse_language_file(std::string_view bytes) {
  while (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  // A language file is one flat object: nesting far deeper than that is
  // refused before the reader, which would go as deep, sees it.
  if (!files::json_nesting_within(bytes)) return vltx::base::Err{std::string("JSON nested too deeply")};
  nlohmann::json doc;
  try {
    // Parse errors come back as the library's message rather than propagating as an exception.
    doc = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    return vltx::base::Err{std::string(e.what())};
  }
  if (!doc.is_object()) return vltx::base::Err{std::string("not a JSON object")};
  auto code_it = doc.find("_code");
  std::string code;
  if (code_it != doc.end() && code_it->is_string()) code = files::lower_text(code_it->get<std::string>());
  if (code.empty() || !std::all_of(code.begin(), code.end(), is_code_char)) {
    return vltx::base::Err{std::string("missing or invalid \"_code\"")};
  }
  LanguageTable table;
  table.code = std::move(code);
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    // Members starting with "_" are metadata and are skipped as texts. Non-string values are
    // ignored without failing the file.
    if (it.key().starts_with("_") || !it->is_string()) continue;
    table.texts[it.key()] = it->get<std::string>();
  }
  auto text_member = [&doc](const char* name) {
    auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  table.name = text_member("_name");
  table.native = text_member("_native");
  return table;
}

// A new code is inserted whole. An existing one is merged: non-empty name, native name and texts
// replace the old ones, and empty ones leave them alone. A later file therefore cannot blank out a
// text.
void add_language_table(LanguageRegistry& registry, LanguageTable table) {
  auto it = registry.tables.find(table.code);
  if (it == registry.tables.end()) {
    // The key is copied first, so the map key does not depend on table.code once table has been
    // moved.
    std::string code = table.code;
    registry.tables.emplace(std::move(code), std::move(table));
    return;
  }
  LanguageTable& old = it->second;
  if (!table.name.empty()) old.name = std::move(table.name);
  if (!table.native.empty()) old.native = std::move(table.native);
  for (auto& [key, value] : table.texts) {
    if (!value.empty()) old.texts[key] = std::move(value);
  }
}

std::optional<std::string> lookup_text(const LanguageRegistry& registry, std::string_view code,
                                       std::string_view key) {
  auto table = registry.tables.find(code);
  if (table == registry.tables.end()) return std::nullopt;
  auto text = table->second.texts.find(key);
  // An empty text is stored but reported as absent, which lets the caller fall back to another
  // table.
  if (text == table->second.texts.end() || text->second.empty()) return std::nullopt;
  return text->second;
}

LanguageRegistry load_builtin_languages() {
  LanguageRegistry registry;
  for (const BuiltinLanguageFile& file : builtin_language_files()) {
    auto table = parse_language_file(file.bytes);
    // A built-in file that fails to parse is skipped without a report.
    if (table.ok()) add_language_table(registry, std::move(table).value());
  }
  // untranslated: the language's own name
  if (!registry.tables.count("ru")) add_language_table(registry, LanguageTable{"ru", "Russian", "Русский", {}});
  return registry;
}

std::optional<fs::path> user_lang_dir() {
  vltx::base::Result<fs::path> own = desktop::app_data_dir();
  if (!own.ok()) return std::nullopt;
  return *own / "lang";
}

std::vector<fs::path> language_folders() {
  std::vector<fs::path> folders;
  // Files from the program folder are merged before those from the user folder. Precedence is
  // therefore built-in, then program folder, then user folder.
  if (auto dir = desktop::program_dir()) folders.push_back(*dir / "lang");
  if (auto dir = user_lang_dir()) folders.push_back(*dir);
  return folders;
}

std::vector<std::string> load_language_tables() { return load_language_tables(language_folders()); }

std::vector<std::string> load_language_tables(const std::vector<fs::path>& folders) {
  // Everything is read before the lock: readers wait only for the swap.
  std::vector<std::string> failures;
  // The fresh registry starts again from the built-ins, so tables removed from the folders
  // disappear after a reload.
  LanguageRegistry fresh = load_builtin_languages();
  for (const fs::path& folder : folders) {
    for (const fs::path& path : list_language_files(folder)) {
      // Files whose names start with "_" are skipped.
      if (vltx::base::to_utf8_lossy(path.filename().string()).starts_with("_")) continue;
      // Never blocks: a FIFO or device named *.json is refused, not waited on.
      auto bytes = vltx::platform::read_whole_file(path, kLanguageFileLimit);
      if (!bytes.ok()) {
        // Each failure is reported as "path: reason" and the loading continues.
        failures.push_back(path.string() + ": " + failure_words(bytes.error()));
        continue;
      }
      auto table = parse_language_file(bytes.value());
      if (!table.ok()) {
        failures.push_back(path.string() + ": " + table.error());
        continue;
      }
      add_language_table(fresh, std::move(table).value());
    }
  }
  auto& holder = detail::registry_holder();
  std::unique_lock lock(holder.mutex);
  // The current language is kept if the new tables still have it. Otherwise it becomes "en".
  fresh.current = fresh.tables.count(holder.registry.current) ? holder.registry.current : std::string("en");
  holder.registry = std::move(fresh);
  return failures;
}

bool set_language(std::string_view code) {
  auto& holder = detail::registry_holder();
  std::unique_lock lock(holder.mutex);
  if (!holder.registry.tables.count(code)) return false;
  holder.registry.current = std::string(code);
  // The lock must be released first: prepare_display_texts takes a shared lock on the same
  // non-recursive mutex and would deadlock.
  lock.unlock();
  prepare_display_texts();
  return true;
}

bool has_language(std::string_view code) {
  auto& holder = detail::registry_holder();
  std::shared_lock lock(holder.mutex);
  return holder.registry.tables.count(code) != 0;
}

std::string active_language() {
  auto& holder = detail::registry_holder();
  std::shared_lock lock(holder.mutex);
  return holder.registry.current;
}

std::string preferred_ui_language() { return preferred_ui_language(desktop::preferred_ui_languages()); }

std::string preferred_ui_language(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    // Only the part before the first '-' or '_' is kept, so "pt-BR" is tried as "pt" and "tl" as
    // "fil". The first tag with a table wins, and "en" is the fallback.
    std::string code = files::lower_text(tag.substr(0, tag.find_first_of("-_")));
    if (code == "tl") code = "fil";
    if (has_language(code)) return code;
  }
  return "en";
}

}  // namespace veltrix::lang
