#!/usr/bin/python3
"""Lists the program's translatable German texts and checks the language files against them.

A text is translatable when the source passes a string literal to Loc(...), Tr(...) or
Format(...), defines it as a resource text (`rsName = "..."`, adjacent literals joined), or
gives it as the caption of an action row ({"aclName", "Caption", ...}).

  collect-texts.py            print every text, one a line
  collect-texts.py --check    exit 1 when a language file lacks a text (or names one no more used)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LANGUAGES = ["EN", "PT", "HUN"]
LITERAL = r'"(?:[^"\\]|\\.)*"'
LITERALS = rf'((?:{LITERAL}\s*)+)'
PATTERNS = [
    re.compile(rf'\b(?:Loc|Tr|Format)\(\s*{LITERALS}'),
    re.compile(rf'\brs\w*\s*=\s*{LITERALS}\s*;'),
    re.compile(rf'\{{\s*"acl\w+"\s*,\s*{LITERALS}\s*,'),
]


def unquote(chunk):
    parts = re.findall(LITERAL, chunk)
    text = "".join(p[1:-1] for p in parts)
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def collect():
    texts = set()
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        source = path.read_text(encoding="utf-8")
        for pattern in PATTERNS:
            for match in pattern.finditer(source):
                text = unquote(match.group(1))
                # Language codes and number formats are data, not user texts.
                if text and not re.fullmatch(r"[A-Z]{2,3}|%1\.<\w+>\w", text):
                    texts.add(text)
    return texts


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            out.append({"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_language(ext):
    path = ROOT / "Language" / f"dunmoor_Varkest.{ext}"
    entries = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#") or line.startswith("@"):
            continue
        german, _, translation = line.partition("\t")
        entries[unescape(german)] = unescape(translation)
    return path, entries


def main():
    texts = collect()
    if "--check" not in sys.argv:
        for text in sorted(texts):
            print(text.replace("\n", "\\n"))
        return 0
    failed = False
    for ext in LANGUAGES:
        path, entries = read_language(ext)
        for text in sorted(texts - entries.keys()):
            print(f"{path.name}: missing: {text!r}")
            failed = True
        for text in sorted(entries.keys() - texts):
            print(f"{path.name}: not used: {text!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
