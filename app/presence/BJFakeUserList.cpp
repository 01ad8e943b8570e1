/*
 * Reads the screenshot-mode configuration and turns each dictionary into a BJPeer whose record
 * describes one line. The file's existence, kind, readability and parse result are checked first,
 * and any failure returns an empty list after a log line. The picture file an entry names is read
 * and hashed, so the peer carries its bytes under the identifier it announces.
 */
#include "presence/BJFakeUserList.h"

#include "presence/BJCache.h"
#include "presence/BJHash.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVProcessInfo.h"
#include "KVFoundation/KVPropertyList.h"

#include <QFile>
#include <QFileInfo>

namespace BJFakeUserList {

namespace {

// Every message is logged under the name "readFakeUserList"; b fills a second %@ and stays empty
// for one-argument formats.
void log(const char* format, const QString& a, const QString& b = QString())
{
    KVLog::logFunctionName("readFakeUserList", true, KVLogCondition::always(), format, a, b);
}

} // namespace

QString standardPath()
{
    return KVProcessInfo::pathOfLibraryApplicationSupportSubfolder()
        + QStringLiteral("/fakeBonjourListConfiguration.plist");
}

QList<BJPeer> read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        log("User defaults key %@ is set, but expected configuration file %@ does not exist.",
            QStringLiteral("EnableBonjourWindowScreenshotMode"), path);
        return {};
    }
    if (info.isDir()) {
        log("There is a folder at %@ (should be a configuration file).", path);
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log("Configuration file at %@ cannot be read.", path);
        return {};
    }
    const KVPropertyList::ReadResult parsed = KVPropertyList::fromData(file.readAll());
    // A property list that parses without error but is not an array, such as a dictionary, is
    // reported as "not an array".
    if (!parsed.error.isEmpty() || parsed.value.typeId() != QMetaType::QVariantList) {
        log("Configuration file at %@ cannot be parsed: %@", path,
            parsed.error.isEmpty() ? QStringLiteral("not an array") : parsed.error);
        return {};
    }
    log("Using entries from configuration file at %@", path);
    QList<BJPeer> peers;
    const QVariantList entries = parsed.value.toList();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries.at(i).toMap();
        // Entries read before the faulty one are kept and returned.
        if (!entry.contains(QStringLiteral("remoteUser"))) {
            log("Mandatory key \"remoteUser\" missing in %@", kvFormat("%@", entry));
            break;
        }
        if (!entry.contains(QStringLiteral("connectionState"))) {
            log("Mandatory key \"connectionState\" missing in %@", kvFormat("%@", entry));
            break;
        }
        // Line numbers are the 1-based index padded to four digits: the first entry gives "0001"
        // and the keys "conn0001_number" and "conn0001_state".
        const QString number = QString::asprintf("%04d", int(i + 1));
        BJPeer peer;
        peer.name = QStringLiteral("Testclient %1").arg(i + 1);
        peer.record.insert(QStringLiteral("name"), entry.value(QStringLiteral("remoteUser")).toString());
        peer.record.insert(QStringLiteral("conn%1_number").arg(number), number);
        peer.record.insert(
            QStringLiteral("conn%1_state").arg(number), entry.value(QStringLiteral("connectionState")).toString());
        if (entry.contains(QStringLiteral("contactName")))
            peer.record.insert(
                QStringLiteral("conn%1_name").arg(number), entry.value(QStringLiteral("contactName")).toString());
        // The size check runs before opening, so a file above BJCache::kMaxFileBytes is never
        // read. An absent path or a file that cannot be opened leaves the peer without a picture.
        QFile picture(entry.value(QStringLiteral("remoteUserImagePath")).toString());
        if (picture.size() <= BJCache::kMaxFileBytes && picture.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = picture.readAll();
            // The identifier carries no extension, so "hash_pic" and the key in obtainedPictures
            // are the same bare digest.
            const QString hash = BJHash(bytes, QString()).fullHash();
            peer.record.insert(QStringLiteral("hash_pic"), hash);
            peer.obtainedPictures.insert(hash, bytes);
        }
        peers << peer;
    }
    return peers;
}

} // namespace BJFakeUserList
