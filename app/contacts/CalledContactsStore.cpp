/*
 * Loads and saves the list of called contacts as a keyed archive at one path. Loading a missing
 * file gives an empty list. A file that cannot be unarchived, or whose root is not a list, is
 * renamed aside and also gives an empty list. Entries that do not decode as contacts are skipped
 * and counted in one log line. Saving first creates the private folder, then archives every
 * non-null contact's encoded dictionary.
 */
#include "contacts/CalledContactsStore.h"

#include "contacts/KeyedArchive.h"

#include "KVFoundation/KVAtomicFile.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CalledContactsStore::CalledContactsStore()
    : CalledContactsStore(QDir(KVStandardPaths::userDataFolder()).filePath(QLatin1String(kFileName)))
{
}

CalledContactsStore::CalledContactsStore(const QString& path)
    : m_path(path)
{
}

ContactList CalledContactsStore::loadCalledContacts() const
{
    // No file is the normal first-run case, so nothing is moved aside or logged.
    if (!QFileInfo::exists(m_path))
        return {};
    const KeyedArchive::Unarchived archive = KeyedArchive::unarchiveObjectWithFile(m_path);
    if (!archive.ok()) {
        moveBrokenFileAside(archive.error);
        return {};
    }
    if (archive.root.typeId() != QMetaType::QVariantList) {
        moveBrokenFileAside(QStringLiteral("the archived object is no list"));
        return {};
    }
    ContactList contacts;
    qsizetype skipped = 0;
    // A damaged single entry costs only that entry; the rest of the list still loads.
    for (const QVariant& archived : archive.root.toList()) {
        if (ContactPtr contact = Contact::decode(archived))
            contacts.append(contact);
        else
            ++skipped;
    }
    if (skipped > 0)
        KVLog::logWithFormat("skipped %ld entries of '%@' that are no contacts", long(skipped), m_path);
    return contacts;
}

bool CalledContactsStore::saveCalledContacts(const ContactList& contacts) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!KVAtomicFile::makePrivateFolder(folder)) {
        KVLog::logWithFormat("could not create directory %@", folder);
        return false;
    }
    QVariantList archived;
    archived.reserve(contacts.size());
    for (const ContactPtr& contact : contacts) {
        // Null pointers are skipped, so the archive can hold fewer entries than the list passed
        // in.
        if (contact)
            archived.append(contact->encode());
    }
    QString error;
    if (!KeyedArchive::archiveRootObjectToFile(archived, m_path, &error)) {
        KVLog::logWithFormat("could not write called contacts file '%@': %@", m_path, error);
        return false;
    }
    return true;
}

void CalledContactsStore::moveBrokenFileAside(const QString& reason) const
{
    const QString brokenPath = m_path + QLatin1String(".broken");
    // An older ".broken" file is removed first because QFile::rename does not overwrite an
    // existing target; without this, a second broken file would stay in place.
    QFile::remove(brokenPath);
    if (QFile::rename(m_path, brokenPath))
        KVLog::logWithFormat("could not read called contacts file '%@' (%@); starting with an empty list, the file "
                             "was kept as '%@'",
                             m_path, reason, brokenPath);
    else
        KVLog::logWithFormat("could not read called contacts file '%@' (%@); starting with an empty list, the file "
                             "could not be moved aside",
                             m_path, reason);
}
