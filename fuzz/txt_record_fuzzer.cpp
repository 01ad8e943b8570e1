// Presence records of colleagues on the local network: the TXT record of a
// DNS-SD service (length-prefixed "key=value" strings, as a peer may send
// them) is decoded and turned into the colleague's contact. Names stay one
// line of plain text, picture identifiers that are kept can only name a file
// inside the picture cache, and a record we publish reads back as written.

#include "FuzzSupport.h"

#include "presence/BJBrowser.h"
#include "presence/BJHash.h"
#include "presence/BJTxtRecord.h"
#include "presence/BonjourContactBuilder.h"

#include <QDir>

namespace {

// The strings of a TXT record's data: each one length byte and its bytes.
QByteArrayList txtStrings(const QByteArray& rdata)
{
    QByteArrayList entries;
    for (qsizetype at = 0; at < rdata.size();) {
        const qsizetype length = quint8(rdata.at(at));
        entries << rdata.mid(at + 1, length);
        at += 1 + length;
    }
    return entries;
}

bool isOneLine(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayList entries = txtStrings(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QVariantMap record = BJBrowser::decodeRecord(entries, QStringLiteral("fuzz@host/1"));

    const QString cache = QStringLiteral("/cache/userpictures");
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("hash_")) && BJHash::isValidIdentifier(it.value().toString()))
            Fuzz::check(QDir::cleanPath(cache + u'/' + it.value().toString()).startsWith(cache + u'/'),
                "a picture identifier leaves the cache", it.value().toString());
    }

    const ContactPtr contact = BonjourContactBuilder::contactFromUserInfo(record, QStringLiteral("fuzz"),
        [](const QString&, const QString&, const QString&) { return true; });
    Fuzz::check(isOneLine(contact->name()), "a colleague's name is more than one line", contact->name());
    for (const RemoteCallInfo& info : contact->remoteCallInfos())
        Fuzz::check(isOneLine(info.partyName()), "a party name is more than one line", info.partyName());

    const BJTxtRecord::Encoded encoded = BJTxtRecord::encode(record);
    for (const QByteArray& entry : encoded.entries)
        Fuzz::check(entry.size() <= BJTxtRecord::kMaxEntryBytes, "a published entry is too long");
    if (encoded.droppedKeys.isEmpty() && encoded.shortenedKeys.isEmpty())
        Fuzz::check(BJTxtRecord::decode(encoded.entries).record == record, "a published record reads back otherwise");
    return 0;
}
