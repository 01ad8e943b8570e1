/*
 * Reads the KEY=value lines of os-release into a hash. Version texts are compared by splitting
 * them into runs of digits, runs of other characters and single dots, then comparing part by part.
 * The panel controller uses these functions with the version part of a stored text and the current
 * VERSION_ID to notice a newer major release.
 */
#include "tiptel/TiptelOperatingSystem.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace {

// os-release is searched in /etc first and /usr/lib second (os-release(5)).
QHash<QString, QString> readOsRelease(const QString& path)
{
    const QStringList candidates = path.isEmpty()
        ? QStringList { QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release") }
        : QStringList { path };
    QHash<QString, QString> values;
    for (const QString& candidate : candidates) {
        QFile file(candidate);
        // The first candidate that opens is used alone, even when it holds no values.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // Lines that start with '=' or contain no '=' are skipped.
            if (line.startsWith(QLatin1Char('#')) || equals <= 0)
                continue;
            QString value = line.mid(equals + 1).trimmed();
            // Matching quotes around the value are removed, so NAME="Debian GNU/Linux" gives
            // Debian GNU/Linux; escaped quotes inside become plain quotes.
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            // A key that appears again later overwrites the earlier value.
            values.insert(line.left(equals), value);
        }
        return values;
    }
    return values;
}

enum class PartType { Number, String, Separator };

PartType typeOf(QChar c)
{
    if (c == QLatin1Char('.'))
        return PartType::Separator;
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? PartType::Number : PartType::String;
}

QStringList splitVersion(const QString& version)
{
    QStringList parts;
    for (const QChar c : version) {
        const PartType type = typeOf(c);
        // Dots never merge, so ".." stays two parts. Example: "1.0b1" gives "1", ".", "0", "b",
        // "1".
        if (!parts.isEmpty() && type != PartType::Separator && typeOf(parts.last().front()) == type)
            parts.last().append(c);
        else
            parts.append(QString(c));
    }
    return parts;
}

int sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

namespace TiptelOperatingSystem {

QString osVersionString(const QString& osReleasePath)
{
    return readOsRelease(osReleasePath).value(QStringLiteral("VERSION_ID"));
}

QString osNameAndVersionString(const QString& osReleasePath)
{
    const QHash<QString, QString> values = readOsRelease(osReleasePath);
    const QString name = values.value(QStringLiteral("NAME"));
    const QString version = values.value(QStringLiteral("VERSION_ID"));
    if (!name.isEmpty() && !version.isEmpty())
        return name + QLatin1Char(' ') + version;
    if (!name.isEmpty())
        return name + QLatin1String(" (unknown version)");
    if (!version.isEmpty())
        return QLatin1String("(unknown OS name) ") + version;
    return QString();
}

QString versionPartOf(const QString& nameAndVersion)
{
    const qsizetype blank = nameAndVersion.lastIndexOf(QLatin1Char(' '));
    // Example: "Debian GNU/Linux 12" gives "12".
    if (blank < 0 || blank == nameAndVersion.size() - 1)
        return nameAndVersion;
    return nameAndVersion.mid(blank + 1);
}

int compareVersion(const QString& a, const QString& b)
{
    const QStringList partsA = splitVersion(a);
    const QStringList partsB = splitVersion(b);
    const qsizetype n = qMin(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < n; ++i) {
        const PartType ta = typeOf(partsA.at(i).front());
        const PartType tb = typeOf(partsB.at(i).front());
        if (ta == tb) {
            if (ta == PartType::String) {
                const int c = sign(partsA.at(i).compare(partsB.at(i), Qt::CaseSensitive));
                if (c != 0)
                    return c;
            } else if (ta == PartType::Number) {
                // Numbers compare by value, so "010" equals "10"; subtracting as 64-bit keeps the
                // difference from overflowing.
                const int c = sign(qint64(partsA.at(i).toInt()) - qint64(partsB.at(i).toInt()));
                if (c != 0)
                    return c;
            }
            continue;
        }
        // Where the kinds differ, a letter part is older than a number or a dot, and a number is
        // newer than a dot.
        if (ta == PartType::String)
            return -1;
        if (tb == PartType::String)
            return 1;
        return ta == PartType::Number ? 1 : -1;
    }
    if (partsA.size() == partsB.size())
        return 0;
    const bool aLonger = partsA.size() > partsB.size();
    const QString& extra = aLonger ? partsA.at(n) : partsB.at(n);
    // Example: "1.0b1" against "1.0" has the extra part "b", so the longer text is older and the
    // result is -1. "" against "12" also gives -1, so an empty version is older than a numeric
    // one.
    const bool longerIsNewer = typeOf(extra.front()) != PartType::String;
    return (aLonger == longerIsNewer) ? 1 : -1;
}

} // namespace TiptelOperatingSystem
