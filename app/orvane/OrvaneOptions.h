#pragma once

// The command line of orvane: its own options (--help, --version,
// --headless, --demo, --scenario FILE, --new-instance,
// --diagnostics FILE), launch arguments "-Key value" for the
// user defaults (read by UserDefaults itself) and telephone-number links.

#include <QString>
#include <QStringList>

struct OrvaneOptions
{
    bool help = false;
    bool version = false;
    bool headless = false;
    bool demo = false;
    // Start even though Orvane already runs (after asking, with a display).
    bool newInstance = false;
    QString scenario;
    // --diagnostics FILE: write the support archive there and exit.
    QString diagnosticsFile;
    // tel:, callto:, call: and orvane: links, in the order given.
    QStringList links;
    // Set when the command line cannot be used; the text says why.
    QString error;

    static OrvaneOptions parse(const QStringList& arguments);
    static QString helpText(const QString& programName);
};
