// Looking texts up: plain, with placeholders and counted; the language menu's
// order and the translation template.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "base/utf8.hpp"
#include "files/text.hpp"
#include "lang/language.hpp"
#include "lang/registry.hpp"

namespace veltrix::lang {
namespace {

// The JSON string of a text: quotes, backslashes and control characters
// escaped, everything else (non-ASCII included) as it is.
std::string json_string(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  // Bytes are copied one at a time, so multi-byte UTF-8 sequences pass through untouched; only the
  // quote, the backslash and bytes below 0x20 are rewritten.
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Null means no form, so texts are shown and read back exactly as stored. Both are atomics so
// set_display_form can replace them while other threads are translating.
std::atomic<DisplayForm> g_display_form{nullptr};
std::atomic<DisplayForm> g_plain_form{nullptr};

// Every lookup below ends here: the display form, when one is set, is applied to the finished
// text.
std::string shown(std::string text) {
  DisplayForm form = g_display_form.load(std::memory_order_acquire);
  return form == nullptr ? text : form(text);
}

}  // namespace

void set_display_form(DisplayForm form, DisplayForm plain) {
  // The plain form is stored first. A thread that acquire-loads the new display form and then
  // loads the plain form will see the matching plain form.
  g_plain_form.store(plain, std::memory_order_release);
  g_display_form.store(form, std::memory_order_release);
  prepare_display_texts();
}

// A shown text goes through the plain form; with none set, it comes back unchanged.
std::string plain_text(std::string_view shown) {
  DisplayForm plain = g_plain_form.load(std::memory_order_acquire);
  return plain == nullptr ? std::string(shown) : plain(shown);
}

void prepare_display_texts() {
  DisplayForm form = g_display_form.load(std::memory_order_acquire);
  if (form == nullptr) return;
  // The texts are copied under the shared lock, and the form runs only after the lock is released.
  // A slow form therefore never holds up the unique lock taken by set_language or
  // load_language_tables.
  std::vector<std::string> texts;
  {
    auto& holder = detail::registry_holder();
    std::shared_lock lock(holder.mutex);
    for (const auto& [code, table] : holder.registry.tables) {
      // Every table's native name is collected, since the language menu lists them all. Texts are
      // collected only for the current language and "en", the tables that tr reads from.
      texts.push_back(table.native);
      if (code != holder.registry.current && code != "en") continue;
      for (const auto& entry : table.texts) texts.push_back(entry.second);
    }
  }
  // The results are discarded; the only effect is whatever calling the form does.
  for (const std::string& t : texts) (void)form(t);
}

std::string fill_placeholder(std::string text, std::string_view name, std::string_view value) {
  // For name "n", the text "{n} files, {n} left" with value "3" becomes "3 files, 3 left". An
  // empty name searches for "{}".
  const std::string braced = "{" + std::string(name) + "}";
  std::size_t at = 0;
  while ((at = text.find(braced, at)) != std::string::npos) {
    text.replace(at, braced.size(), value);
    // The search resumes after the inserted value, so a value that itself contains the braced name
    // is never replaced again and cannot loop.
    at += value.size();
  }
  return text;
}

std::string tr(std::string_view key) {
  auto& holder = detail::registry_holder();
  std::shared_lock lock(holder.mutex);
  const LanguageRegistry& r = holder.registry;
  // The current table is tried first, then "en", then the key itself. Empty texts count as
  // missing, because lookup_text skips them.
  if (auto text = lookup_text(r, r.current, key)) return shown(std::move(*text));
  // When the current language is "ru", a missing text falls straight back to the key and never to
  // the English text.
  if (r.current != "ru") {
    if (auto text = lookup_text(r, "en", key)) return shown(std::move(*text));
  }
  return shown(std::string(key));
}

std::string tr_fmt(std::string_view key, Placeholders pairs) {
  // tr has already applied the display form, so the values are inserted after it and never go
  // through it. tr_plural fills its number before the form instead.
  std::string text = tr(key);
  for (const auto& [name, value] : pairs) text = fill_placeholder(std::move(text), name, value);
  return text;
}

std::string tr_fmt(std::string_view key, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text = tr(key);
  for (const auto& [name, value] : pairs) text = fill_placeholder(std::move(text), name, value);
  return text;
}

// For "ru", 21 gives "one" (m10 1, m100 21), 22 gives "few" and 12 gives "many". For "pl", 21
// gives "many", because only n == 1 is "one".
std::string_view plural_category(std::string_view code, std::uint64_t n) {
  const std::uint64_t m10 = n % 10, m100 = n % 100;
  // m100 of 12 to 14 is excluded, so 12 gives "many" while 22 gives "few".
  const bool slavic_few = m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14);
  if (code == "ru" || code == "uk" || code == "be") {
    if (m10 == 1 && m100 != 11) return "one";
    return slavic_few ? "few" : "many";
  }
  if (code == "pl") {
    if (n == 1) return "one";
    return slavic_few ? "few" : "many";
  }
  if (code == "fr" || code == "pt" || code == "hi") return n <= 1 ? "one" : "other";
  for (std::string_view c : {"id", "ja", "ko", "vi", "zh", "th", "ms"}) {
    if (code == c) return "other";
  }
  // For "fil", 14 ends in 4 and gives "other", while 3 gives "one".
  if (code == "fil") return (m10 == 4 || m10 == 6 || m10 == 9) ? "other" : "one";
  // Every other code, "en" included, uses "one" for exactly 1 and "other" for anything else.
  return n == 1 ? "one" : "other";
}

std::string tr_plural(std::string_view key, std::uint64_t n, std::string_view number) {
  std::string chosen;
  {
    auto& holder = detail::registry_holder();
    std::shared_lock lock(holder.mutex);
    const LanguageRegistry& r = holder.registry;
    // Tables are tried in the order current, "en" (skipped when current is "ru"), then "ru". When
    // current is "ru", "ru" is tried twice.
    std::vector<std::string_view> chain{r.current};
    if (r.current != "ru") chain.push_back("en");
    chain.push_back("ru");
    bool found = false;
    for (std::string_view code : chain) {
      const std::string base = std::string(key) + "|";
      // Keys look like "key|one". Each table is asked with its own language's category first, then
      // "other", then "many". An English fallback therefore uses English rules even when the
      // current language is Slavic.
      for (std::string_view cat : {plural_category(code, n), std::string_view("other"), std::string_view("many")}) {
        if (auto text = lookup_text(r, code, base + std::string(cat))) {
          chosen = std::move(*text);
          found = true;
          break;
        }
      }
      if (found) break;
    }
    // With no form found, the bare key is used, and its {n} is still filled.
    if (!found) chosen = std::string(key);
  }
  // Unlike in tr_fmt, the number is inserted before the display form, so it passes through the
  // form.
  return shown(fill_placeholder(std::move(chosen), "n", number));
}

std::string tr_count(std::string_view key, std::uint64_t n) { return tr_plural(key, n, std::to_string(n)); }

std::vector<LanguageItem> language_list() {
  struct Sorted {
    std::string key, code, label;
  };
  std::vector<Sorted> items;
  {
    auto& holder = detail::registry_holder();
    std::shared_lock lock(holder.mutex);
    for (const auto& [code, table] : holder.registry.tables) {
      // The menu sorts by the name from _name, lower-cased, or by the code when there is no name.
      // It shows the native name, or the code when there is no native name.
      items.push_back({table.name.empty() ? code : files::lower_text(table.name), code,
                       table.native.empty() ? code : table.native});
    }
  }
  // Ties on the sort key are broken by code, so two tables with the same name always appear in the
  // same order.
  std::sort(items.begin(), items.end(), [](const Sorted& a, const Sorted& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.code < b.code;
  });
  std::vector<LanguageItem> out;
  for (auto& s : items) out.push_back({std::move(s.code), shown(std::move(s.label))});
  return out;
}

std::string write_translation_template(std::optional<std::string_view> base_code) {
  std::vector<std::pair<std::string, std::string>> members;
  {
    auto& holder = detail::registry_holder();
    std::shared_lock lock(holder.mutex);
    const LanguageRegistry& r = holder.registry;
    std::set<std::string> keys;  // std::string orders byte for byte
    // The template's keys are the union of the "en" and "ru" tables, each listed once in byte
    // order. Texts that exist only in other tables are left out.
    for (std::string_view code : {"en", "ru"}) {
      auto table = r.tables.find(code);
      if (table == r.tables.end()) continue;
      for (const auto& entry : table->second.texts) keys.insert(entry.first);
    }
    for (const std::string& key : keys) {
      std::string value;
      // With no base code, every value is empty. A key missing or empty in the base table also
      // yields "".
      if (base_code) value = lookup_text(r, *base_code, key).value_or("");
      members.emplace_back(key, std::move(value));
    }
  }
  // The metadata members are written empty. parse_language_file refuses an empty _code, so a
  // filled-in template loads only once _code has been given.
  std::string out = "{\n  \"_code\": \"\",\n  \"_name\": \"\",\n  \"_native\": \"\"";
  for (const auto& [key, value] : members) out += ",\n  " + json_string(key) + ": " + json_string(value);
  out += "\n}\n";
  return out;
}

std::u32string language_characters() {
  std::set<char32_t> chars;
  // Each valid decoded character is added once; an invalid sequence is skipped by the length the
  // decoder reports.
  auto add = [&chars](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      vltx::base::Utf8Char ch = vltx::base::decode_utf8(s, i);
      if (ch.valid) chars.insert(ch.value);
      i += ch.length;
    }
  };
  auto& holder = detail::registry_holder();
  std::shared_lock lock(holder.mutex);
  for (const auto& [code, table] : holder.registry.tables) {
    add(table.name);
    add(table.native);
    // The texts of the current language, and those of the tables a missing
    // text falls back to; other languages' texts are never on screen.
    if (code != holder.registry.current && code != "en" && code != "ru") continue;
    for (const auto& [key, value] : table.texts) {
      add(key);
      add(value);
    }
  }
  // std::set yields the characters in code-point order, with no repeats.
  return std::u32string(chars.begin(), chars.end());
}

}  // namespace veltrix::lang
