#pragma once

// What "orvane --headless" writes to standard output instead of showing
// windows: one line per caller information the caller display shows or lets
// replace a block, one line per connection-status text, and one line per call
// the user's line places (which the caller-ID window does not show). Each
// line is flushed at once, so a program reading the output sees it
// immediately. Every value is escaped (escaped()) before it reaches the
// terminal.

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
    // "NOTICE <text>": something the user must know (a settings file kept
    // aside, settings that cannot be saved), flattened like a status.
    static QString noticeLine(const QString& text);
    // What a terminal must not interpret: control characters (C0, C1, DEL)
    // become "\xNN", the directional embeddings, overrides and isolates
    // "\uNNNN", and a backslash "\\", so that a name from a telephone system
    // or a directory cannot move the cursor, ring, retitle the terminal or
    // reorder the rest of the line.
    static QString escaped(const QString& text);

    explicit HeadlessOutput(FILE* stream = stdout, QObject* parent = nullptr);
    // Writes the lines for everything this arbiter shows from now on.
    void follow(KVGhostWindowArbiter* arbiter);
    // Writes an OUTGOING line for every call the controller sees placed.
    void follow(AppController* controller);
    void writeLine(const QString& line);

private:
    FILE* m_stream;
};
