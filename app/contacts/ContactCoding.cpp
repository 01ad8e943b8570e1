// The archived form of a contact: one dictionary of "Contact..." keys, the
// number list as a dictionary keyed by the decimal index of each entry.

#include "contacts/Contact.h"

#include "KVFoundation/KVLog.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

// Marks a map as a keyed archive; decode rejects any map without this key, whatever its value.
const QString kUsesKeyedCoding = QStringLiteral("UsesKeyedCoding");
const QString kNameKey = QStringLiteral("ContactName");
const QString kOrganisationKey = QStringLiteral("ContactOrganisation");
const QString kUserInputKey = QStringLiteral("ContactUserInput");
const QString kUidKey = QStringLiteral("ContactUid");
const QString kSourceKey = QStringLiteral("ContactSource");
const QString kPhotoKey = QStringLiteral("ContactPhoto");
const QString kIndexOfSelectedNumberKey = QStringLiteral("ContactIndexOfSelectedNumber");
const QString kIndexOfLastCalledNumberKey = QStringLiteral("ContactIndexOfLastCalledNumber");
const QString kEmailAddressKey = QStringLiteral("ContactEmailAddress");
const QString kRemoteServicesKey = QStringLiteral("ContactRemoteServices");

qint64 clampedIndex(quint64 index)
{
    // Indexes are stored as at most qint32 max, so 5000000000 is archived as 2147483647.
    return qint64(std::min<quint64>(index, quint64(std::numeric_limits<qint32>::max())));
}

quint64 decodedIndex(const QVariant& value)
{
    // A missing or non-numeric value converts to 0, and negatives are raised to 0.
    const qint64 index = value.toLongLong();
    return index < 0 ? 0 : quint64(index);
}

QByteArray pngData(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        KVLog::logWithFormat("could not encode contact photo: %@", writer.errorString());
        // An empty result tells encode to leave the photo key out.
        return QByteArray();
    }
    return data;
}

QImage imageFromData(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    // A null image is returned on failure, and the caller stores it as it is.
    if (image.isNull())
        KVLog::logWithFormat("could not decode contact photo: %@", reader.errorString());
    return image;
}

QString decodedText(const QVariant& value)
{
    // A value of any other type, a number included, decodes to a null string instead of being
    // converted.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QVariantMap Contact::encode() const
{
    QVariantMap map{{kUsesKeyedCoding, true}};
    const auto insertText = [&map](const QString& key, const QString& text) {
        // Null strings are left out, while empty non-null strings are written, so an empty name
        // stays empty after decode instead of becoming a single space.
        if (!text.isNull())
            map.insert(key, text);
    };
    insertText(kNameKey, m_name);
    insertText(kOrganisationKey, m_organisation);
    insertText(kUserInputKey, m_userInput);
    insertText(kUidKey, m_uid);
    map.insert(kSourceKey, qint64(m_sourceType));
    if (!m_photo.isNull()) {
        const QByteArray png = pngData(m_photo);
        if (!png.isEmpty())
            map.insert(kPhotoKey, png);
    }
    // Both indexes pass through the clamp, so values above qint32 max come back smaller.
    map.insert(kIndexOfSelectedNumberKey, clampedIndex(m_indexOfSelectedNumber));
    map.insert(kIndexOfLastCalledNumberKey, clampedIndex(m_indexOfLastCalledNumber));
    map.insert(kEmailAddressKey, QVariant(m_emailAdresses).toList());
    QVariantMap services;
    for (qsizetype i = 0; i < m_remoteServices.size(); ++i)
        services.insert(QString::number(i), m_remoteServices.at(i).encode());
    map.insert(kRemoteServicesKey, services);
    return map;
}

ContactPtr Contact::decode(const QVariant& archived)
{
    if (archived.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = archived.toMap();
    if (!map.contains(kUsesKeyedCoding))
        return nullptr;

    // A missing name becomes a single space and a missing uid a new uppercase UUID without braces;
    // a present value of non-string type becomes a null string instead.
    const QString name = map.contains(kNameKey) ? decodedText(map.value(kNameKey)) : QStringLiteral(" ");
    const QString uid = map.contains(kUidKey) ? decodedText(map.value(kUidKey))
                                              : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    qint32 sourceType = qint32(map.value(kSourceKey).toLongLong());
    // A missing source key also reads as 0, so both cases get ContactSourceUnarchived.
    if (sourceType == 0)
        sourceType = ContactSourceUnarchived;
    auto contact = std::make_shared<Contact>(name, decodedText(map.value(kOrganisationKey)),
                                             decodedText(map.value(kUserInputKey)), uid, sourceType);

    // A photo of any other type is ignored, and undecodable bytes leave a null image.
    if (map.value(kPhotoKey).typeId() == QMetaType::QByteArray)
        contact->m_photo = imageFromData(map.value(kPhotoKey).toByteArray());
    // The selected index is set later, after the numbers exist.
    contact->m_indexOfLastCalledNumber = decodedIndex(map.value(kIndexOfLastCalledNumberKey));
    for (const QVariant& address : map.value(kEmailAddressKey).toList())
        contact->m_emailAdresses.append(address.toString());

    // The entries in ascending numeric order of their keys ("2" before "10").
    const QVariantMap services = map.value(kRemoteServicesKey).toMap();
    QList<std::pair<qint64, QVariant>> ordered;
    // QVariantMap orders keys as text, which puts "10" before "2". Keys that are not whole numbers
    // are skipped.
    for (auto it = services.cbegin(); it != services.cend(); ++it) {
        bool ok = false;
        const qint64 index = it.key().toLongLong(&ok);
        if (ok)
            ordered.append({index, it.value()});
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, value] : ordered) {
        // Entries past kMaximumNumbers, as counted by numbersCount(), are dropped. A service that
        // fails to decode is skipped without stopping the loop.
        if (contact->numbersCount() >= kMaximumNumbers)
            break;
        if (std::optional<RemoteTelephonyService> service = RemoteTelephonyService::decode(value))
            contact->m_remoteServices.append(*service);
    }

    // Re-establish the selection on the first entry holding the selected number.
    contact->setIndexOfSelectedNumber(decodedIndex(map.value(kIndexOfSelectedNumberKey)));
    // Runs after the services are appended, so the index refers to the decoded list.
    contact->selectPhoneNumber(contact->numberAtIndex(contact->m_indexOfSelectedNumber));
    // Every decoded contact gets this same client ID.
    contact->m_uniqueClientID = QStringLiteral("unarchived");
    return contact;
}
