#!/usr/bin/env python3
"""Tests of check_translations.py: how keys are gathered from C++ sources, and
one small broken language file per fault with the message it must give."""

import json
import os
import re
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_translations as ct  # noqa: E402

SOURCE = r'''
// A comment with tr("Не ключ") and "Тоже не ключ" is skipped.
/* tr("И это") */
constexpr const char* kMonths[] = {"Январь", "Февраль"};
std::string a() { return tr("Открыть"); }
std::string b() { return tr_fmt("Архив создан: {path}", {{"path", p}}); }
std::string c() { return tr("Первая строка\n" "вторая\tCtrl+A"); }
std::string d() { return tr(R"(Сырая "строка")"); }
std::string e() { return tr("OK"); }
std::string f(int n) { return tr_count("{n} файле", n) + tr_plural("день", n, "1 000"); }
std::string g() { return "Ошибка: " + std::string("\u0416\x21"); }
std::string h() { return sample("секрет"); }  // untranslated: sample data
// untranslated: the core's texts
static const char* kCore[] = {"архив обрезан",
                              "архив повреждён"};
std::string i() { return tr("После метки"); }
int j() { return 86'400 + 0x1'F + 'x' + L'"' + u8'\''; }
std::string k() { return tr(u8"Юникод") + tr(LR"x(Широкий)x"); }
'''


class Gathering(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.src = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_keys_of_a_source(self):
        self.write("room/a.cpp", SOURCE)
        self.write("room/a_test.cpp", 'TEST(A, B) { tr("Из теста"); }')
        self.write("room/notes.txt", '"Текст"')
        keys = ct.gather(self.src)
        self.assertEqual(sorted(keys.plain), sorted([
            "OK", "Архив создан: {path}", "Ошибка: ", "Первая строка\nвторая\tCtrl+A", "После метки",
            "Открыть", 'Сырая "строка"', "Февраль", "Январь", "Ж!", "Юникод", "Широкий"]))
        self.assertEqual(sorted(keys.counted), ["{n} файле", "день"])
        self.assertEqual(keys.plain["Открыть"], os.path.join("room", "a.cpp") + ":5")

    def test_file_marker_keeps_only_lookup_calls(self):
        self.write("demo.cpp", "// " + ct.FILE_MARKER + "\n" + SOURCE)
        keys = ct.gather(self.src)
        self.assertEqual(sorted(keys.plain), sorted([
            "OK", "Архив создан: {path}", "Первая строка\nвторая\tCtrl+A", "После метки", "Открыть",
            'Сырая "строка"', "Юникод", "Широкий"]))

    def test_a_phrase_counted_anywhere_is_no_plain_key(self):
        self.write("a.cpp", 'auto x = tr("час");')
        self.write("b.cpp", 'auto y = tr_count("час", 3);')
        keys = ct.gather(self.src)
        self.assertEqual((sorted(keys.plain), sorted(keys.counted)), ([], ["час"]))


def keys_for_files():
    keys = ct.Keys()
    for k in ("Открыть", "Архив создан: {path}", "Выделить всё\tCtrl+A", "Строка\nещё одна"):
        keys.plain[k] = "a.cpp:1"
    for k in ("{n} файле", "день"):
        keys.counted[k] = "a.cpp:2"
    return keys


GOOD = {
    "de": {"_code": "de", "_name": "German", "_native": "Deutsch", "Открыть": "Öffnen",
           "Архив создан: {path}": "Archiv erstellt: {path}", "Выделить всё\tCtrl+A": "Alles auswählen\tStrg+A",
           "Строка\nещё одна": "Zeile\nnoch eine", "{n} файле|one": "in {n} Datei",
           "{n} файле|other": "in {n} Dateien", "день|one": "Tag", "день|other": "Tage"},
    "ru": {"_code": "ru", "_name": "Russian", "_native": "Русский", "{n} файле|one": "{n} файле",
           "{n} файле|few": "{n} файлах", "{n} файле|many": "{n} файлах", "{n} файле|other": "{n} файлах",
           "день|one": "день", "день|few": "дня", "день|many": "дней", "день|other": "дня"},
}


def changed(code, **edits):
    doc = dict(GOOD[code])
    for k, v in edits.get("set", {}).items():
        doc[k] = v
    for k in edits.get("drop", ()):
        del doc[k]
    return json.dumps(doc, ensure_ascii=False).encode("utf-8")


# (what, code, file bytes, the message that must appear)
BROKEN = [
    ("missing key", "de", changed("de", drop=["Открыть"]), 'de.json: missing key "Открыть"'),
    ("empty text", "de", changed("de", set={"Открыть": " "}), 'de.json: key "Открыть": empty translation'),
    ("text not a string", "de", changed("de", set={"Открыть": 1}), 'key "Открыть": the value is not a string'),
    ("lost placeholder", "de", changed("de", set={"Архив создан: {path}": "Archiv erstellt"}),
     "de.json: key \"Архив создан: {path}\": placeholders ['path'] in the key but [] in the translation"),
    ("translated placeholder", "de", changed("de", set={"Архив создан: {path}": "Archiv: {Pfad}"}),
     "placeholders ['path'] in the key but ['Pfad'] in the translation"),
    ("lost placeholder of a plural form", "de", changed("de", set={"{n} файле|other": "in Dateien"}),
     "key \"{n} файле|other\": placeholders ['n'] in the key but []"),
    ("lost tab", "de", changed("de", set={"Выделить всё\tCtrl+A": "Alles auswählen Strg+A"}),
     "1 tab(s) in the key but 0 in the translation"),
    ("lost line break", "de", changed("de", set={"Строка\nещё одна": "Zeile noch eine"}),
     "1 line break(s) in the key but 0 in the translation"),
    ("plural category the language lacks", "de", changed("de", set={"день|few": "Tage"}),
     "de.json: key \"день|few\": plural category 'few' is not one of de's (one, other)"),
    ("missing plural category", "de", changed("de", drop=["день|one"]), 'de.json: missing plural form "день|one"'),
    ("missing Russian form", "ru", changed("ru", drop=["день|many"]), 'ru.json: missing plural form "день|many"'),
    ("plain key in ru.json", "ru", changed("ru", set={"Открыть": "Открыть"}),
     'ru.json: key "Открыть": ru.json holds only plural forms'),
    ("wrong native name", "de", changed("de", set={"_native": "German"}),
     'de.json: _native must be "Deutsch", found "German"'),
    ("wrong code", "de", changed("de", set={"_code": "DE"}), 'de.json: _code must be "de", found "DE"'),
    ("missing name", "de", changed("de", drop=["_name"]), 'de.json: _name must be "German", found null'),
    ("unknown meta member", "de", changed("de", set={"_comment": "x"}), 'de.json: unknown member "_comment"'),
    ("unused key", "de", changed("de", set={"Закрыть": "Schließen"}),
     'de.json: key "Закрыть" is not used by the code'),
    ("unused counted phrase", "de", changed("de", set={"час|one": "Stunde"}),
     'de.json: key "час|one" is not used by the code'),
    ("bad JSON", "de", '{"_code": "de",\n  "Открыть": "Öffnen"\n'.encode(), "de.json: not valid JSON: "),
    ("JSON array", "de", b'["de"]', "de.json: not a JSON object"),
    ("not UTF-8", "de", changed("de").replace("Öffnen".encode(), b"\xd6ffnen"), "de.json: not valid UTF-8"),
    ("Russian left in a translation", "de", changed("de", set={"Открыть": "Отмена"}),
     'de.json: key "Открыть": Cyrillic letters in the translation'),
    ("Cyrillic letter inside a Latin word", "de", changed("de", set={"{n} файле|one": "in {n} Dаtei"}),
     'de.json: key "{n} файле|one": Cyrillic letters in the translation'),
    ("duplicate key", "de", changed("de")[:-1] + ', "Открыть": "Auf"}'.encode(),
     'de.json: key "Открыть" appears more than once'),
]


def latin(text):
    """The text with every Cyrillic letter replaced by "x": placeholders, tabs and line breaks kept."""
    return ct.CYRILLIC.sub("x", text)


class LanguageFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.keys = keys_for_files()

    def tearDown(self):
        self.dir.cleanup()

    def check(self, code, data):
        path = os.path.join(self.dir.name, f"{code}.json")
        with open(path, "wb") as f:
            f.write(data)
        return ct.check_language(path, code, self.keys)

    def test_good_files_pass(self):
        for code in GOOD:
            self.assertEqual(self.check(code, changed(code)), [], code)
        # Byte-order marks before the object are allowed, like the program reads them.
        self.assertEqual(self.check("de", "\ufeff".encode() + changed("de")), [])

    def test_each_fault_is_named(self):
        for what, code, data, message in BROKEN:
            with self.subTest(what):
                faults = self.check(code, data)
                self.assertTrue(any(message in f for f in faults), f"{message!r} not in {faults}")

    def test_bad_json_names_line_and_column(self):
        faults = self.check("de", BROKEN[[b[0] for b in BROKEN].index("bad JSON")][2])
        self.assertRegex(faults[0], r"line 3, column 1$")

    def test_categories_of_every_language(self):
        # One file per language from the table: exactly its plural categories pass.
        for code, (name, native, categories) in ct.LANGUAGES.items():
            doc = {"_code": code, "_name": name, "_native": native}
            if code != "ru":
                # "Strg": the glossary's name of the key on German keyboards.
                doc.update({k: latin(k).replace("Ctrl", "Strg" if code == "de" else "Ctrl") for k in self.keys.plain})
            doc.update({f"{p}|{c}": p if code == "ru" else latin(p) for p in self.keys.counted for c in categories})
            self.assertEqual(self.check(code, json.dumps(doc).encode()), [], code)


class Glossary(unittest.TestCase):
    def test_terms_and_forms(self):
        # (code, key, text, whether the glossary names it)
        cases = [
            ("de", "Выделить всё\tCtrl+A", "Alles auswählen\tCtrl+A", True),
            ("de", "Выделить всё\tCtrl+A", "Alles auswählen\tStrg+A", False),
            ("en", "Удалено объектов: {n}", "Objects deleted: {n}", True),
            ("es", "Файл уже существует", "El archivo ya existe", True),
            ("es", "Файл уже существует", "El fichero ya existe", False),
            ("es", "Открыть как архив можно только обычный файл.", "Solo un fichero normal puede abrirse como archivo.",
             False),
            ("fi", "Мастер", "Ohjattu", True),
            ("fi", "Мастер", "Ohjattu toiminto", False),
            ("fil", "Замок времени", "Lock ng oras", True),
            ("fr", "Не является папкой", "N'est pas un dossier", True),
            ("fr", "Не является папкой", "N’est pas un dossier", False),
            ("fr", "Нет подписи ни с одного узла drand.", "Pas de signature d’un nœud drand.", True),
            ("fr", "Нет подписи ни с одного узла drand.", "Pas de signature\nd’aucun nœud drand.", False),
            ("hi", "Переместить в корзину {items}?", "{items} को रद्दी में भेजें?", True),
            ("hi", "Создан {time}", "{time} को बनाया गया", False),
            ("id", "Раунд drand ещё не опубликован", "Ronde drand belum diterbitkan", True),
            ("id", "Нет такого файла или папки", "Berkas atau folder tidak ada", True),
            ("ko", "x {round}", "라운드 {round}를 아직", True),
            ("ko", "x {path}", "{path}을(를) 열 수 없습니다", False),
            ("pl", "{y} г. {d} дн.", "{y} l. {d} d", True),
            ("pl", "{y} г. {d} дн.", "{y} r. {d} d", False),
            ("zh", "Нужен секрет 2FA.", "需要 2FA 机密。", True),
            ("zh", "Нужен секрет 2FA.", "需要 2FA 密钥。", False),
            ("zh", "случайный ключ", "随机密钥", False),
            ("ja", "Код верный", "コードは正しいです", False),
        ]
        for code, key, text, named in cases:
            with self.subTest(code=code, text=text):
                faults = []
                ct.check_glossary(code, {key: text}, faults.append)
                self.assertEqual(bool(faults), named, faults)


SETUP = r'''
// The installer's tables.
constexpr Entries kEnglishEntries = {
    {kTextBrowse, "Browse…"},
    {kTextUsage, "Usage: Veltrix-Setup [/S]\n\n  /S  no window"},
    {kTextInstalledInto, "installed {} into {}"},
};

constexpr Entries kRussianEntries = {
    {kTextBrowse, "Обзор…"},
    {kTextUsage, "Запуск: Veltrix-Setup [/S]\n\n  /S  без окна"},
    {kTextInstalledInto, "версия {} установлена в {}"},
};
'''


class SetupTexts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def check(self, text):
        path = os.path.join(self.dir.name, "texts.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return ct.check_setup_texts(path)

    def test_the_installers_own_tables_are_read_whole(self):
        tables = ct.read_setup_tables(ct.DEFAULT_SETUP, "texts.cpp")
        with open(os.path.join(os.path.dirname(ct.DEFAULT_SETUP), "include", "install", "texts.hpp"),
                  encoding="utf-8") as f:
            names = re.findall(r"^\s*(kText\w+),", f.read(), re.M)
        self.assertEqual([n for n, _ in tables["en"]], names)
        self.assertEqual([n for n, _ in tables["ru"]], names)
        self.assertEqual(ct.check_setup_texts(ct.DEFAULT_SETUP), [])

    def test_each_fault_is_named(self):
        self.assertEqual(self.check(SETUP), [])
        # (what, the replacement in SETUP, the message)
        cases = [
            ("Cyrillic in English", ('"Browse…"', '"Обзор…"'), "kTextBrowse: Cyrillic letters in the English text"),
            ("lost slot", ('"installed {} into {}"', '"installed into {}"'),
             "kTextInstalledInto: 2 slot(s) in Russian but 1 in English"),
            ("lost line break", ("[/S]\\n\\n  /S  no", "[/S]\\n  /S  no"),
             "kTextUsage: 2 line break(s) in Russian but 1 in English"),
            ("empty text", ('"Обзор…"', '""'), "kTextBrowse: empty text"),
            ("glossary", ('"installed {} into {}"', '"installed {} objects into {}"'),
             "English interfaces count «items»"),
            ("other texts", ("{kTextBrowse, \"Обзор…\"}", "{kTextBack, \"Обзор…\"}"),
             "do not name the same texts in the same order"),
            ("no table", ("kRussianEntries", "kOtherEntries"), "no table kRussianEntries"),
        ]
        for what, (old, new), message in cases:
            with self.subTest(what):
                self.assertIn(old, SETUP)
                faults = self.check(SETUP.replace(old, new, 1))
                self.assertTrue(any(message in f for f in faults), f"{message!r} not in {faults}")


class Template(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.keys = keys_for_files()

    def tearDown(self):
        self.dir.cleanup()

    def program(self, members):
        """A stand-in for the template printer that prints `members` in order."""
        text = "{\n" + ",\n".join(f"  {json.dumps(k, ensure_ascii=False)}: {json.dumps(v, ensure_ascii=False)}"
                                  for k, v in members) + "\n}\n"
        out = os.path.join(self.dir.name, "template.json")
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
        path = os.path.join(self.dir.name, "print-template")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\ncat '{out}'\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def test_template_keys(self):
        cats = ("few", "many", "one", "other")
        keys = sorted(self.keys.all_keys(cats), key=lambda k: k.encode())
        meta = [("_code", ""), ("_name", ""), ("_native", "")]
        good = meta + [(k, "") for k in keys]
        self.assertEqual(ct.check_template(self.program(good), self.keys), [])
        cases = [
            ("lacks a key", meta + [(k, "") for k in keys if k != "день|few"], 'template: lacks key "день|few"'),
            ("extra key", meta + [(k, "") for k in keys] + [("Я", "")],
             'template: has key "Я" that the code does not use'),
            ("order", meta + [(k, "") for k in reversed(keys)], "template: keys are not in byte order"),
            ("meta", [("_code", "en")] + meta[1:] + [(k, "") for k in keys], "template: must begin with empty"),
        ]
        for what, members, message in cases:
            with self.subTest(what):
                faults = ct.check_template(self.program(members), self.keys)
                self.assertIn(message, "\n".join(faults))


if __name__ == "__main__":
    unittest.main()
