/*
 * Each test starts from the built-in tables plus two folders under a sandbox root, standing for
 * the program's and the user's lang folders. It writes JSON files there, reloads, and checks
 * lookups through the public functions. Passing those folders to load_language_tables keeps the
 * real language_folders() out of every test. Because the registry is process-wide, the destructor
 * reloads from the built-in files alone and makes Russian current again, so no file or language
 * from one test reaches the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lang/language.hpp"
#include "testing/env.hpp"

namespace veltrix::lang {
namespace {

using testing::slurp;
using testing::spit;

// Counted-phrase keys; the tests append "|" and a category to reach each stored form.
const std::vector<std::string> kPhrases{"{n} байт", "{n} объект", "{n} папка", "{n} файле",
                                        "день",     "минута",     "секунда",   "час"};

// Each test starts from the built-in tables only, with a given language current.
class Languages : public ::testing::Test {
 protected:
  // The folders are paths only; the constructor reloads before any file is written there.
  Languages() : env_("veltrix-lang"), program_(env_.root() / "program" / "lang"), user_(env_.root() / "user" / "lang") {
    reload();
    EXPECT_TRUE(set_language("ru"));
  }
  ~Languages() override {
    (void)load_language_tables(std::vector<fs::path>{});
    (void)set_language("ru");
  }
  std::vector<std::string> reload() { return load_language_tables({program_, user_}); }

  testing::EnvSandbox env_;
  fs::path program_, user_;
};

TEST_F(Languages, BuiltinFilesAreTheLangFolderByteForByte) {
  const std::vector<std::string> names{"de.json", "en.json", "es.json", "fi.json", "fil.json", "fr.json",
                                       "hi.json", "id.json", "ja.json", "ko.json", "pl.json",  "pt.json",
                                       "ru.json", "tr.json", "vi.json", "zh.json"};
  auto files = builtin_language_files();
  ASSERT_EQ(files.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(files[i].name, names[i]);
    // Each embedded file must equal the one in the source lang folder, and its code must match its
    // file name.
    EXPECT_EQ(files[i].bytes, slurp(fs::path(VELTRIX_LANG_DIR) / names[i])) << names[i];
    auto table = parse_language_file(files[i].bytes);
    ASSERT_TRUE(table.ok()) << names[i] << ": " << table.error();
    EXPECT_EQ(table->code + ".json", names[i]);
    EXPECT_FALSE(table->name.empty());
    EXPECT_FALSE(table->native.empty());
  }
}

TEST_F(Languages, EnglishAndRussianCarryEveryCountedPhrase) {
  // Indices 1 and 12 are en.json and ru.json in the name order checked above.
  auto en = parse_language_file(builtin_language_files()[1].bytes);
  auto ru = parse_language_file(builtin_language_files()[12].bytes);
  ASSERT_TRUE(en.ok() && ru.ok());
  for (const std::string& phrase : kPhrases) {
    // operator[] inserts an empty text for a missing key, so a missing form and an empty one both
    // fail.
    for (const char* cat : {"one", "other"}) EXPECT_FALSE(en->texts[phrase + "|" + cat].empty()) << phrase << cat;
    for (const char* cat : {"one", "few", "many", "other"}) {
      EXPECT_FALSE(ru->texts[phrase + "|" + cat].empty()) << phrase << cat;
    }
  }
  // Russian plain texts are their own keys: the Russian file holds plurals only.
  for (const auto& [key, value] : ru->texts) EXPECT_NE(key.find('|'), std::string::npos) << key;
  // English keeps every placeholder of its source text.
  for (const auto& [key, value] : en->texts) {
    // Each placeholder must appear in both the key and the translation or in neither, so no
    // English text loses a value to fill or invents one.
    for (const char* p : {"{n}", "{path}", "{err}", "{time}", "{round}", "{files}", "{items}", "{size}"}) {
      EXPECT_EQ(key.find(p) != std::string::npos, value.find(p) != std::string::npos) << key << " / " << p;
    }
  }
}

TEST_F(Languages, ParsingLanguageFiles) {
  struct Case {
    std::string bytes;
    std::string code;   // empty: fails
    std::string error;  // part of the error
  };
  // Codes are lower-cased and limited to ASCII letters, digits, - and _. Sixty-three nested arrays
  // still parse, while 100000 are refused for depth; a failing case names part of the expected
  // error.
  const std::vector<Case> cases{
      {R"({"_code":"DE","_name":"German","a":"b"})", "de", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"_code\":\"x\"}", "x", ""},
      {R"({"_code":"pt_BR"})", "pt_br", ""},
      {"{\"_code\":\"\xE2\x84\xAA\x6F\"}", "ko", ""},  // KELVIN SIGN lower-cases to k
      {R"({"_code":"a b"})", "", "missing or invalid \"_code\""},
      {R"({"_code":""})", "", "missing or invalid \"_code\""},
      {R"({"_code":5})", "", "missing or invalid \"_code\""},
      {R"({"_code":"ü"})", "", "missing or invalid \"_code\""},
      {R"({"_name":"x"})", "", "missing or invalid \"_code\""},
      {R"(["_code","de"])", "", "not a JSON object"},
      {"{\"_code\":\"de\",\n\"a\": }", "", "line 2, column"},
      // Nested deeper than any language file is: refused before it is parsed.
      {"{\"_code\":\"de\",\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "", "JSON nested too deeply"},
      {"{\"_code\":\"de\",\"a\":" + std::string(63, '[') + std::string(63, ']') + "}", "de", ""},
  };
  for (const Case& c : cases) {
    auto t = parse_language_file(c.bytes);
    if (c.code.empty()) {
      ASSERT_FALSE(t.ok()) << c.bytes;
      EXPECT_NE(t.error().find(c.error), std::string::npos) << t.error();
    } else {
      ASSERT_TRUE(t.ok()) << c.bytes << ": " << t.error();
      EXPECT_EQ(t->code, c.code);
    }
  }
  // Only string members become texts: _name 7 leaves the name empty, _other and the number n are
  // dropped, and the empty e stays as a text that translates nothing.
  auto t = parse_language_file(R"({"_code":"x","_name":7,"_other":"y","n":3,"e":"","k":"v"})");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->name, "");
  EXPECT_EQ(t->texts.size(), 2u);
  EXPECT_EQ(t->texts["e"], "");
  EXPECT_EQ(t->texts["k"], "v");
}

// The program folder is read first, then the user folder, with a.json before b.json, so b's k wins
// while a's j stays.
TEST_F(Languages, FoldersMergeInOrderAndReportBrokenFiles) {
  spit(program_ / "en.json", R"({"_code":"en","Ошибка":"Program error","Готово":"Program done"})");
  spit(user_ / "en.json", R"({"_code":"en","Ошибка":"User error"})");
  spit(user_ / "German.json", R"({"_code":"DE","_name":"","Ошибка":"Fehler!","Готово":""})");
  spit(user_ / "a.json", R"({"_code":"xx","k":"from a","j":"a"})");
  spit(user_ / "b.json", R"({"_code":"xx","k":"from b"})");
  spit(user_ / "pt.json", "\xEF\xBB\xBF{\"_code\":\"pt_BR\",\"_native\":\"Português (Brasil)\"}");
  spit(user_ / "array.json", R"([1,2])");
  spit(user_ / "nocode.json", R"({"_name":"x"})");
  spit(user_ / "syntax.json", "{\"_code\":");
  // These four names are skipped unread, so their broken content adds no failure line.
  for (const char* ignored : {"_template.json", "notes.txt", "X.JSON", ".json"}) spit(user_ / ignored, "broken");

  std::vector<std::string> failures = reload();
  ASSERT_EQ(failures.size(), 3u);
  // Failures come in file name order, each as the path, ": " and the reason.
  EXPECT_EQ(failures[0], (user_ / "array.json").string() + ": not a JSON object");
  EXPECT_EQ(failures[1], (user_ / "nocode.json").string() + ": missing or invalid \"_code\"");
  EXPECT_TRUE(failures[2].starts_with((user_ / "syntax.json").string() + ": ")) << failures[2];
  EXPECT_NE(failures[2].find("line 1"), std::string::npos) << failures[2];

  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(tr("Ошибка"), "User error");
  // The user file doesn't translate Готово, so the program folder's text stays; Отмена comes from
  // the built-in English table.
  EXPECT_EQ(tr("Готово"), "Program done");
  EXPECT_EQ(tr("Отмена"), "Cancel");
  ASSERT_TRUE(set_language("de"));
  EXPECT_EQ(tr("Ошибка"), "Fehler!");
  // The empty German text changed nothing: the built-in one (or English) stays.
  EXPECT_EQ(tr("Готово"), lookup_text(load_builtin_languages(), "de", "Готово").value_or("Program done"));
  ASSERT_TRUE(set_language("xx"));
  EXPECT_EQ(tr("k"), "from b");
  EXPECT_EQ(tr("j"), "a");
  EXPECT_TRUE(has_language("pt_br"));
  // Lookup by code is exact and only parsing lower-cases, so DE fails and xx stays current.
  EXPECT_FALSE(set_language("DE"));
  EXPECT_EQ(active_language(), "xx");

  auto list = language_list();
  auto label_of = [&list](const std::string& code) {
    for (const auto& item : list) {
      if (item.code == code) return item.label;
    }
    return std::string("?");
  };
  EXPECT_EQ(label_of("de"), "Deutsch");  // an empty "_name" kept the old one, "_native" too
  // A table with no names is labelled by its code.
  EXPECT_EQ(label_of("xx"), "xx");
  EXPECT_EQ(label_of("pt_br"), "Português (Brasil)");

  // The current user language survives a reload while its file is there...
  EXPECT_TRUE(reload().size() == 3u);
  EXPECT_EQ(active_language(), "xx");
  // ...and falls back to English once it is gone.
  fs::remove(user_ / "a.json");
  fs::remove(user_ / "b.json");
  (void)reload();
  EXPECT_EQ(active_language(), "en");
}

// A folder named like a language file can't be read as one; only the path prefix is checked, since
// the reason comes from the system.
TEST_F(Languages, UnreadableFileIsReportedWithTheSystemsReason) {
  fs::create_directories(user_ / "dir.json");
  auto failures = reload();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with((user_ / "dir.json").string() + ": ")) << failures[0];
}

TEST_F(Languages, PreferredUiLanguage) {
  struct Case {
    std::vector<std::string> tags;
    std::string expected;
  };
  // Tags match by their language part, case-insensitively, with - or _ as the separator. tl
  // becomes fil, tags with no table are passed over, and when none is left the result is en.
  const std::vector<Case> cases{
      {{"tl-PH", "en-US"}, "fil"}, {{"xx-YY"}, "en"}, {{"ZH-Hant"}, "zh"}, {{"pt_BR", "de"}, "pt"},
      {{"ru_RU"}, "ru"},           {{}, "en"},        {{"fi"}, "fi"},
  };
  for (const Case& c : cases) EXPECT_EQ(preferred_ui_language(c.tags), c.expected) << c.expected;
  // The no-argument overload, given LANGUAGE "xx:ja_JP", skips xx and yields ja.
  env_.set("LANGUAGE", "xx:ja_JP");
  EXPECT_EQ(preferred_ui_language(), "ja");
}

TEST_F(Languages, TrFallsBackToEnglishThenTheKey) {
  spit(user_ / "xx.json", R"({"_code":"xx","Готово":"Fertig","Ошибка":""})");
  (void)reload();
  EXPECT_EQ(tr("Готово"), "Готово");  // Russian current: the key, although English has it
  ASSERT_TRUE(set_language("xx"));
  EXPECT_EQ(tr("Готово"), "Fertig");
  EXPECT_EQ(tr("Ошибка"), "Error");  // an empty text is no translation
  // A key that no table has comes back unchanged.
  EXPECT_EQ(tr("Нет такого ключа"), "Нет такого ключа");
  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(tr("Архив создан: {path}"), "Archive created: {path}");
}

TEST_F(Languages, TrFmtFillsNamedPlaceholders) {
  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(tr_fmt("Языки перезагружены: {n}", {{"n", "17"}}), "Languages reloaded: 17");
  // An empty list leaves {n} as it is.
  EXPECT_EQ(tr_fmt("Языки перезагружены: {n}", {}), "Languages reloaded: {n}");
  ASSERT_TRUE(set_language("ru"));
  struct Case {
    std::string key;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string expected;
  };
  // Values go in as plain text: the % signs never reach printf, and {{n}} keeps its outer braces.
  const std::vector<Case> cases{
      {"{a}{a}{b}", {{"a", "1"}, {"b", "2"}}, "112"},
      {"{a}", {{"a", "1"}, {"a", "2"}}, "1"},                  // the second pair finds nothing
      {"{a} {b}", {{"a", "{b}"}, {"b", "x"}}, "x x"},          // a later pair fills an earlier value
      {"{a}", {{"a", "{a}{a}"}}, "{a}{a}"},                    // no rescanning of what was put in
      {"{path} %s %n", {{"path", "C:\\%s%n"}}, "C:\\%s%n %s %n"},
      {"{{n}}", {{"n", "5"}}, "{5}"},
  };
  for (const Case& c : cases) EXPECT_EQ(tr_fmt(c.key, c.pairs), c.expected) << c.key;
}

TEST_F(Languages, PluralCategoriesPerLanguage) {
  struct Case {
    std::string code;
    std::vector<std::uint64_t> numbers;
    std::string category;
  };
  // Russian, Ukrainian and Belarusian go by the last digits, with 11-14 as many. Polish gives one
  // to 1 alone. French, Portuguese and Hindi put 0 in one. Japanese and Chinese have only other.
  // Filipino is other when the last digit is 4, 6 or 9. The unknown xx gives one for 1.
  const std::vector<Case> cases{
      {"ru", {1, 21, 101, 1001}, "one"},
      {"ru", {2, 3, 4, 22, 104}, "few"},
      {"ru", {0, 5, 11, 12, 14, 111, 112}, "many"},
      {"uk", {21}, "one"},
      {"be", {12}, "many"},
      {"pl", {1}, "one"},
      {"pl", {21, 0, 5, 12}, "many"},
      {"pl", {22, 2}, "few"},
      {"fr", {0, 1}, "one"},
      {"pt", {0, 1}, "one"},
      {"hi", {0, 1}, "one"},
      {"fr", {2, 100}, "other"},
      {"ja", {0, 1, 2, 21}, "other"},
      {"zh", {1}, "other"},
      {"fil", {1, 2, 3, 5, 7, 8, 10, 11}, "one"},
      {"fil", {4, 6, 9, 14, 19}, "other"},
      {"fi", {1}, "one"},
      {"fi", {0, 4, 6}, "other"},
      {"en", {1}, "one"},
      {"en", {0, 2, 21}, "other"},
      {"xx", {1}, "one"},
  };
  for (const Case& c : cases) {
    for (std::uint64_t n : c.numbers) EXPECT_EQ(plural_category(c.code, n), c.category) << c.code << " " << n;
  }
}

TEST_F(Languages, CountedPhrasesFollowTheChain) {
  // Languages whose forms say which category was taken.
  for (const char* code : {"pl", "fr", "ja", "fil"}) {
    spit(user_ / (std::string(code) + ".json"),
         std::string(R"({"_code":")") + code +
             R"(","{n} объект|one":"one {n}","{n} объект|few":"few {n}","{n} объект|many":"many {n}","{n} объект|other":"other {n}"})");
  }
  // mm has only the many form, and the cases below expect that form for both 1 and 2.
  spit(user_ / "mm.json", R"({"_code":"mm","{n} объект|many":"only many {n}"})");
  // xx has no counted forms, so its counts take the English forms: 1 item, 5 items.
  spit(user_ / "xx.json", R"({"_code":"xx","Готово":"x"})");
  (void)reload();
  struct Case {
    std::string code;
    std::uint64_t n;
    std::string expected;
  };
  // Russian results come from the built-in Russian forms; en with 1234567 shows that tr_count
  // writes plain digits.
  const std::vector<Case> cases{
      {"ru", 1, "1 объект"},        {"ru", 21, "21 объект"},     {"ru", 2, "2 объекта"},
      {"ru", 104, "104 объекта"},   {"ru", 0, "0 объектов"},     {"ru", 112, "112 объектов"},
      {"pl", 1, "one 1"},           {"pl", 21, "many 21"},       {"pl", 22, "few 22"},
      {"fr", 0, "one 0"},           {"fr", 2, "other 2"},        {"ja", 1, "other 1"},
      {"fil", 4, "other 4"},        {"fil", 11, "one 11"},       {"mm", 1, "only many 1"},
      {"mm", 2, "only many 2"},     {"xx", 1, "1 item"},         {"xx", 5, "5 items"},
      {"en", 1234567, "1234567 items"},                          {"en", 0, "0 items"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_language(c.code)) << c.code;
    EXPECT_EQ(tr_count("{n} объект", c.n), c.expected) << c.code << " " << c.n;
  }
  // English lacks the phrase: the Russian form by the Russian rule; no table
  // has it: the key.
  ASSERT_TRUE(set_language("xx"));
  spit(user_ / "en.json", R"({"_code":"en","{n} объект|one":"","{n} объект|other":""})");
  (void)reload();
  EXPECT_EQ(tr_count("{n} объект", 1), "1 item");  // empty texts never erase
  EXPECT_EQ(tr_count("{n} неизвестно", 3), "3 неизвестно");
  // tr_plural picks the form by n but puts the given number text, grouped digits here, in place of
  // {n}.
  EXPECT_EQ(tr_plural("{n} байт", 1234567, "1\u202F234\u202F567"), "1\u202F234\u202F567 bytes");
  // A form without {n} is still chosen by the count.
  EXPECT_EQ(tr_count("день", 2), "days");
  ASSERT_TRUE(set_language("ru"));
  EXPECT_EQ(tr_count("минута", 22), "минуты");
  EXPECT_EQ(tr_count("{n} файле", 5), "5 файлах");
}

TEST_F(Languages, RussianFormsReachOtherLanguagesWhenEnglishLacksThem) {
  // A phrase that only the Russian table has (the built-in tables all know
  // the real ones): the Russian form chosen by the Russian rule.
  spit(user_ / "ru.json", R"({"_code":"ru","{n} штука|one":"{n} штука","{n} штука|few":"{n} штуки","{n} штука|many":"{n} штук"})");
  spit(user_ / "xx.json", R"({"_code":"xx"})");
  (void)reload();
  ASSERT_TRUE(set_language("xx"));
  EXPECT_EQ(tr_count("{n} штука", 1), "1 штука");   // English rule would say one as well
  EXPECT_EQ(tr_count("{n} штука", 22), "22 штуки");  // English says other; Russian few
  EXPECT_EQ(tr_count("{n} штука", 5), "5 штук");
}

TEST_F(Languages, MenuOrderOfTheBuiltinLanguages) {
  std::vector<std::string> labels;
  for (const auto& item : language_list()) labels.push_back(item.label);
  // Native labels in the order of their lower-cased English names (chinese, english, filipino,
  // finnish, french, german, hindi, …), which is why 中文 comes first.
  const std::vector<std::string> expected{"中文",    "English",         "Filipino", "Suomi",  "Français", "Deutsch",
                                          "हिन्दी",   "Bahasa Indonesia", "日本語",   "한국어", "Polski",   "Português",
                                          "Русский", "Español",         "Türkçe",   "Tiếng Việt"};
  EXPECT_EQ(labels, expected);

  spit(user_ / "xx.json", R"({"_code":"xx"})");
  spit(user_ / "de.json", R"({"_code":"de","_name":"Allemand"})");  // moves before Bahasa... by "allemand"
  (void)reload();
  auto list = language_list();
  ASSERT_EQ(list.size(), 17u);
  // A table with no English name sorts by its code, which here falls after every name.
  EXPECT_EQ(list.back().code, "xx");
  EXPECT_EQ(list.back().label, "xx");
  EXPECT_EQ(list.front().code, "de");
}

TEST_F(Languages, TranslationTemplate) {
  // The key and text carry quotes, a line feed, a tab and a control character, to check the JSON
  // escaping in the output.
  spit(user_ / "en.json", R"({"_code":"en","Ключ \"в кавычках\"\n":"Quoted\t\u0001"})");
  (void)reload();
  const std::string text = write_translation_template("en");
  // The meta keys first; a form the base language lacks is left empty.
  EXPECT_TRUE(text.starts_with("{\n  \"_code\": \"\",\n  \"_name\": \"\",\n  \"_native\": \"\",\n  \""))
      << text.substr(0, 200);
  EXPECT_NE(text.find("\n  \"{n} байт|few\": \"\",\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"\n}\n"));
  EXPECT_NE(text.find("\n  \"{n} байт|one\": \"{n} byte\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"Ключ \\\"в кавычках\\\"\\n\": \"Quoted\\t\\u0001\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"Ошибка\": \"Error\",\n"), std::string::npos);

  // Valid JSON whose members are the keys in byte order.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  ASSERT_GT(keys.size(), 100u);
  EXPECT_EQ((std::vector<std::string>(keys.begin(), keys.begin() + 3)),
            (std::vector<std::string>{"_code", "_name", "_native"}));
  // After the three meta members, the keys are in byte order.
  EXPECT_TRUE(std::is_sorted(keys.begin() + 3, keys.end()));
  EXPECT_EQ(doc["секунда|many"], "");
  EXPECT_EQ(doc["секунда|one"], "second");

  // Without a base language, every text is empty.
  const std::string bare = write_translation_template(std::nullopt);
  EXPECT_NE(bare.find("\n  \"Ошибка\": \"\",\n"), std::string::npos);
}

// Three reader threads translate while this thread reloads and switches language twenty times.
// Each result must be a whole value of one state: the key under Russian or Error under English.
TEST_F(Languages, LookupsRunWhileTheUiThreadReloads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&stop] {
      while (!stop) {
        std::string t = tr("Ошибка");
        EXPECT_TRUE(t == "Ошибка" || t == "Error") << t;
        (void)tr_count("{n} объект", 3);
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    (void)reload();
    (void)set_language(i % 2 ? "en" : "ru");
  }
  // stop is set only after the last switch; joining before the test returns keeps stop alive while
  // the readers still read it.
  stop = true;
  for (auto& t : readers) t.join();
}

// Every built-in language changes what the window shows: its menu and
// dialog texts are its own, not the Russian source.
TEST_F(Languages, EveryBuiltInLanguageHasItsOwnTexts) {
  // Menu and dialog keys; every non-Russian language must give each of them a non-empty text other
  // than the key.
  const std::vector<std::string> keys = {"Файл", "Параметры", "Имя и параметры архива", "Извлечь файлы в папку"};
  for (const LanguageItem& item : language_list()) {
    if (item.code == "ru") continue;
    ASSERT_TRUE(set_language(item.code)) << item.code;
    for (const std::string& key : keys) {
      const std::string shown = tr(key);
      EXPECT_FALSE(shown.empty()) << item.code << ": " << key;
      EXPECT_NE(shown, key) << item.code << ": " << key;
    }
  }
}

TEST_F(Languages, CharactersOfTheTables) {
  std::u32string chars = language_characters();
  // With Russian current, the set still holds Chinese, Devanagari and Vietnamese letters, which
  // come from every table's names for the menu, and the brace used in placeholders.
  for (char32_t c : {U'ж', U'中', U'ह', U'ệ', U'{'}) EXPECT_NE(chars.find(c), std::u32string::npos) << (unsigned)c;
  EXPECT_TRUE(std::is_sorted(chars.begin(), chars.end()));
  // Kana are in the Japanese texts alone: on screen only in Japanese.
  EXPECT_EQ(chars.find(U'ア'), std::u32string::npos);
  ASSERT_TRUE(set_language("ja"));
  EXPECT_NE(language_characters().find(U'ア'), std::u32string::npos);
}

}  // namespace
}  // namespace veltrix::lang
