/*
 * Manages the XDG autostart desktop entry. The constructor fixes the folder and the command,
 * isEnabled reads the file line by line, and setEnabled either writes the file through QSaveFile
 * or deletes it.
 */
#include "orvane/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

// An Exec value: quoted when it holds characters the desktop entry format
// reserves, with its backslashes, quotes, backquotes and dollars escaped.
QString execArgument(const QString& program)
{
    // These are the characters the desktop entry Exec rules reserve; any one of them forces
    // quoting.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = program;
    // Percent is doubled in every case, because a single one starts a field code.
    quoted.replace(u'%', QLatin1String("%%"));
    if (std::none_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); }))
        return quoted;
    // Backslashes are replaced first so that later escapes are not doubled. Each escape is doubled
    // once more because string values are unescaped before Exec quoting. Example: /opt/my app/run
    // becomes "/opt/my app/run", wrapped in quotes.
    quoted.replace(u'\\', QLatin1String("\\\\\\\\")).replace(u'"', QLatin1String("\\\\\"")).replace(u'`', QLatin1String("\\\\`")).replace(u'$', QLatin1String("\\\\$"));
    return u'"' + quoted + u'"';
}

} // namespace

AutostartEntry::AutostartEntry(const QString& folder, const QString& command)
    : m_folder(folder.isEmpty()
              ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")
              : folder),
      m_command(command.isEmpty() ? QCoreApplication::applicationFilePath() : command)
{ }

QString AutostartEntry::path() const
{
    return m_folder + QStringLiteral("/org.orvane.Orvane.desktop");
}

bool AutostartEntry::isEnabled() const
{
    QFile file(path());
    // A missing or unreadable file counts as off.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool AutostartEntry::setEnabled(bool enabled, QString* error)
{
    if (!enabled) {
        QFile file(path());
        // Disabling an entry that does not exist succeeds.
        if (file.exists() && !file.remove()) {
            *error = file.errorString();
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(m_folder);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old entry in place.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write("[Desktop Entry]\nType=Application\nName=Orvane\n"
               "Comment=Shows who is calling and dials numbers on your telephone line\n"
               "Exec="
        + execArgument(m_command).toUtf8()
        + "\nIcon=org.orvane.Orvane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
