#pragma once

// Call scripts written by the tests, and the record that the recording script
// leaves: every run appends "begin", $ORVANE_HANDLER, the number of its
// arguments and the arguments, then "end" and its first argument, each text
// followed by a NUL byte, so that any text (new lines, quotes, an empty one)
// reads back exactly. With $ORVANE_TEST_SLOW naming a handler, the first run
// of that handler waits a second between the two marks.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ScriptTest {

// Writes an executable script (mode 0755) and answers its path.
inline QString writeScript(const QString& folder, const QString& name, const QByteArray& text)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    return path;
}

inline const QByteArray kRecorder = QByteArrayLiteral(
    "#!/bin/sh\n"
    "record() { printf '%s\\0' \"$@\" >> \"$ORVANE_TEST_RECORD\"; }\n"
    "record begin \"$ORVANE_HANDLER\" \"$#\" \"$@\"\n"
    "if [ \"$1\" = \"${ORVANE_TEST_SLOW-}\" ] && [ ! -e \"$ORVANE_TEST_RECORD.slow\" ]; then\n"
    "    : > \"$ORVANE_TEST_RECORD.slow\"\n"
    "    sleep 1\n"
    "fi\n"
    "record end \"$1\"\n");

struct Run
{
    QString environmentHandler;
    // The script's arguments, the handler first.
    QStringList arguments;
    bool ended = false;
};

// The runs of a record file in order; `interleaved` is set when a run began
// before the one before it had ended.
inline QList<Run> readRecord(const QString& path, bool* interleaved = nullptr)
{
    QFile file(path);
    QList<Run> runs;
    if (interleaved)
        *interleaved = false;
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    QList<QByteArray> texts = file.readAll().split('\0');
    texts.removeLast();
    qsizetype i = 0;
    const auto next = [&] { return i < texts.size() ? QString::fromUtf8(texts.at(i++)) : QString(); };
    while (i < texts.size()) {
        const QString mark = next();
        if (mark == QLatin1String("begin")) {
            if (interleaved && !runs.isEmpty() && !runs.last().ended)
                *interleaved = true;
            Run run;
            run.environmentHandler = next();
            const int count = next().toInt();
            for (int n = 0; n < count; ++n)
                run.arguments << next();
            runs << run;
        } else if (mark == QLatin1String("end")) {
            const QString handler = next();
            for (qsizetype r = runs.size() - 1; r >= 0; --r) {
                if (!runs[r].ended && runs[r].arguments.value(0) == handler) {
                    runs[r].ended = true;
                    break;
                }
            }
        }
    }
    return runs;
}

// The handler of each run, in order.
inline QStringList handlersOf(const QList<Run>& runs)
{
    QStringList handlers;
    for (const Run& run : runs)
        handlers << run.arguments.value(0);
    return handlers;
}

// The rows of a CSV file as Python's csv module reads them.
inline QList<QStringList> csvRows(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    print(json.dumps(list(csv.reader(f))))\n"),
            path });
    python.waitForFinished(30000);
    QList<QStringList> rows;
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue& row : array)
        rows << row.toVariant().toStringList();
    return rows;
}

} // namespace ScriptTest
