// The GUI's languages: one table per language, keyed by the Russian source
// texts that the code writes, and the lookup of a text in the current one.
//
// Contract:
// - One process-wide registry (all tables and the current code) behind a
//   reader-writer lock. It is made on first use from the 16 built-in files
//   (current "ru") and never destroyed, so job threads may translate until
//   the process ends. Every lookup copies its result out; the UI thread alone
//   reloads the tables or changes the current language.
// - Language files are JSON objects: "_code" (required), "_name", "_native",
//   and texts under their source keys; a counted phrase is stored under the
//   key followed by "|one", "|few", "|many" or "|other". An empty text counts
//   as no translation everywhere.
// - Tables merge in this order: the built-in files, the `lang` folder beside
//   the program, the user's `lang` folder; a later file wins for every key it
//   translates with a non-empty text.
// - Nothing here formats with printf: translations are data, never formats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace veltrix::lang {

namespace fs = std::filesystem;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct LanguageTable {
  std::string code;    // lower case ASCII letters, digits, "-" and "_"
  std::string name;    // English name; may be empty
  std::string native;  // the name in the language itself; may be empty
  TextMap texts;       // source text (or "text|category") -> translation
};

struct LanguageRegistry {
  std::string current;
  std::map<std::string, LanguageTable, std::less<>> tables;  // by code
};

// One language file compiled into the program, byte for byte as in lang/.
struct BuiltinLanguageFile {
  std::string_view name;   // "de.json"
  std::string_view bytes;
};
// The 16 built-in files in the order of their names.
std::span<const BuiltinLanguageFile> builtin_language_files();

// ---- Tables -------------------------------------------------------------------

// Reads one language file. Errors: the JSON reader's message (with line and
// column), "not a JSON object", "missing or invalid \"_code\"".
vltx::base::Result<LanguageTable, std::string> parse_language_file(std::string_view bytes);

// Inserts a new code unchanged; merges into a known code (non-empty name,
// native and texts replace, empty ones never erase).
void add_language_table(LanguageRegistry& registry, LanguageTable table);

// The non-empty text of `key` in the table `code`, if any.
std::optional<std::string> lookup_text(const LanguageRegistry& registry, std::string_view code,
                                       std::string_view key);

// A registry of the built-in files (a broken one skipped) with an empty
// "ru" table added when none came; `current` left empty.
LanguageRegistry load_builtin_languages();

// The folders whose *.json files are read after the built-in ones: `lang`
// beside the program (when its folder is known), then user_lang_dir().
std::vector<fs::path> language_folders();

// Rebuilds the registry from the built-in files and `folders` (by default
// language_folders()) and swaps it in. The current code stays when the new
// tables hold it, else it becomes "en". Returns one line per file that could
// not be read or parsed: its path, ": " and the reason.
std::vector<std::string> load_language_tables();
std::vector<std::string> load_language_tables(const std::vector<fs::path>& folders);

// Makes `code` current when a table has exactly that code.
bool set_language(std::string_view code);
bool has_language(std::string_view code);
std::string active_language();

// The first of the user's preferred UI languages that has a table ("tl" read
// as "fil"), else "en". The overload takes the tags instead of asking the
// desktop room.
std::string preferred_ui_language();
std::string preferred_ui_language(const std::vector<std::string>& tags);

// app_data_dir()/lang; computed, never created. None when the window has no
// folder of its own (see desktop::app_data_dir).
std::optional<fs::path> user_lang_dir();

// ---- Lookup -------------------------------------------------------------------

// The form in which texts are shown, applied to every text that tr, tr_fmt
// (before the placeholders are filled), tr_plural, tr_count and
// language_list return: the GUI shapes Devanagari for its fonts there. When
// it is set, and whenever the language changes, every text of the current
// language (and of English, its fallback) is passed through it once, so the
// fonts can hold the result before the first frame. None by default;
// thread-safe.
// `plain` takes a text in the display form back to the text it was made
// from (the translation's own characters, the values filled in as they
// were): for text that leaves the window.
using DisplayForm = std::string (*)(std::string_view);
void set_display_form(DisplayForm form, DisplayForm plain = nullptr);
// A text as the lookups give it (tr, tr_fmt, …), back in the translation's
// own characters: what a file the user keeps, another program's window
// (zenity's titles) or a report gets. Unchanged without a display form.
std::string plain_text(std::string_view shown);
// Passes the current language's texts through the form now (see above).
void prepare_display_texts();

// The text in the current language, else in English (unless Russian is
// current), else the key itself.
std::string tr(std::string_view key);

using Placeholders = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// tr(key) with each "{name}" replaced by its value, pair by pair in order.
std::string tr_fmt(std::string_view key, Placeholders pairs);
std::string tr_fmt(std::string_view key, const std::vector<std::pair<std::string, std::string>>& pairs);

// "one", "few", "many" or "other" for `n` by the rules of `code`.
std::string_view plural_category(std::string_view code, std::uint64_t n);
// The form of a counted phrase for `n`, looked up along current, "en" (unless
// Russian is current), "ru", with every "{n}" replaced by `number`.
std::string tr_plural(std::string_view key, std::uint64_t n, std::string_view number);
// tr_plural with `n` in plain decimal digits.
std::string tr_count(std::string_view key, std::uint64_t n);

// Replaces every "{name}" in `text`, left to right, without rescanning what
// was put in. Exposed for the callers that build texts not keyed here.
std::string fill_placeholder(std::string text, std::string_view name, std::string_view value);

// The system's text for an errno in the current language: ENOSPC, EACCES,
// ENOENT, EROFS, EEXIST, ENOTDIR, EIO and EFBIG are translated, others come
// as the system words them.
std::string system_error_words(int err);
// `text` whose end, the system's own words for `err` (a failure of the
// core ends so), is put in the current language; any other text, or err 0,
// as it is.
std::string system_words_in(std::string text, int err);
// failure.full() with a system error's text, at the end of the chain, in
// the current language; so is the core's "не обычный файл" (a folder, FIFO
// or device where a file was to be read).
std::string failure_words(const vltx::base::Failure& failure);

// ---- Menu and template -------------------------------------------------------

struct LanguageItem {
  std::string code;
  std::string label;  // the native name, or the code when it has none
};
// Every table, sorted by its lower-cased English name (its code when it has
// none), then by code.
std::vector<LanguageItem> language_list();

// A translation template: the three empty meta members, then every key of
// the "en" and "ru" tables in byte order with the text of `base_code` (empty
// without one). Ends with a line feed.
std::string write_translation_template(std::optional<std::string_view> base_code);

// Every character that the current language can show (its texts, the
// English and Russian texts it falls back to, and every table's names for the
// language menu), sorted and without repeats: what the font atlas must hold.
// It changes with the current language.
std::u32string language_characters();

}  // namespace veltrix::lang
