// Looking texts up: plain, with placeholders and counted; the language menu's
// order and the translation template.
#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "base/utf8.hpp"
#include "lang/language.hpp"
#include "lang/registry.hpp"

namespace veltrix {
namespace {

// The JSON string of a text: quotes, backslashes and control characters
// escaped, everything else (non-ASCII included) as it is.
std::string json_string(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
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

char32_t lower_char(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return (c % 2 == 0) ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {
    if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x1E00 && c <= 0x1EFF && !(c >= 0x1E96 && c <= 0x1E9F)) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x212A) return U'k';
  if (c == 0x212B) return 0xE5;
  return c;
}

}  // namespace

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    vltx::Utf8Char ch = vltx::decode_utf8(text, i);
    if (!ch.valid) {
      out.append(text.substr(i, ch.length));
    } else if (ch.value == 0x130) {  // İ lower-cases to i and a combining dot
      out += "i\xCC\x87";
    } else {
      vltx::append_utf8(out, lower_char(ch.value));
    }
    i += ch.length;
  }
  return out;
}

std::string fill_placeholder(std::string text, std::string_view name, std::string_view value) {
  const std::string braced = "{" + std::string(name) + "}";
  std::size_t at = 0;
  while ((at = text.find(braced, at)) != std::string::npos) {
    text.replace(at, braced.size(), value);
    at += value.size();
  }
  return text;
}

std::string tr(std::string_view key) {
  auto& holder = detail::registry_holder();
  std::shared_lock lock(holder.mutex);
  const LanguageRegistry& r = holder.registry;
  if (auto text = lookup_text(r, r.current, key)) return *text;
  if (r.current != "ru") {
    if (auto text = lookup_text(r, "en", key)) return *text;
  }
  return std::string(key);
}

std::string tr_fmt(std::string_view key, Placeholders pairs) {
  std::string text = tr(key);
  for (const auto& [name, value] : pairs) text = fill_placeholder(std::move(text), name, value);
  return text;
}

std::string tr_fmt(std::string_view key, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text = tr(key);
  for (const auto& [name, value] : pairs) text = fill_placeholder(std::move(text), name, value);
  return text;
}

std::string_view plural_category(std::string_view code, std::uint64_t n) {
  const std::uint64_t m10 = n % 10, m100 = n % 100;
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
  if (code == "fil") return (m10 == 4 || m10 == 6 || m10 == 9) ? "other" : "one";
  return n == 1 ? "one" : "other";
}

std::string tr_plural(std::string_view key, std::uint64_t n, std::string_view number) {
  std::string chosen;
  {
    auto& holder = detail::registry_holder();
    std::shared_lock lock(holder.mutex);
    const LanguageRegistry& r = holder.registry;
    std::vector<std::string_view> chain{r.current};
    if (r.current != "ru") chain.push_back("en");
    chain.push_back("ru");
    bool found = false;
    for (std::string_view code : chain) {
      const std::string base = std::string(key) + "|";
      for (std::string_view cat : {plural_category(code, n), std::string_view("other"), std::string_view("many")}) {
        if (auto text = lookup_text(r, code, base + std::string(cat))) {
          chosen = std::move(*text);
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) chosen = std::string(key);
  }
  return fill_placeholder(std::move(chosen), "n", number);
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
      items.push_back({table.name.empty() ? code : lower_text(table.name), code,
                       table.native.empty() ? code : table.native});
    }
  }
  std::sort(items.begin(), items.end(), [](const Sorted& a, const Sorted& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.code < b.code;
  });
  std::vector<LanguageItem> out;
  for (auto& s : items) out.push_back({std::move(s.code), std::move(s.label)});
  return out;
}

std::string write_translation_template(std::optional<std::string_view> base_code) {
  std::vector<std::pair<std::string, std::string>> members;
  {
    auto& holder = detail::registry_holder();
    std::shared_lock lock(holder.mutex);
    const LanguageRegistry& r = holder.registry;
    std::set<std::string> keys;  // std::string orders byte for byte
    for (std::string_view code : {"en", "ru"}) {
      auto table = r.tables.find(code);
      if (table == r.tables.end()) continue;
      for (const auto& entry : table->second.texts) keys.insert(entry.first);
    }
    for (const std::string& key : keys) {
      std::string value;
      if (base_code) value = lookup_text(r, *base_code, key).value_or("");
      members.emplace_back(key, std::move(value));
    }
  }
  std::string out = "{\n  \"_code\": \"\",\n  \"_name\": \"\",\n  \"_native\": \"\"";
  for (const auto& [key, value] : members) out += ",\n  " + json_string(key) + ": " + json_string(value);
  out += "\n}\n";
  return out;
}

std::u32string language_characters() {
  std::set<char32_t> chars;
  auto add = [&chars](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      vltx::Utf8Char ch = vltx::decode_utf8(s, i);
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
  return std::u32string(chars.begin(), chars.end());
}

}  // namespace veltrix
