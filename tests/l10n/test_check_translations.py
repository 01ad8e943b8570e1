#!/usr/bin/env python3
"""The translation check on small source trees: each way of looking a text
up is found, and each way a text can escape translation is reported."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_translations.py")


def run_checker(files):
    """Writes files (path -> text; dicts are written as JSON) into a fresh
    tree and runs the check on it: (exit status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, content in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(json.dumps(content, ensure_ascii=False) if isinstance(content, dict)
                        else textwrap.dedent(content))
        result = subprocess.run([sys.executable, CHECKER, "--source", root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


SOURCE = """
    #include "KVFoundation/KVLocalization.h"
    namespace {
    QString text(const char* key, const char* english) { return KVLocalized("Orvane", key, english); }
    // l10n-table Orvane
    const Row kRows[] = {
        {1, "Row: one", "one", "Row: " "two", "two"},
        {QLatin1String("x"), "Row: three", "three", true},
    };
    }
    void Window::build()
    {
        setWindowTitle(KVLocalized("Orvane", "Window title", "Window"));
        m_label->setText(KVLocalizedFormat("Orvane", "Calls: %d", "%d calls", count));
        m_button->setText(text("Button: dial", "Dial"));
    }
    """

ALL_GERMAN = {"Window title": "Fenster", "Calls: %d": "%d Anrufe", "Button: dial": "Wählen",
              "Row: one": "eins", "Row: two": "zwei", "Row: three": "drei"}


class TranslationCheckTest(unittest.TestCase):
    def test_every_way_of_looking_up_is_found(self):
        status, output = run_checker({"app/Window.cpp": SOURCE, "share/l10n/Orvane.de.json": ALL_GERMAN})
        self.assertEqual(status, 0, output)
        self.assertIn("all 6 texts of 1 tables are translated", output)

    def test_missing_texts_are_named_with_their_table_and_english(self):
        german = {k: v for k, v in ALL_GERMAN.items() if k not in ("Button: dial", "Row: two")}
        german["Window title"] = "  "
        status, output = run_checker({"app/Window.cpp": SOURCE, "share/l10n/Orvane.de.json": german})
        self.assertEqual(status, 1, output)
        self.assertIn("share/l10n/Orvane.de.json: 3 of 6 texts of the table Orvane", output)
        for expected in ('"Button: dial": "",   // "Dial" (app/Window.cpp:', '"Row: two": ""',
                         '"Window title": ""'):
            self.assertIn(expected, output)
        self.assertNotIn('"Row: one": ""', output)

    def test_a_table_without_a_file_names_the_file_to_make(self):
        status, output = run_checker({"plugins/phone/Plugin.cpp": """
            QString Plugin::localized(const Plugin* p, const char* key, const char* englishText)
            {
                return p ? p->localizedString("PhonePlugin", key, englishText) : KVLocalized("PhonePlugin", key, englishText);
            }
            """, "plugins/phone/Connection.cpp": """
            void Connection::fail() { report(Plugin::localized(plugin(), "No phone", "No phone found")); }
            """})
        self.assertEqual(status, 1, output)
        self.assertIn("share/l10n/PhonePlugin.de.json: 1 of 1 texts", output)
        self.assertIn('"No phone": "",   // "No phone found"', output)

    def test_texts_that_escape_the_check_are_reported(self):
        """(a case with None is a value that needs no translation)"""
        cases = {
            "computed key": ("""
                QString describe(int code) { return KVLocalized("Orvane", names[code], "x"); }
                """, "app/Code.cpp:2: the key of this text is not written in the source"),
            "literal in a window": ("""
                void W::build() { setWindowTitle(QStringLiteral("Caller ID")); }
                """, 'the text "Caller ID" is shown without a lookup'),
            "Qt Linguist": ("""
                void W::build() { m_button->setText(tr("Dial")); }
                """, "app/Code.cpp:2: tr() is not Orvane's way of translating"),
            "example value, the same in every language": ("""
                void W::build() { m_server->setPlaceholderText(QStringLiteral("ldap://ldap.example.com")); }
                """, None),
            "literal button": ("""
                void W::build() { auto* b = new QPushButton("Dial"); }
                """, 'the text "Dial" is shown without a lookup'),
        }
        for name, (source, expected) in cases.items():
            if expected is None:
                with self.subTest(name):
                    status, output = run_checker({"app/Code.cpp": source})
                    self.assertEqual(status, 0, output)
                continue
            with self.subTest(name):
                status, output = run_checker({"app/Code.cpp": source})
                self.assertEqual(status, 1, output)
                self.assertIn(expected, output)

    def test_translations_keep_the_placeholders(self):
        german = dict(ALL_GERMAN, **{"Calls: %d": "Anrufe"})
        status, output = run_checker({"app/Window.cpp": SOURCE, "share/l10n/Orvane.de.json": german})
        self.assertEqual(status, 1, output)
        self.assertIn("placeholders [] differ from the English ['%d']", output)
        reordered = {"app/A.cpp": 'void f() { g(KVLocalized("T", "k", "%1$@ and %2$@")); }',
                     "share/l10n/T.de.json": {"k": "%2$@ und %1$@"}}
        self.assertEqual(run_checker(reordered)[0], 0)

    def test_the_desktop_entry_needs_german_names(self):
        entry = "[Desktop Entry]\nName=Orvane\nName[de]=Orvane\nComment=Calls\n@ORVANE_DESKTOP_ACTIONS@\n"
        actions = ("# actions\n[Desktop Action Dial]\nName=Dial\nName[de]=Wählen\n\n"
                   "[Desktop Action DialSelection]\nName=Dial selected number\n")
        status, output = run_checker({"packaging/org.orvane.Orvane.desktop.in": entry,
                                      "packaging/orvane-ctl.desktop-actions": actions})
        self.assertEqual(status, 1, output)
        self.assertIn("org.orvane.Orvane.desktop.in: [Desktop Entry] has Comment without Comment[de]", output)
        self.assertIn("[Desktop Action DialSelection] has Name without Name[de]", output)
        self.assertNotIn("[Desktop Action Dial] has", output)


if __name__ == "__main__":
    unittest.main()
