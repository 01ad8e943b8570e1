#pragma once

// Sends standard error (file descriptor 2) into a temporary file for the
// lifetime of the object, so that tests can read the lines the logger wrote.
// A capture starts with the logger's repeat windows closed, so that a line an
// earlier test wrote a moment ago is written again.

#include "KVFoundation/KVLog.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class StderrCapture
{
public:
    StderrCapture()
    {
        KVLog::flushRepeatedLines();
        m_file.open();
        ::fflush(stderr);
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QByteArray bytes() const
    {
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QString text() const { return QString::fromUtf8(bytes()); }
    // How often a line containing the text was logged: a line written counts
    // once, a summary "... (repeated N times)" of it N times.
    int occurrencesOf(const QString& fragment) const
    {
        KVLog::flushRepeatedLines();
        static const QRegularExpression summary(QStringLiteral(" \\(repeated (\\d+) times?\\)$"));
        int count = 0;
        for (const QString& line : text().split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.contains(fragment))
                continue;
            const QRegularExpressionMatch match = summary.match(line);
            count += match.hasMatch() ? match.captured(1).toInt() : 1;
        }
        return count;
    }
    // The written lines without the logger's prefix ("date time name[pid:tid] ").
    QStringList messages() const
    {
        QStringList out;
        const QStringList lines = text().split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const qsizetype end = line.indexOf(QStringLiteral("] "));
            out << (end >= 0 ? line.mid(end + 2) : line);
        }
        return out;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
