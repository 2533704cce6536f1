#!/usr/bin/env python3
"""Checks the GUI's language files against the texts that the GUI code uses.

Keys are gathered from the C++ sources of the GUI (every *.cpp, *.hpp and *.h
under the source folder except the tests, *_test.*):
  - every string literal passed straight to tr, tr_fmt, tr_count or tr_plural;
  - every other string literal that holds a Cyrillic letter: the code keeps
    some keys in tables (month names, file types, units, presets) and passes
    them to tr through a variable, and every Russian text of the GUI is a key;
  - adjacent literals ("a" "b") are one literal, C++ escapes are decoded,
    comments are skipped.
Two marker comments exclude Russian literals that are not keys:
  - a line that carries the comment "untranslated" (// untranslated: why):
    none of its literals is a key unless it is passed straight to a lookup;
  - a file that carries the comment "translation keys: lookup calls only"
    (sample data of demos, messages of the platform layer): in that file
    only the literals passed straight to a lookup are keys.
A literal passed to tr_count or tr_plural is a counted phrase: its texts live
under "<phrase>|<category>" with the plural categories of each language.

Each language file must be UTF-8 JSON holding one object with the exact
"_code", "_name" and "_native" of its language, every plain key with a
non-empty text (ru.json: none, Russian texts are their own keys) and no
Cyrillic letter in any text but those of ru.json, every
counted phrase in exactly the language's plural categories, the same
placeholders ({name}), tabs and line breaks as the key, the terms of the
glossary (GLOSSARY), and no key that the code does not use.

The installer's English and Russian tables (--setup-texts, its texts.cpp)
must name the same texts, each pair with the same "{}" slots, tabs and line
breaks, with no Cyrillic letter in English and the English glossary kept.

Usage: check_translations.py [--src DIR] [--lang DIR] [--template-program EXE]
                             [--setup-texts FILE] [--list-keys] [CODE ...]
Without codes every built-in language is checked. Exit status 1 on any fault,
each fault on its own line naming the file and the key.
"""

import argparse
import json
import os
import re
import subprocess
import sys

# code -> (English name, native name, plural categories); the file is <code>.json
LANGUAGES = {
    "de": ("German", "Deutsch", ("one", "other")),
    "en": ("English", "English", ("one", "other")),
    "es": ("Spanish", "Español", ("one", "other")),
    "fi": ("Finnish", "Suomi", ("one", "other")),
    "fil": ("Filipino", "Filipino", ("one", "other")),
    "fr": ("French", "Français", ("one", "other")),
    "hi": ("Hindi", "हिन्दी", ("one", "other")),
    "id": ("Indonesian", "Bahasa Indonesia", ("other",)),
    "ja": ("Japanese", "日本語", ("other",)),
    "ko": ("Korean", "한국어", ("other",)),
    "pl": ("Polish", "Polski", ("one", "few", "many")),
    "pt": ("Portuguese", "Português", ("one", "other")),
    "ru": ("Russian", "Русский", ("one", "few", "many", "other")),
    "tr": ("Turkish", "Türkçe", ("one", "other")),
    "vi": ("Vietnamese", "Tiếng Việt", ("other",)),
    "zh": ("Chinese (Simplified)", "中文", ("other",)),
}
META = ("_code", "_name", "_native")
LOOKUPS = ("tr", "tr_fmt", "tr_count", "tr_plural")
COUNTED_LOOKUPS = ("tr_count", "tr_plural")
LINE_MARKER = re.compile(r"^(//|/\*)\s*untranslated\b")
FILE_MARKER = "translation keys: lookup calls only"
CYRILLIC = re.compile("[\u0400-\u04ff]")
PLACEHOLDER = re.compile(r"\{([^{}]*)\}")

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SRC = os.path.join(HERE, "..", "veltrix-gui", "src")
DEFAULT_LANG = os.path.join(HERE, "..", "veltrix-gui", "lang")
DEFAULT_SETUP = os.path.join(HERE, "..", "veltrix-setup", "src", "install", "texts.cpp")
# The installer's two tables in its texts file, by language.
SETUP_TABLES = (("en", "kEnglishEntries"), ("ru", "kRussianEntries"))


# ---- Gathering ---------------------------------------------------------------

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
                  "?": "?", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def decode_escapes(body, where):
    """The bytes of a C++ literal body (UTF-8 source), escapes decoded, as text."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e in "xX":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "uU":
            width = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8")
            i += 2 + width
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif e in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[e].encode("utf-8")
            i += 2
        else:
            raise ValueError(f"{where}: unknown escape \\{e}")
    return out.decode("utf-8", errors="replace")


def is_digit_separator(src, i):
    """Whether the quote at i sits inside a number (1'000) rather than
    opening a character literal ('x', L'x', u8'x')."""
    j = i
    while j > 0 and (src[j - 1].isalnum() or src[j - 1] in "_'."):
        j -= 1
    return j < i and src[j].isdigit()


def tokens(src, where):
    """Yields (kind, value, line) for the C++ text: 'str' for a string literal
    (adjacent ones joined), 'id' for an identifier, 'punct' for other
    characters, 'comment' for a comment's text."""
    i, n, line = 0, len(src), 1
    pending = None  # a string literal that a following one may continue
    ident = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
    raw = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')
    plain = re.compile(r'(?:u8|u|U|L)?"')
    while i < n:
        c = src[i]
        if c in " \t\r\n":
            line += c == "\n"
            i += 1
            continue
        if src.startswith("//", i) or src.startswith("/*", i):
            end = src.find("\n", i) if src[i + 1] == "/" else src.find("*/", i + 2) + 2
            end = n if end < 2 else end
            yield ("comment", src[i:end], line)
            line += src.count("\n", i, end)
            i = end
            continue
        m = raw.match(src, i)
        if m:
            start = m.end()
            end = src.index(")" + m.group(1) + '"', start)
            text, i2 = src[start:end], end + len(m.group(1)) + 2
        else:
            m = plain.match(src, i)
            if m:
                j = m.end()
                while src[j] != '"':
                    if src[j] == "\n":
                        raise ValueError(f"{where}:{line}: unterminated string literal")
                    j += 2 if src[j] == "\\" else 1
                text, i2 = decode_escapes(src[m.end():j], f"{where}:{line}"), j + 1
        if m:
            if pending:
                pending = (pending[0] + text, pending[1])
            else:
                pending = (text, line)
            line += src.count("\n", i, i2)
            i = i2
            continue
        if pending:
            yield ("str", pending[0], pending[1])
            pending = None
        m = ident.match(src, i)
        if m:
            yield ("id", m.group(0), line)
            i = m.end()
            continue
        if c == "'":
            if is_digit_separator(src, i):  # 86'400
                i += 1
                continue
            j = i + 1
            while src[j] != "'":
                j += 2 if src[j] == "\\" else 1
            i = j + 1
            yield ("punct", "char", line)
            continue
        yield ("punct", c, line)
        i += 1
    if pending:
        yield ("str", pending[0], pending[1])


class Keys:
    def __init__(self):
        self.plain = {}    # key -> first place "file:line"
        self.counted = {}  # phrase -> first place

    def all_keys(self, categories):
        keys = set(self.plain)
        for phrase in self.counted:
            keys.update(f"{phrase}|{c}" for c in categories)
        return keys


def gather_file(path, shown, keys):
    with open(path, encoding="utf-8") as f:
        src = f.read()
    calls_only = FILE_MARKER in src
    toks = list(tokens(src, shown))
    # A marker after code marks the literals of its line; a marker on a line
    # of its own marks those of the statement that follows, up to its ";".
    code_lines = {line for (kind, _, line) in toks if kind != "comment"}
    marked = set()
    for idx, (kind, value, line) in enumerate(toks):
        if kind != "comment" or not LINE_MARKER.match(value):
            continue
        if line in code_lines:
            marked.update(j for j, t in enumerate(toks) if t[2] == line and t[0] == "str")
            continue
        for j in range(idx + 1, len(toks)):
            marked.add(j)
            if toks[j] == ("punct", ";", toks[j][2]):
                break
    keep = [j for j, t in enumerate(toks) if t[0] != "comment"]
    marked = {keep.index(j) for j in marked if j in keep}
    toks = [toks[j] for j in keep]
    for idx, (kind, value, line) in enumerate(toks):
        if kind != "str":
            continue
        place = f"{shown}:{line}"
        call = None
        if idx >= 2 and toks[idx - 1] == ("punct", "(", toks[idx - 1][2]) and toks[idx - 2][0] == "id":
            if toks[idx - 2][1] in LOOKUPS and not (idx >= 3 and toks[idx - 3][1] in (".", ">")
                                                    and toks[idx - 3][0] == "punct"):
                call = toks[idx - 2][1]
        if call in COUNTED_LOOKUPS:
            keys.counted.setdefault(value, place)
        elif call or (CYRILLIC.search(value) and not calls_only and idx not in marked):
            keys.plain.setdefault(value, place)


def gather(src_dir):
    keys = Keys()
    for folder, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if ext not in (".cpp", ".hpp", ".h") or stem.endswith("_test"):
                continue
            path = os.path.join(folder, name)
            gather_file(path, os.path.relpath(path, src_dir), keys)
    # A phrase that is counted somewhere is stored only in its counted forms.
    for phrase in keys.counted:
        keys.plain.pop(phrase, None)
    return keys


# ---- Checking ----------------------------------------------------------------

# One word for one thing in each language, and forms that cannot be right:
# (code, a pattern the key must match or None for every key, a pattern no
# text may hold, the rule to name).
GLOSSARY = [
    ("de", None, r"\bCtrl\b", "the key is «Strg» on German keyboards, beside «Entf»"),
    ("de", None, r"\bDateidialog", "the file dialog is «Dateiauswahldialog»"),
    ("en", None, r"\b[Oo]bjects?\b", "English interfaces count «items»"),
    ("es", r"^(?!.*[Аа]рхив).*[Фф]айл", r"\b[Aa]rchivos?\b", "a file is «fichero»; «archivo» is the archive"),
    ("fi", None, r"^Ohjattu$", "the wizard is «Ohjattu toiminto»"),
    ("fil", None, r"[Ll]ock ng oras", "the lock is «time lock» throughout"),
    ("fr", None, "'", "French texts write the apostrophe ’"),
    ("fr", r"\bни (с )?одного\b", r"(?s)\A(?!.*\baucune?\b)", "«ни … одного» is «aucun»"),
    ("hi", None, r"\{items\}\s*को", "counted items («3 फ़ाइलें») would need the oblique plural before «को»"),
    ("id", None, r"\b[Bb]erkas\b", "a file is «file»"),
    ("id", None, r"\b[Gg]alat\b", "an error is «kesalahan»"),
    ("id", None, r"\b[Rr]onde\b", "a drand round is «putaran»"),
    ("ko", None, r"\}(을|를|이|가|은|는|과|와|으로|로)(?!\()",
     "a particle after a placeholder must fit either last sound, as «을(를)»"),
    ("pl", None, r"\} l\.", "«l.» is no Polish abbreviation for years («r.»)"),
    ("zh", None, "(?<!随)机密", "the 2FA secret is «密钥» (机密 means «classified»; 随机 is «random»)"),
]


def check_glossary(code, doc, complain):
    for lang, key_pattern, bad, rule in GLOSSARY:
        if lang != code:
            continue
        for key, value in doc.items():
            if key in META or not isinstance(value, str):
                continue
            if key_pattern is not None and not re.search(key_pattern, key):
                continue
            if re.search(bad, value):
                complain(f"key {json.dumps(key, ensure_ascii=False)}: {rule}")


def placeholders(text):
    return sorted(set(PLACEHOLDER.findall(text)))


def check_text(key, source, value, complain, cyrillic_allowed):
    """The checks that every translated text shares: a non-empty string with
    the placeholders, tabs and line breaks of its source."""
    if not isinstance(value, str):
        complain(f"key {json.dumps(key, ensure_ascii=False)}: the value is not a string")
        return
    if not value.strip():
        complain(f"key {json.dumps(key, ensure_ascii=False)}: empty translation")
        return
    want, got = placeholders(source), placeholders(value)
    if want != got:
        complain(f"key {json.dumps(key, ensure_ascii=False)}: placeholders {want} in the key "
                 f"but {got} in the translation")
    if not cyrillic_allowed and CYRILLIC.search(value):
        complain(f"key {json.dumps(key, ensure_ascii=False)}: Cyrillic letters in the translation "
                 f"(only ru.json may hold them)")
    for ch, what in (("\t", "tab"), ("\n", "line break")):
        if source.count(ch) != value.count(ch):
            complain(f"key {json.dumps(key, ensure_ascii=False)}: {source.count(ch)} {what}(s) in the key "
                     f"but {value.count(ch)} in the translation")


def check_language(path, code, keys):
    """Returns the list of faults of one language file."""
    faults = []
    shown = os.path.basename(path)

    def complain(text):
        faults.append(f"{shown}: {text}")

    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return [f"{shown}: cannot be read: {e.strerror}"]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return [f"{shown}: not valid UTF-8 (byte {e.start})"]

    duplicates = []

    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                duplicates.append(k)
            seen[k] = v
        return seen

    try:
        doc = json.loads(text.lstrip("\ufeff"), object_pairs_hook=no_duplicates)
    except json.JSONDecodeError as e:
        return [f"{shown}: not valid JSON: {e.msg} at line {e.lineno}, column {e.colno}"]
    if not isinstance(doc, dict):
        return [f"{shown}: not a JSON object"]
    for k in duplicates:
        complain(f"key {json.dumps(k, ensure_ascii=False)} appears more than once")

    if code not in LANGUAGES:
        return faults + [f"{shown}: unknown language code {code!r}"]
    name, native, categories = LANGUAGES[code]
    for member, want in zip(META, (code, name, native)):
        if doc.get(member) != want:
            complain(f"{member} must be {json.dumps(want, ensure_ascii=False)}, "
                     f"found {json.dumps(doc.get(member), ensure_ascii=False)}")

    plain_wanted = code != "ru"
    for key in sorted(keys.plain) if plain_wanted else ():
        if key not in doc:
            complain(f"missing key {json.dumps(key, ensure_ascii=False)}")
        else:
            check_text(key, key, doc[key], complain, code == "ru")
    for phrase in sorted(keys.counted):
        for cat in categories:
            key = f"{phrase}|{cat}"
            if key not in doc:
                complain(f"missing plural form {json.dumps(key, ensure_ascii=False)}")
            else:
                check_text(key, phrase, doc[key], complain, code == "ru")

    check_glossary(code, doc, complain)

    for key in sorted(doc):
        if key in META:
            continue
        shown_key = json.dumps(key, ensure_ascii=False)
        if key.startswith("_"):
            complain(f"unknown member {shown_key}")
            continue
        phrase, bar, cat = key.rpartition("|")
        if bar and phrase in keys.counted:
            if cat not in categories:
                complain(f"key {shown_key}: plural category {cat!r} is not one of {code}'s "
                         f"({', '.join(categories)})")
            continue
        if key in keys.plain:
            if not plain_wanted:
                complain(f"key {shown_key}: ru.json holds only plural forms")
            continue
        complain(f"key {shown_key} is not used by the code")
    return faults


def read_setup_tables(path, shown):
    """The installer's tables, {code: [(text name, text)]}, read from entries
    of the form `Entries kEnglishEntries = {{kTextName, "text"}, ...};`."""
    with open(path, encoding="utf-8") as f:
        toks = [t for t in tokens(f.read(), shown) if t[0] != "comment"]
    tables = {}
    for code, table in SETUP_TABLES:
        start = next((i for i, t in enumerate(toks) if t[:2] == ("id", table) and toks[i + 1][1] == "="), None)
        if start is None:
            continue
        entries = tables[code] = []
        for i in range(start, len(toks) - 2):
            if toks[i][1] == ";":
                break
            if toks[i][0] == "id" and toks[i][1].startswith("kText") and toks[i + 1][1] == "," \
                    and toks[i + 2][0] == "str":
                entries.append((toks[i][1], toks[i + 2][1]))
    return tables


def check_setup_texts(path):
    """The installer's English and Russian tables: the same texts, each pair
    with the same "{}" slots, tabs and line breaks, no Cyrillic in English,
    and the English glossary that the window's texts follow."""
    shown = os.path.basename(path)
    faults = []

    def complain(text):
        faults.append(f"{shown}: {text}")

    try:
        tables = read_setup_tables(path, shown)
    except (OSError, ValueError) as e:
        return [f"{shown}: cannot be read: {e}"]
    for code, table in SETUP_TABLES:
        if not tables.get(code):
            complain(f"no table {table}")
    if faults:
        return faults
    english, russian = dict(tables["en"]), dict(tables["ru"])
    if [n for n, _ in tables["en"]] != [n for n, _ in tables["ru"]]:
        complain("the English and Russian tables do not name the same texts in the same order")
    for name in english.keys() & russian.keys():
        source, text = russian[name], english[name]
        if not text.strip() or not source.strip():
            complain(f"{name}: empty text")
            continue
        for part, what in (("{}", "slot"), ("\t", "tab"), ("\n", "line break")):
            if source.count(part) != text.count(part):
                complain(f"{name}: {source.count(part)} {what}(s) in Russian but {text.count(part)} in English")
        if CYRILLIC.search(text):
            complain(f"{name}: Cyrillic letters in the English text")
    check_glossary("en", {russian.get(n, n): t for n, t in tables["en"]}, complain)
    return faults


def check_template(program, keys):
    """Runs the program that prints the translation template and compares its
    keys with the gathered ones (English and Russian plural categories)."""
    out = subprocess.run([program], check=True, capture_output=True).stdout.decode("utf-8")
    doc = json.loads(out)
    faults = []
    if list(doc)[:3] != list(META) or any(doc[m] != "" for m in META):
        faults.append("template: must begin with empty \"_code\", \"_name\", \"_native\"")
    categories = sorted(set(LANGUAGES["en"][2]) | set(LANGUAGES["ru"][2]))
    want = keys.all_keys(categories)
    got = set(doc) - set(META)
    for key in sorted(want - got):
        faults.append(f"template: lacks key {json.dumps(key, ensure_ascii=False)}")
    for key in sorted(got - want):
        faults.append(f"template: has key {json.dumps(key, ensure_ascii=False)} that the code does not use")
    if list(doc)[3:] != sorted(got, key=lambda k: k.encode("utf-8")):
        faults.append("template: keys are not in byte order")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the GUI's language files.")
    parser.add_argument("--src", default=DEFAULT_SRC, help="the GUI's source folder")
    parser.add_argument("--lang", default=DEFAULT_LANG, help="the folder of the language files")
    parser.add_argument("--template-program", help="a program that prints the translation template")
    parser.add_argument("--setup-texts", default=DEFAULT_SETUP, help="the installer's texts file (\"\": none)")
    parser.add_argument("--list-keys", action="store_true", help="print the gathered keys and stop")
    parser.add_argument("codes", nargs="*", help="languages to check (default: all)")
    args = parser.parse_args(argv)

    keys = gather(args.src)
    if args.list_keys:
        for key in sorted(keys.plain):
            print(json.dumps(key, ensure_ascii=False), keys.plain[key])
        for phrase in sorted(keys.counted):
            print(json.dumps(phrase, ensure_ascii=False), "counted", keys.counted[phrase])
        return 0
    faults = []
    for code in args.codes or sorted(LANGUAGES):
        faults += check_language(os.path.join(args.lang, f"{code}.json"), code, keys)
    if args.template_program:
        faults += check_template(args.template_program, keys)
    if args.setup_texts:
        faults += check_setup_texts(args.setup_texts)
    for fault in faults:
        print(fault)
    checked = ", ".join(args.codes or sorted(LANGUAGES)) + (" and the installer's texts" if args.setup_texts else "")
    print(f"{len(keys.plain)} texts and {len(keys.counted)} counted phrases; checked {checked}: "
          f"{len(faults)} fault(s)", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
