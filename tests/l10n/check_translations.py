#!/usr/bin/env python3
"""Checks that every user-visible text of Orvane has a translation.

Every text a user sees is looked up by its key in a table
(KVLocalized("Table", "key", "English text") and the functions built on it);
the translations live in JSON tables <Table>.<language>.json (share/l10n/ for
the application, plugins/<plug-in>/l10n/ for a plug-in). This program reads
the sources, collects every key that can be shown, and reports

  * each key that has no text in a language's table (by table, with the
    English text, ready to be translated and added to the named file);
  * each lookup whose key it cannot read from the source (a key computed at
    run time), so that no text escapes the check unnoticed;
  * each text shown without a lookup at all (a literal handed straight to a
    window, menu or label).

How keys are found:
  * calls of KVLocalized, KVLocalizedFormat and localizedString with string
    literals (or constants holding one) as table and key;
  * calls of the small wrappers that files define around them
    (QString text(const char* key, const char* english) { return
    KVLocalized("Orvane", key, english); }): recognised by their definition;
  * tables of keys and English texts, marked with a comment line
    "// l10n-table Table" right before the table: every run of adjacent
    string literals in it counts as key, English, key, English ...;
  * the display names of the logging categories (share/LoggingConfig.json).

Usage: check_translations.py [--source DIR] [--language de] [--list]
Exit status 0 when everything is translated, 1 otherwise.
"""

import argparse
import json
import os
import re
import sys
from collections import defaultdict

SOURCE_FOLDERS = ["KVFoundation", "KVTelephony", "app", "plugins"]
# Functions that look a text up: name -> (table, key, English) argument indexes.
LOCALIZERS = {
    "KVLocalized": (0, 1, 2),
    "KVLocalizedFormat": (0, 1, 2),
    "localizedString": (0, 1, 2),
}
# Lookups whose keys are not texts of Orvane's windows, with the reason.
NOT_SHOWN = {
    "KVTelephony/src/HTTPServer.cpp": "HTTP reason phrases sent to HTTP clients",
}
# Lookups whose keys come from a data file read by check_data_keys().
KEYS_FROM_DATA = {
    "app/diagnostics/LoggingConfiguration.cpp": "share/LoggingConfig.json",
}
# Window, menu and label setters that must be given looked-up texts.
TEXT_SETTERS = ("setWindowTitle", "setText", "addAction", "setToolTip", "setPlaceholderText",
                "QLabel", "QPushButton", "QCheckBox", "QRadioButton", "QGroupBox", "addMenu",
                "setTitle", "showMessage", "addRow", "setStatusTip")
LITERAL_WRAPPERS = ("QStringLiteral", "QLatin1String", "QLatin1StringView", "QString::fromUtf8",
                    "QString::fromLatin1", "QString")

TOKEN = re.compile(r'''
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])*')
  | (?P<name>[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)
  | (?P<number>\d[\w.']*)
  | (?P<punct>->|::|[^\s\w])
''', re.VERBOSE | re.DOTALL)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def unquote(literal):
    body = literal[literal.index('"') + 1:-1]
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            nxt = body[i + 1]
            if nxt == "x":
                digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group(0)
                out.append(chr(int(digits, 16)))
                i += 2 + len(digits)
                continue
            out.append(ESCAPES.get(nxt, nxt))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokenize(source):
    tokens, markers = [], []
    line = 1
    pos = 0
    for match in TOKEN.finditer(source):
        line += source.count("\n", pos, match.start())
        pos = match.start()
        kind = match.lastgroup
        text = match.group(0)
        if kind == "comment":
            marker = re.match(r'//\s*l10n-table\s+(\w+)(?:\s+key-prefix\s+"([^"]*)")?', text)
            if marker:
                markers.append((len(tokens), marker.group(1), marker.group(2) or "", line))
        else:
            tokens.append(Token(kind, text, line))
    # Preprocessor lines (#include "x.h") hold literals that are no texts.
    return tokens, markers


def literal_runs(tokens):
    """Runs of comma-separated string literals ("a", "b" "c", "d" gives
    [a, bc, d]); any other token ends a run."""
    runs, run, item, after_comma = [], [], None, False
    for token in tokens:
        if token.kind == "string":
            item = (item or "") + unquote(token.text)
            continue
        if item is not None:
            run.append(item)
            item = None
            if token.text == ",":
                continue
        if len(run) >= 2:
            runs.append(run)
        run = []
    if item is not None:
        run.append(item)
    if len(run) >= 2:
        runs.append(run)
    return runs


def is_technical(text):
    """A value rather than a text, the same in every language: an address, a
    directory name, a host (no spaces, with one of : / = @ .)."""
    return not re.search(r"\s", text) and re.search(r"[:/=@.]", text) is not None


def strip_preprocessor(source):
    return re.sub(r"^[ \t]*#[^\n]*", lambda m: "\n" * m.group(0).count("\n"), source, flags=re.MULTILINE)


def matching(tokens, index, open_text, close_text):
    """Index of the token closing the bracket at index."""
    depth = 0
    for i in range(index, len(tokens)):
        if tokens[i].text == open_text:
            depth += 1
        elif tokens[i].text == close_text:
            depth -= 1
            if depth == 0:
                return i
    return len(tokens) - 1


def split_arguments(tokens, open_index):
    close = matching(tokens, open_index, "(", ")")
    arguments, current, depth = [], [], 0
    for token in tokens[open_index + 1:close]:
        if token.text in "([{":
            depth += 1
        elif token.text in ")]}":
            depth -= 1
        if token.text == "," and depth == 0:
            arguments.append(current)
            current = []
        else:
            current.append(token)
    if current:
        arguments.append(current)
    return arguments, close


def unwrapped(argument):
    """The argument without a QStringLiteral(...)/QString::fromUtf8(...) around it."""
    if len(argument) > 3 and argument[0].kind == "name" and argument[0].text in LITERAL_WRAPPERS \
            and argument[1].text == "(" and argument[-1].text == ")":
        return argument[2:-1]
    return argument


def literal_value(argument, constants):
    """The text of an argument made of string literals (possibly wrapped in
    QStringLiteral(...) and the like, or a constant holding one), else None."""
    if not argument:
        return None
    if argument[0].kind == "name" and argument[0].text in LITERAL_WRAPPERS and len(argument) > 2 \
            and argument[1].text == "(" and argument[-1].text == ")":
        argument = argument[2:-1]
    if len(argument) == 1 and argument[0].kind == "name" and argument[0].text in constants:
        return constants[argument[0].text]
    if all(t.kind == "string" for t in argument):
        return "".join(unquote(t.text) for t in argument)
    return None


def constants_of(tokens):
    """NAME -> text for `const char* const NAME = "..."`, `constexpr char NAME[] = "..."`."""
    constants = {}
    for i, token in enumerate(tokens[:-2]):
        if token.kind == "name" and tokens[i + 1].text == "=" and tokens[i + 2].kind == "string":
            j = i + 2
            parts = []
            while j < len(tokens) and tokens[j].kind == "string":
                parts.append(unquote(tokens[j].text))
                j += 1
            if tokens[j].text == ";":
                constants[token.text] = "".join(parts)
        elif token.kind == "name" and tokens[i + 1].text == "[" and i + 4 < len(tokens) \
                and tokens[i + 2].text == "]" and tokens[i + 3].text == "=" and tokens[i + 4].kind == "string":
            constants[token.text] = unquote(tokens[i + 4].text)
    return constants


def enclosing_parameters(tokens, index):
    """Parameter names of the function whose body holds tokens[index]."""
    depth = 0
    for i in range(index, -1, -1):
        text = tokens[i].text
        if text == "}":
            depth += 1
        elif text == "{":
            if depth == 0:
                j = i - 1
                while j >= 0 and tokens[j].kind == "name" and tokens[j].text in ("const", "noexcept", "override"):
                    j -= 1
                if j >= 0 and tokens[j].text == ")":
                    depth_p, k = 0, j
                    while k >= 0:
                        if tokens[k].text == ")":
                            depth_p += 1
                        elif tokens[k].text == "(":
                            depth_p -= 1
                            if depth_p == 0:
                                break
                        k -= 1
                    if k > 0 and tokens[k - 1].kind == "name":
                        arguments, _ = split_arguments(tokens, k)
                        names = [a[-1].text if a and a[-1].kind == "name" else None for a in arguments]
                        return tokens[k - 1].text, names
            else:
                depth -= 1
    return None, []


class Scan:
    def __init__(self, root):
        self.root = root
        self.texts = defaultdict(dict)  # table -> key -> (English, where)
        self.problems = []
        self.files = {}

    def add(self, table, key, english, where):
        if key:
            self.texts[table].setdefault(key, (english if english is not None else key, where))

    def load(self):
        for folder in SOURCE_FOLDERS:
            for directory, _, names in os.walk(os.path.join(self.root, folder)):
                for name in sorted(names):
                    if name.endswith((".cpp", ".h")):
                        path = os.path.join(directory, name)
                        relative = os.path.relpath(path, self.root)
                        with open(path, encoding="utf-8") as f:
                            source = strip_preprocessor(f.read())
                        tokens, markers = tokenize(source)
                        self.files[relative] = (tokens, markers, constants_of(tokens))

    def localizer_calls(self, tokens, names):
        for i, token in enumerate(tokens[:-1]):
            if token.kind != "name" or tokens[i + 1].text != "(":
                continue
            base = token.text.split("::")[-1]
            if token.text in names or base in names:
                places = names.get(token.text) or names.get(base)
                # A declaration or definition is no call.
                if i > 0 and (tokens[i - 1].kind == "name" and tokens[i - 1].text not in ("return", "else")
                              or tokens[i - 1].text in ("*", "&")):
                    continue
                arguments, _ = split_arguments(tokens, i + 1)
                yield i, places, arguments

    def wrappers(self):
        """Functions that pass their parameters on as table-less key and
        English text of a lookup in a fixed table: name -> (table, key, English)."""
        found = defaultdict(dict)  # file -> name -> places
        for relative, (tokens, _, constants) in self.files.items():
            if relative in NOT_SHOWN:
                continue
            for i, places, arguments in self.localizer_calls(tokens, LOCALIZERS):
                table = literal_value(arguments[places[0]], constants) if len(arguments) > places[0] else None
                key_arg = arguments[places[1]] if len(arguments) > places[1] else []
                if table is None or literal_value(key_arg, constants) is not None:
                    continue
                function, parameters = enclosing_parameters(tokens, i)
                if not function or len(key_arg) != 1 or key_arg[0].text not in parameters:
                    continue
                english_arg = arguments[places[2]] if len(arguments) > places[2] else []
                english_index = parameters.index(english_arg[0].text) \
                    if len(english_arg) == 1 and english_arg[0].text in parameters else None
                found[relative][function] = (table, parameters.index(key_arg[0].text), english_index)
        return found

    def collect(self):
        wrappers = self.wrappers()
        # A wrapper defined as a class member (Class::name) is called from
        # other files by that name.
        qualified = {name: places for places_by_name in wrappers.values() for name, places in places_by_name.items() if "::" in name}
        for relative, (tokens, markers, constants) in self.files.items():
            local = dict(wrappers.get(relative, {}))
            local.update({name.split("::")[-1]: places for name, places in local.items()})
            self.collect_lookups(relative, tokens, constants)
            calls = dict(qualified)
            calls.update(local)
            for i, (table, key_index, english_index), arguments in self.localizer_calls(tokens, calls):
                if len(arguments) <= key_index:
                    continue
                key = literal_value(arguments[key_index], constants)
                english = literal_value(arguments[english_index], constants) \
                    if english_index is not None and len(arguments) > english_index else None
                if key is not None:
                    self.add(table, key, english, f"{relative}:{tokens[i].line}")
                elif not self.covered_by_table(relative, markers, table, arguments[key_index], tokens, i):
                    self.problems.append(f"{relative}:{tokens[i].line}: the key of this text is not written in "
                                         f"the source; mark its table with '// l10n-table {table}'")
            self.collect_tables(relative, tokens, markers)
            self.collect_unlooked_texts(relative, tokens)

    def collect_lookups(self, relative, tokens, constants):
        for i, places, arguments in self.localizer_calls(tokens, LOCALIZERS):
            if len(arguments) <= places[1]:
                continue
            table = literal_value(arguments[places[0]], constants)
            key = literal_value(arguments[places[1]], constants)
            english = literal_value(arguments[places[2]], constants) if len(arguments) > places[2] else None
            if table is not None and key is not None:
                self.add(table, key, english, f"{relative}:{tokens[i].line}")
                continue
            function, parameters = enclosing_parameters(tokens, i)
            key_arg = unwrapped(arguments[places[1]])
            if len(key_arg) == 1 and key_arg[0].text in parameters:
                continue  # a wrapper; its callers are checked
            if relative in NOT_SHOWN or relative in KEYS_FROM_DATA:
                continue
            _, markers, _ = self.files[relative]
            if table is not None and self.covered_by_table(relative, markers, table, key_arg, tokens, i):
                continue
            self.problems.append(f"{relative}:{tokens[i].line}: the key of this text is not written in the "
                                 f"source; mark its table with '// l10n-table {table or 'Table'}'")

    @staticmethod
    def covered_by_table(relative, markers, table, argument, tokens, index):
        return any(marked == table for _, marked, _, _ in markers)

    def collect_tables(self, relative, tokens, markers):
        for index, table, prefix, line in markers:
            # The table's initializer: from the first "{" after the mark to its end.
            start = next((i for i in range(index, len(tokens)) if tokens[i].text == "{"), None)
            if start is None:
                self.problems.append(f"{relative}:{line}: no table after the l10n-table mark")
                continue
            end = matching(tokens, start, "{", "}")
            for run in literal_runs(tokens[start:end + 1]):
                for k in range(0, len(run) - 1, 2):
                    self.add(table, prefix + run[k], run[k + 1], f"{relative}:{line}")

    def collect_unlooked_texts(self, relative, tokens):
        for i, token in enumerate(tokens[:-1]):
            if token.kind == "name" and token.text.split("::")[-1] in ("tr", "translate", "trUtf8") \
                    and tokens[i + 1].text == "(" and (i == 0 or tokens[i - 1].text not in (".", "->")):
                arguments, _ = split_arguments(tokens, i + 1)
                if any(literal_value(a, {}) for a in arguments):
                    self.problems.append(f"{relative}:{token.line}: {token.text}() is not Orvane's way of "
                                         f"translating; use KVLocalized(\"Table\", \"key\", \"English\")")
                continue
            if token.kind != "name" or token.text.split("::")[-1] not in TEXT_SETTERS or tokens[i + 1].text != "(":
                continue
            arguments, _ = split_arguments(tokens, i + 1)
            for argument in arguments:
                text = literal_value(argument, {})
                if text and re.search(r"[A-Za-z]{2}", text) and not is_technical(text):
                    self.problems.append(f"{relative}:{token.line}: the text \"{text}\" is shown without a "
                                         f"lookup; use KVLocalized(\"Table\", \"key\", \"{text}\")")

    def logging_categories(self):
        path = os.path.join(self.root, "share", "LoggingConfig.json")
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            config = json.load(f)

        def walk(value):
            if isinstance(value, dict):
                for k, v in value.items():
                    if k == "displayName" and isinstance(v, str):
                        self.add("Orvane", v, v, "share/LoggingConfig.json")
                    else:
                        walk(v)
            elif isinstance(value, list):
                for v in value:
                    walk(v)
        walk(config)


def placeholders(text):
    """The format placeholders of a text (%@, %d, %lu, %1$@ ...), position
    numbers left out and sorted, so that a translation may reorder them."""
    return sorted(re.sub(r"\d+\$", "", p) for p in re.findall(r"%(?:\d+\$)?l{0,2}[@a-zA-Z]", text.replace("%%", "")))


def desktop_entry_problems(root, language):
    """Keys of the desktop entry's groups (the entry and its actions) that
    have no [language] variant."""
    problems = []
    for name in sorted(os.listdir(os.path.join(root, "packaging"))) \
            if os.path.isdir(os.path.join(root, "packaging")) else []:
        if not name.endswith((".desktop", ".desktop.in", ".desktop-actions")):
            continue
        path = os.path.join(root, "packaging", name)
        group, keys = None, {}
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for line in lines + ["[end]"]:
            if line.startswith("["):
                for key in ("Name", "GenericName", "Comment", "Keywords"):
                    if key in keys and f"{key}[{language}]" not in keys:
                        problems.append(f"packaging/{name}: {group} has {key} without {key}[{language}]")
                group, keys = line, {}
            elif "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value
    return problems


def table_files(root, language):
    """Table name -> path of its translation file (existing or to be made)."""
    files = {}
    plugins = os.path.join(root, "plugins")
    plugin_folders = sorted(os.listdir(plugins)) if os.path.isdir(plugins) else []
    for directory in [os.path.join(root, "share", "l10n")] + \
            [os.path.join(plugins, p, "l10n") for p in plugin_folders]:
        if os.path.isdir(directory):
            for name in sorted(os.listdir(directory)):
                match = re.fullmatch(r"(\w+)\.(\w+)\.json", name)
                if match:
                    files.setdefault(match.group(1), os.path.join(directory, f"{match.group(1)}.{language}.json"))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--language", default="de")
    parser.add_argument("--list", action="store_true", help="print every key found, by table")
    options = parser.parse_args()
    root = os.path.abspath(options.source)

    scan = Scan(root)
    scan.load()
    scan.collect()
    scan.logging_categories()

    if options.list:
        for table in sorted(scan.texts):
            for key, (english, where) in sorted(scan.texts[table].items()):
                print(f"{table}\t{key}\t{english}\t{where}")
        return 0

    files = table_files(root, options.language)
    missing = 0
    for table in sorted(scan.texts):
        path = files.get(table, os.path.join(root, "share", "l10n", f"{table}.{options.language}.json"))
        translations = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                translations = json.load(f)
        absent = [(key, english, where) for key, (english, where) in sorted(scan.texts[table].items())
                  if not str(translations.get(key, "")).strip()]
        for key, (english, where) in sorted(scan.texts[table].items()):
            text = translations.get(key)
            if text and placeholders(text) != placeholders(english):
                scan.problems.append(f"{os.path.relpath(path, root)}: {json.dumps(key, ensure_ascii=False)}: the "
                                     f"translation's placeholders {placeholders(text)} differ from the English "
                                     f"{placeholders(english)} ({where})")
        stale = sorted(set(translations) - set(scan.texts[table]))
        if stale:
            print(f"{os.path.relpath(path, root)}: not used any more (may be removed): "
                  + ", ".join(json.dumps(k, ensure_ascii=False) for k in stale))
        if absent:
            print(f"{os.path.relpath(path, root)}: {len(absent)} of {len(scan.texts[table])} texts of the table "
                  f"{table} have no translation ({options.language}); add:")
            for key, english, where in absent:
                print(f"    {json.dumps(key, ensure_ascii=False)}: \"\",   "
                      f"// {json.dumps(english, ensure_ascii=False)} ({where})")
            missing += len(absent)
    scan.problems += desktop_entry_problems(root, options.language)
    for problem in scan.problems:
        print(problem)
    total = sum(len(t) for t in scan.texts.values())
    if missing or scan.problems:
        print(f"{missing} of {total} texts lack a translation ({options.language}); "
              f"{len(scan.problems)} texts cannot be checked")
        return 1
    print(f"all {total} texts of {len(scan.texts)} tables are translated ({options.language})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
