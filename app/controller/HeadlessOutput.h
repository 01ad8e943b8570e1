#pragma once

// What "orvane --headless" writes to standard output instead of showing
// windows: one line per caller information the caller display shows or lets
// replace a block, one line per connection-status text, and one line per call
// the user's line places (which the caller-ID window does not show). Each
// line is flushed at once, so a program reading the output sees it
// immediately.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdio>

class AppController;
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
    // "OUTGOING uid=... number=... connection=..." (the called number in
    // phone-book form).
    static QString outgoingLine(const QString& uid, const QString& number, const QString& connectionName);
    // "ALERT <message> / <informative text>": what an alert would tell.
    static QString alertLine(const QString& message, const QString& informativeText);

    explicit HeadlessOutput(FILE* stream = stdout, QObject* parent = nullptr);
    // Writes the lines for everything this arbiter shows from now on.
    void follow(KVGhostWindowArbiter* arbiter);
    // Writes an OUTGOING line for every call the controller sees placed.
    void follow(AppController* controller);
    void writeLine(const QString& line);

private:
    FILE* m_stream;
};
