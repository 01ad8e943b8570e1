/*
 * Builds a Local Users contact from a decoded TXT dictionary. The name is cleaned of control
 * characters, and each call gets a fresh uppercase UUID as the contact id. For every line number,
 * it reads the conn<N>_ keys into a telephony service and a call info, asks the optional canDivert
 * callback, and then stores the infos, services and work numbers on the contact. Pictures are
 * decoded separately under an allocation cap.
 */
#include "presence/BonjourContactBuilder.h"

#include "presence/BonjourLineState.h"
#include "presence/PresenceTraceKeys.h"
#include "contacts/PhoneNumber.h"
#include "contacts/RemoteCallInfo.h"
#include "contacts/RemoteTelephonyService.h"

#include "KVFoundation/KVLog.h"

#include <QBuffer>
#include <QImageReader>
#include <QMap>
#include <QUuid>

#include <algorithm>

namespace BonjourContactBuilder {

namespace {

constexpr int kMaxDecodedMegabytes = 32;

QString text(const QVariantMap& record, const char* format, const QString& line)
{
    // Replaces %1 with the line number; a missing key gives an empty string.
    return record.value(QString::fromLatin1(format).arg(line)).toString();
}

// A name or party name from a peer is one line of plain text: control
// characters (line breaks, escapes) become blanks.
QString plainLine(QString text)
{
    // Only Other_Control characters are replaced. Example: "A\nB" becomes "A B".
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

} // namespace

QStringList lineNumbers(const QVariantMap& record)
{
    QStringList numbers;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QString& key = it.key();
        // Exactly "conn" + 4 characters + "_number".
        if (key.size() == 15 && key.startsWith(QLatin1String("conn")) && key.endsWith(QLatin1String("_number"))) {
            const QString line = key.mid(4, 4);
            if (!numbers.contains(line))
                numbers << line;
        }
    }
    std::sort(numbers.begin(), numbers.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return numbers;
}

ContactPtr contactFromUserInfo(const QVariantMap& record, const QString& uniqueClientID, const CanDivert& canDivert)
{
    const QString name = plainLine(record.value(QStringLiteral("name")).toString());
    KVLog::logFunctionName("contactFromUserInfo", true, KVLogCondition::traceKey(kTraceBonjour), "name: %@", name);
    // A new UUID each call, so rebuilding from the same record gives a different contact id.
    auto contact = std::make_shared<Contact>(name, QString(), QString(),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), ContactSourceLocalUsers);
    contact->setUniqueClientID(uniqueClientID);

    QList<RemoteTelephonyService> services;
    QMap<QString, RemoteCallInfo> callInfos;
    for (const QString& line : lineNumbers(record)) {
        const QString number = text(record, "conn%1_number", line);
        const RemoteTelephonyService service(text(record, "conn%1_serviceID", line),
            text(record, "conn%1_pluginID", line), line, PhoneNumber(number, kNumberTypeWork),
            text(record, "conn%1_default", line) == QLatin1String("YES"));
        RemoteCallInfo info = RemoteCallInfo::remoteCallInfoWithUniqueClientIDRemoteService(uniqueClientID, service,
            BonjourLineState::callStateForText(text(record, "conn%1_state", line)),
            plainLine(text(record, "conn%1_name", line)), line);
        // Asked only for a line with a service ID when a callback is given; otherwise the info
        // keeps its default.
        if (!service.serviceID().isEmpty() && canDivert)
            info.setCanDivert(canDivert(service.pluginID(), number, service.serviceID()));
        // lineNumbers has no duplicates, so no line overwrites another.
        callInfos.insert(line, info);
        services << service;
    }
    contact->setRemoteCallInfos(callInfos);
    contact->setRemoteServices(services);
    for (const RemoteTelephonyService& service : std::as_const(services))
        contact->addNumber(*service.telephoneNumber());
    return contact;
}

QImage imageFromPictureData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // A small file can claim a huge picture: peers' pictures stay within
    // what a portrait needs.
    reader.setAllocationLimit(kMaxDecodedMegabytes);
    return reader.read();
}

QImage noUserPicture()
{
    // Loaded once. The returned QImage copy shares its data through Qt's implicit sharing.
    static const QImage picture(QStringLiteral(":/presence/NoUserPicture.png"));
    return picture;
}

} // namespace BonjourContactBuilder
