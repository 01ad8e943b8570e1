#pragma once

// The archive a user sends to support: one .tar.gz with
//   README.txt            what is inside and what is not
//   startup-report.txt    program, system, hardware, switched-on trace keys
//   versions.txt          Orvane, Qt, the C library and every shared
//                         library the process has loaded
//   settings.plist        the user's settings, every value whose key ends in
//                         "password" replaced by "********"
//   logs/<current>.log    the log file being written (the newest one when
//   logs/<previous>.log   no process of this one writes) and the one before
// Passwords in the keyring are never read. Writing the archive sends nothing
// anywhere; the file is readable by its owner only.
//
// Independent of the program that uses it: orvane offers it in its menu and
// as "orvane --diagnostics FILE".

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class UserDefaults;

class DiagnosticsBundle
{
public:
    // Only the last part of a larger log file is taken.
    static constexpr qint64 kMaximumLogBytes = 16 * 1024 * 1024;

    struct Sources
    {
        QString logFolder;
        // Log files are the files of logFolder whose names begin with this
        // and end in ".log" ("orvane.").
        QString logFilePrefix;
        // The log file this process writes; empty: the newest one.
        QString currentLogFile;
        const UserDefaults* defaults = nullptr;
        QString programVersion;
    };

    // This program's log folder and file, settings and version.
    static Sources sourcesOfThisProgram();
    // "orvane-diagnostics-20250131-142501.tar.gz"
    static QString suggestedFileName(const QDateTime& now);

    explicit DiagnosticsBundle(const Sources& sources);

    QString currentLogFile() const;
    QString previousLogFile() const;
    QByteArray settings() const;
    QString versions() const;
    static QString startupReport();
    static QStringList librariesInUse();

    // Writes the archive (atomically); false with the reason in *error.
    bool writeTo(const QString& path, QString* error = nullptr) const;

private:
    QStringList logFilesNewestFirst() const;

    Sources m_sources;
};
