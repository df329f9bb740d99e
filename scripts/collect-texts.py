#!/usr/bin/python3
"""Lists the program's translatable German texts and checks the language files against them.

A text counts when the program really translates it at run time:
  * a string literal given to Loc(...), Qt's tr(...) / QCoreApplication::translate(ctx, ...), or to
    a function or lambda that hands that parameter straight on to a translating call (the per-file
    Tr(...)/L(...) wrappers, Format(rs, value), res(caption, ...), checkBox(caption, ...),
    AddSeries(chart, name, caption, ...) and the like are found this way, wrappers of wrappers too);
  * a `const char*` constant (or array of them) whose name is given to such a call, also inside a
    conditional (`Tr(oneLine ? kWithoutCR : kWithCR)`), and every resource text `rsName = "..."`;
  * a caption in one of the tables listed in TABLES, which windows walk and translate row by row.
Comments are ignored.

  collect-texts.py               print every text, one a line
  collect-texts.py --unresolved  list the translating calls whose argument is no literal or constant
  collect-texts.py --check       exit 1 when a language file is malformed, lacks a text, names one no
                                 longer used or drops a placeholder (%s, %d, %1) of its original, or
                                 when a window translates a value that neither a constant nor a
                                 table in TABLES accounts for (so a new table form is not missed)
"""
import pathlib
import re
import sys
from collections import Counter

ROOT = pathlib.Path(__file__).resolve().parent.parent
LANGUAGES = ["EN", "PT", "HUN"]
LITERAL = r'"(?:[^"\\\n]|\\.)*"'
LITERALS = rf'(?:{LITERAL}\s*)+'
IDENT = r'[A-Za-z_]\w*'

# Calls that translate the argument at the given position, wherever they appear.
BUILT_IN_HELPERS = {"Loc": {0}, "tr": {0}, "QT_TR_NOOP": {0}, "QT_TRANSLATE_NOOP": {1},
                    "QCoreApplication::translate": {1}, "QApplication::translate": {1}}

# Tables whose captions a window translates while walking the rows. Each names the files that
# hold the table, the row pattern (each group one text; "each": every literal of the block,
# "filter": the file-type names of a "Name|*.ext|..." filter, "constants": the texts of the
# constants named in the block) and the translating calls, as "file: call", that read it.
TABLES = [
    ("src/shell/ui/Main.cpp", rf'\{{\s*"acl\w+"\s*,\s*({LITERALS})\s*,\s*\{{', None,
     ["src/shell/ui/Main.cpp: Tr(row.caption)"]),
    ("src/monitoring/ui/Monitoring.cpp", rf'\{{\s*"lv\w+"\s*,\s*\w+\s*,\s*({LITERALS})\s*\}}', None,
     ["src/monitoring/ui/Monitoring.cpp: Tr(l.caption)"]),
    ("src/monitoring/ui/MonitoringDetailPage.cpp", rf'\{{\s*w_\.ts\w+\s*,\s*({LITERALS})\s*\}}', None,
     ["src/monitoring/ui/MonitoringDetailPage.cpp: Tr(c.caption)"]),
    ("src/monitoring/ui/ChartHelp.cpp", r'lines\[\]\[2\]\s*=\s*\{(.*?)\};', "each",
     ["src/monitoring/ui/ChartHelp.cpp: Tr(line[0])", "src/monitoring/ui/ChartHelp.cpp: Tr(line[1])"]),
    ("src/monitoring/ui/MonitoringExportMenu.cpp",
     rf'\{{\s*TExportMenuEntry::\w+\s*,\s*"\w+"\s*,\s*({LITERALS})\s*\}}', None,
     ["src/monitoring/ui/MonitoringExportMenu.cpp: Tr(item.caption)"]),
    # The statistics block of the monitoring grids, also prefixed "Avg " in the SQL grid.
    ("src/monitoring/ui/MonitoringGridColumns.cpp", rf'\{{\s*({LITERALS})\s*,\s*VT::', None,
     ["src/monitoring/ui/MonitoringGridColumns.cpp: res(b.caption)",
      "src/monitoring/ui/MonitoringGridColumns.cpp: Loc(kBlock[k].caption)"]),
    # Trace grid columns {ID, "tvName", "Caption", type, field}: the header and the export.
    ("src/trace/*.cpp", rf'\{{\s*\d+\s*,\s*"tv\w+"\s*,\s*({LITERALS})\s*,', None,
     ["src/trace/ui/TraceGridModel.h: Loc(FSource->Columns()[size_t(section)].Caption)",
      "src/trace/ui/TraceImportExport.cpp: Loc(c.Caption)"]),
    ("src/trace/ui/TraceGridModel.cpp", r'kFooterColumns\[\]\s*=\s*\{(.*?)\};', "constants",
     ["src/trace/ui/TraceGridModel.cpp: Loc(f.Caption)"]),
    ("src/shell/ui/RegisterDatabase.cpp", rf'\{{\s*({LITERALS})\s*,\s*spe\w+\s*,\s*({LITERALS})\s*\}}', None,
     ["src/shell/ui/RegisterDatabase.cpp: L(t.label)", "src/shell/ui/RegisterDatabase.cpp: withUnit(t.unit)"]),
    # The report dialogs keep caption and introduction and show them at each language switch.
    ("src/shell/ui/*.cpp", rf'TSupportReportDialog\(\s*({LITERALS})\s*,\s*({LITERALS})\s*,', None,
     ["src/shell/ui/SupportReportDialog.cpp: Tr(caption_)", "src/shell/ui/SupportReportDialog.cpp: Tr(introduction_)"]),
    # The grid export's save dialog.
    ("src/shell/ZVK_Common.h", rf'QString\s+Title\s*=\s*QStringLiteral\(\s*({LITERALS})\)', None,
     ["src/monitoring/ui/MonitoringExportMenu.cpp: Tr(d.Title.toUtf8().constData())"]),
    ("src/shell/ZVK_Common.h", rf'QString\s+Filter\s*=\s*QStringLiteral\(\s*({LITERALS})\)', "filter",
     ["src/monitoring/ui/MonitoringExportMenu.cpp: Tr(parts[i].toUtf8().constData())"]),
]

KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "static_assert"}
FUNCTION = re.compile(rf'({IDENT}(?:::{IDENT})*)\s*\(([^()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?'
                      rf'(?:override\s*)?(?:->\s*[\w:<>*& ]+)?(?::[^{{}};]*)?\{{')
LAMBDA = re.compile(rf'\bauto\s+({IDENT})\s*=\s*\[[^\]]*\]\s*\(([^()]*)\)\s*(?:mutable\s*)?'
                    rf'(?:->\s*[\w:<>*& ]+)?\{{')
STRING_PARAM = re.compile(r'\b(?:char|string|QString|string_view)\b')
CONSTANT = r'(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?const\s+char\s*\*\s*(?:const\s+)?'


TOKENS = re.compile(r"//[^\n]*|/\*.*?\*/|(?<!\w)R\"([^()\\ ]{0,16})\(.*?\)\1\"|\"(?:[^\"\\\n]|\\.)*\"|'(?:[^'\\\n]|\\.)*'", re.S)


def strip_comments(source):
    """Blanks out comments, keeping literals and line breaks."""
    def blank(m):
        token = m.group(0)
        return re.sub(r"[^\n]", " ", token) if token.startswith("/") else token
    return TOKENS.sub(blank, source)


def unquote(chunk):
    parts = re.findall(LITERAL, chunk)
    text = "".join(p[1:-1] for p in parts)
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def closing(source, start, open_char, close_char):
    """Index just past the bracket matching the one at `start`."""
    depth, i, n = 0, start, len(source)
    while i < n:
        c = source[i]
        if c in "\"'":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            continue
        if c == open_char:
            depth += 1
        elif c == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def split_arguments(source, open_paren):
    """The top-level arguments of the call whose "(" is at `open_paren`."""
    args, depth, i, start = [], 0, open_paren + 1, open_paren + 1
    n = len(source)
    while i < n:
        c = source[i]
        if c in "\"'":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append(source[start:i].strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append(source[start:i].strip())
            start = i + 1
        i += 1
    return args


def parameters(text):
    names = []
    for p in text.split(","):
        p = p.split("=")[0].strip()
        m = re.search(rf'({IDENT})\s*$', p)
        names.append((m.group(1) if m else "", bool(STRING_PARAM.search(p))))
    return names


def short(name):
    return name if name in BUILT_IN_HELPERS else name.split("::")[-1]


def calls(source, helpers):
    """(helper, arguments) of every call of a helper in the source."""
    names = sorted(helpers, key=len, reverse=True)
    pattern = re.compile(r'(?<![\w.>:])(' + "|".join(re.escape(h) for h in names) + r')\s*\(')
    for m in pattern.finditer(source):
        yield m.group(1), split_arguments(source, m.end() - 1)


def definitions(source):
    """(name, parameters, body, is_lambda) of the functions and named lambdas of a source."""
    for regex in (FUNCTION, LAMBDA):
        for m in regex.finditer(source):
            name = m.group(1)
            if name in KEYWORDS:
                continue
            body_start = m.end() - 1
            body = source[body_start:closing(source, body_start, "{", "}")]
            yield short(name), parameters(m.group(2)), body, regex is LAMBDA


def declared_with_string(name, index, headers):
    """Whether a header declares the function with a string parameter at that position."""
    for m in re.finditer(rf'\b{re.escape(name)}\s*\(([^()]*)\)', headers):
        params = parameters(m.group(1))
        if index < len(params) and params[index][1]:
            return True
    return False


def find_helpers(sources, headers):
    """Translating helpers per file, and those reachable from every file (declared in a header)."""
    local = {path: {} for path in sources}
    passed = {path: set() for path in sources}  # parameters handed on, per file
    shared = dict(BUILT_IN_HELPERS)
    defs = {path: list(definitions(text)) for path, text in sources.items()}
    changed = True
    while changed:
        changed = False
        for path, found in defs.items():
            known = {**shared, **local[path]}
            for name, params, body, is_lambda in found:
                for index, (param, is_string) in enumerate(params):
                    if not param or not is_string or index in local[path].get(name, set()):
                        continue
                    if any(i < len(args) and args[i] == param
                           for helper, args in calls(body, known) for i in known[helper]):
                        local[path].setdefault(name, set()).add(index)
                        passed[path].add(param)
                        if not is_lambda and declared_with_string(name, index, headers):
                            shared.setdefault(name, set()).add(index)
                        changed = True
    return local, shared, passed


def constant_texts(name, source, headers):
    """The literals a `const char*` constant or array of that name holds."""
    definition = re.compile(rf'\b{re.escape(name)}\s*(\[[^\]]*\])?\s*=\s*(\{{[^{{}}]*\}}|{LITERALS})\s*;')
    for text in (source, headers):
        for m in definition.finditer(text):
            if not re.search(rf'{CONSTANT}(?:{IDENT}::)*$', text[max(0, m.start() - 120):m.start()]):
                continue
            if m.group(2).startswith("{"):
                return [unquote(lit) for lit in re.findall(LITERAL, m.group(2))]
            return [unquote(m.group(2))]
    return []


def argument_texts(arg, source, headers):
    if re.fullmatch(LITERALS, arg):
        return [unquote(arg)]
    # A choice between literals or constants: every alternative is translated.
    if re.fullmatch(rf'[^?]+\?\s*({LITERALS}|{IDENT})\s*:\s*({LITERALS}|{IDENT})', arg):
        texts = []
        for alt in re.split(r'\s*[?:]\s*', arg)[1:]:
            texts += argument_texts(alt.strip(), source, headers)
        return texts
    m = re.fullmatch(rf'({IDENT})(\s*\[[^\]]*\])?', arg)
    return constant_texts(m.group(1), source, headers) if m else []


def table_texts(relative, source, everywhere):
    texts = []
    for files, pattern, how, _ in TABLES:
        if not pathlib.PurePath(relative).match(files):
            continue
        for m in re.finditer(pattern, source, re.S):
            if how == "each":
                texts += [unquote(lit) for lit in re.findall(LITERAL, m.group(1))]
            elif how == "filter":
                texts += unquote(m.group(1)).split("|")[0::2]
            elif how == "constants":
                for name in re.findall(IDENT, m.group(1)):
                    texts += constant_texts(name, source, everywhere)
            else:
                texts += [unquote(g) for g in m.groups()]
    return texts


def collect(unresolved=None):
    sources = {}
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            sources[path] = strip_comments(path.read_text(encoding="utf-8"))
    headers = "\n".join(text for path, text in sources.items() if path.suffix == ".h")
    local, shared, passed = find_helpers(sources, headers)
    # Constants are looked up in the file itself, then in the headers, then anywhere.
    everywhere = headers + "\n" + "\n".join(text for path, text in sources.items() if path.suffix == ".cpp")
    texts = set()
    for path, source in sources.items():
        helpers = {**shared, **local[path]}
        for helper, args in calls(source, helpers):
            for i in helpers[helper]:
                if i < len(args):
                    found = argument_texts(args[i], source, everywhere)
                    texts.update(found)
                    declaration = re.fullmatch(rf'[\w:<>]+(?:\s+[\w:<>]+)*[\s*&]+{IDENT}', args[i])
                    if not found and unresolved is not None and not declaration and args[i] not in passed[path]:
                        unresolved.append(f"{path.relative_to(ROOT)}: {helper}({args[i]})")
        texts.update(unquote(m.group(1)) for m in re.finditer(rf'\brs\w*\s*=\s*({LITERALS})\s*;', source))
        texts.update(table_texts(str(path.relative_to(ROOT)), source, everywhere))
    return {t for t in texts if t}


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_language(ext):
    """Entries of a language file, read as the program reads it; problems found on the way."""
    path = ROOT / "Language" / f"dunmoor_Varkest.{ext}"
    entries, problems, name = {}, [], None
    for number, line in enumerate(path.read_text(encoding="utf-8-sig").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        german, tab, translation = line.partition("\t")
        if not tab:
            problems.append(f"line {number} has no tab")
            continue
        if german == "@language":
            name = unescape(translation)
            continue
        key = unescape(german)
        if key in entries:
            problems.append(f"line {number} repeats {key!r}")
        if not translation.strip():
            problems.append(f"line {number} has an empty translation of {key!r}")
        entries[key] = unescape(translation)
    if not name:
        problems.append("no @language line")
    return path, entries, problems


def placeholders(text):
    return Counter(re.findall(r'%(?:\d|[-+ 0#]*\d*(?:\.\d+)?[sdiufxX])', text))


def untraced_calls(unresolved):
    """Translating calls of values the script cannot follow and no table accounts for."""
    accounted = {call for *_, calls_ in TABLES for call in calls_}
    return [call for call in unresolved if call not in accounted]


def stale_tables():
    """Table patterns that no longer find a row in their files."""
    stale = []
    for files, pattern, how, _ in TABLES:
        paths = [p for p in ROOT.glob(files) if p.is_file()]
        if not any(re.search(pattern, strip_comments(p.read_text(encoding="utf-8")), re.S) for p in paths):
            stale.append(f"{files}: {pattern}")
    return stale


def main():
    unresolved = []
    texts = collect(unresolved)
    if "--unresolved" in sys.argv:
        print("\n".join(unresolved))
        return 0
    if "--check" not in sys.argv:
        for text in sorted(texts):
            print(text.replace("\n", "\\n"))
        return 0
    failed = False
    for call in untraced_calls(unresolved):
        print(f"translated value the script cannot follow (add its table to TABLES): {call}")
        failed = True
    for table in stale_tables():
        print(f"table pattern finds no row: {table}")
        failed = True
    for ext in LANGUAGES:
        path, entries, problems = read_language(ext)
        for problem in problems:
            print(f"{path.name}: {problem}")
            failed = True
        for text in sorted(texts - entries.keys()):
            print(f"{path.name}: missing: {text!r}")
            failed = True
        for text in sorted(entries.keys() - texts):
            print(f"{path.name}: not used: {text!r}")
            failed = True
        for text in sorted(texts & entries.keys()):
            if placeholders(text) != placeholders(entries[text]):
                print(f"{path.name}: placeholders differ: {text!r} -> {entries[text]!r}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
