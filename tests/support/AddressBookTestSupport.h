#pragma once

// Helpers of the address-book tests: cards and files for a temporary
// address-book folder.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace AddressBookTestSupport {

// One vCard 3.0 card with a name, an organisation and TEL lines ("TYPE:number"
// or just the number).
inline QByteArray card(const QString& uid, const QString& first, const QString& last, const QStringList& tels,
    const QString& organisation = QString())
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    text += "N:" + last.toUtf8() + ";" + first.toUtf8() + ";;;\r\n";
    text += "FN:" + (first + QLatin1Char(' ') + last).trimmed().toUtf8() + "\r\n";
    if (!organisation.isEmpty())
        text += "ORG:" + organisation.toUtf8() + "\r\n";
    for (const QString& tel : tels) {
        const qsizetype colon = tel.indexOf(QLatin1Char(':'));
        text += colon > 0
            ? "TEL;TYPE=" + tel.left(colon).toUtf8() + ":" + tel.mid(colon + 1).toUtf8() + "\r\n"
            : "TEL:" + tel.toUtf8() + "\r\n";
    }
    if (!uid.isEmpty())
        text += "UID:" + uid.toUtf8() + "\r\n";
    text += "END:VCARD\r\n";
    return text;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace AddressBookTestSupport
