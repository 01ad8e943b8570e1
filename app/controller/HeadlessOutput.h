#pragma once

// What "orvane --headless" writes to standard output instead of showing
// windows: one line per caller information the caller display shows or lets
// replace a block, and one line per connection-status text. Each line is
// flushed at once, so a program reading the output sees it immediately.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdio>

class KVGhostWindowArbiter;

class HeadlessOutput : public QObject
{
    Q_OBJECT
public:
    // "CALLER uid=... name=... organization=... number=... connection=..."
    // (empty values stay empty, line breaks in values become blanks).
    static QString callerLine(const QVariantMap& callerInformation);
    // "STATUS <text>" with each line break replaced by " / ".
    static QString statusLine(const QString& text);
    // "ALERT <message> / <informative text>": what an alert would tell.
    static QString alertLine(const QString& message, const QString& informativeText);

    explicit HeadlessOutput(FILE* stream = stdout, QObject* parent = nullptr);
    // Writes the lines for everything this arbiter shows from now on.
    void follow(KVGhostWindowArbiter* arbiter);
    void writeLine(const QString& line);

private:
    FILE* m_stream;
};
