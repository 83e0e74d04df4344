#!/usr/bin/env python3
"""Prints every Russian text the program shows or prints with its translation into the four
interface languages, through the program's own translate_text, and marks what a reader would not
accept:

  MIXED  Russian words left beside translated ones (in the languages named after the mark)
  RU     nothing of the text is translated (in the languages named after the mark)

The texts are the string literals with Cyrillic letters in src/ui, src/services, src/domain,
src/data and src/constants.h, then the texts of the key file (sidebar, first-run dialog) as it
gives them. A piece of a text put together around a value at run time (it begins or ends with a
blank) stands for the whole text when a row of the table holds it. A word that the language's own
rows use as well ("Ветеринария", "Бирка") is not counted as Russian.

  scripts/translation-audit.py [--build DIR] [--marked] [--markdown]

--build names a configured build folder (default: build/test when it exists, else build/audit,
configured here); the small translation_audit program is built in it. --marked prints only the
marked texts; --markdown prints a table for a note instead of tab-separated lines.
"""
import argparse
import re
import signal
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ["src/ui", "src/services", "src/domain", "src/data", "src/constants.h"]
LANGUAGES = ["uz_cyrl", "kk", "tg", "ky"]
CYRILLIC = re.compile(r"[\u0400-\u04FF]")
WORD = re.compile(r"[^\W\d_]+")
RAW_LITERAL = re.compile(r'(?:u8|u|U|L)?R"([^(\s]*)\(')
PLAIN_LITERAL = re.compile(r'(?:u8|u|U|L)?"')
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def source_files():
    for entry in SOURCES:
        path = ROOT / entry
        if path.is_file():
            yield path
        else:
            yield from sorted(p for p in path.rglob("*") if p.suffix in (".h", ".cpp"))


def unescape(body):
    out, i = [], 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            out.append(ESCAPES.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def literals(text):
    """(line, value) of every string literal; adjacent literals are one text, as the compiler
    joins them. Comments and character literals are skipped."""
    result, i, line = [], 0, 1
    pending = None  # [line, value] of the literal that a following one may continue
    while i < len(text):
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = len(text) if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        at_token = i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
        raw = RAW_LITERAL.match(text, i) if at_token else None
        if raw:
            start = raw.end()
            end = text.find(")" + raw.group(1) + '"', start)
            pending = pending or [line, ""]
            pending[1] += text[start:end]
            line += text.count("\n", i, end)
            i = end + len(raw.group(1)) + 2
            continue
        plain = PLAIN_LITERAL.match(text, i) if at_token else None
        if plain:
            j = plain.end()
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            pending = pending or [line, ""]
            pending[1] += unescape(text[plain.end() : j])
            i = j + 1
            continue
        if c == "'" and not (i > 0 and text[i - 1].isalnum()):  # not a digit separator
            j = i + 1
            while j < len(text) and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "\n":
            line += 1
        if not c.isspace() and pending:
            result.append(tuple(pending))
            pending = None
        i += 1
    if pending:
        result.append(tuple(pending))
    return result


def collect(sources):
    """Text -> first place. A piece of a text put together around a value at run time (it begins or
    ends with a blank) that a row of the table holds as part of a whole text stands for that text."""
    texts = {}
    for path in source_files():
        for line, value in literals(path.read_text(encoding="utf-8")):
            if not CYRILLIC.search(value):
                continue
            if value != value.strip() and value not in sources:
                value = next((s for s in sources if value in s), value)
            texts.setdefault(value, f"{path.relative_to(ROOT)}:{line}")
    return texts


def tool(build):
    if not (build / "build.ninja").exists() and not (build / "Makefile").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DKORVELLA_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "translation_audit"], check=True,
                   stdout=subprocess.DEVNULL)
    found = list(build.rglob("translation_audit"))
    if not found:
        sys.exit(f"translation_audit not found in {build}")
    return found[0]


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def translate(program, texts):
    run = subprocess.run([str(program)], input="".join(escape(t) + "\n" for t in texts),
                         capture_output=True, text=True, check=True)
    rows = [[unescape(cell) for cell in line.split("\t")] for line in run.stdout.splitlines()]
    return {row[0]: row[1:] for row in rows}


def table_rows():
    """The rows of the phrase table: the Russian text, then the four translations."""
    table = (ROOT / "src/core/phrases/phrases.tsv").read_text(encoding="utf-8-sig").splitlines()
    rows = [row.split("\t") for row in table if row and not row.startswith("#")]
    return [cells for cells in rows[1:] if len(cells) == 5]


def key_texts():
    """The texts set by key (sidebar, first-run dialog): Russian -> (translations, place), as the key
    file gives them; an empty cell shows the Russian text."""
    path = ROOT / "src/core/phrases/keys.tsv"
    texts, header_seen = {}, False
    for number, line in enumerate(path.read_text(encoding="utf-8-sig").splitlines(), 1):
        cells = line.split("\t")
        if not line or line.startswith("#") or len(cells) != 6:
            continue
        if header_seen:
            key, russian, *translations = cells
            texts[russian] = ([t or russian for t in translations], f"{path.relative_to(ROOT)}:{number} ({key})")
        header_seen = True
    return texts


def own_words(rows):
    """Per language, the Cyrillic words its rows use, which may look Russian and still be right."""
    words = {language: set() for language in LANGUAGES}
    for cells in rows:
        for language, cell in zip(LANGUAGES, cells[1:]):
            words[language].update(WORD.findall(cell))
    return words


def judge(source, translated, allowed):
    """'MIXED', 'RU' or '' for one language."""
    russian = {w for w in WORD.findall(source) if CYRILLIC.search(w)} - allowed
    if not russian:
        return ""
    left = russian & set(WORD.findall(translated))
    if not left:
        return ""
    return "RU" if translated == source else "MIXED"


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path)
    parser.add_argument("--marked", action="store_true")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    build = args.build or (ROOT / "build/test" if (ROOT / "build/test").exists() else ROOT / "build/audit")

    rows = table_rows()
    texts = collect({cells[0] for cells in rows})
    translated = translate(tool(build.resolve()), list(texts))
    entries = [(text, translated[text], place) for text, place in texts.items()]
    entries += [(text, results, place) for text, (results, place) in key_texts().items()]
    words = own_words(rows)
    if args.markdown:
        print("| mark | Russian | uz_cyrl | kk | tg | ky | where |")
        print("|---|---|---|---|---|---|---|")
    for text, results, place in entries:
        verdicts = [judge(text, r, words[language]) for language, r in zip(LANGUAGES, results)]
        marks = []
        for kind in ("MIXED", "RU"):
            languages = [language for language, v in zip(LANGUAGES, verdicts) if v == kind]
            if languages:
                marks.append(kind + " " + ",".join(languages))
        if args.marked and not marks:
            continue
        mark = "; ".join(marks)
        if args.markdown:
            cells = [mark, text, *results, place]
            print("| " + " | ".join(escape(c).replace("|", "\\|") for c in cells) + " |")
        else:
            print("\t".join(escape(c) for c in [mark, text, *results, place]))


if __name__ == "__main__":
    main()
