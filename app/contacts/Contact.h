#pragma once

// A person or caller as the application shows, searches, dials and remembers
// it: an address-book card, a directory entry, a colleague on the local
// network, an unidentified caller or the text the user typed. It carries a
// list of typed numbers, one of which is selected.
//
// Contacts are shared objects (ContactPtr): result lists and the search cache
// hold the same contacts. A contact is made on a search thread and handed to
// the main thread; from then on only one thread uses it at a time.

#include "contacts/PhoneNumber.h"
#include "contacts/RemoteCallInfo.h"
#include "contacts/RemoteTelephonyService.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class Contact;
class ContactDataSource;

using ContactPtr = std::shared_ptr<Contact>;
using ContactList = QList<ContactPtr>;

enum ContactSourceType : qint32 {
    ContactSourceUnknown = 0,
    ContactSourceLDAP = 1,
    ContactSourceAddressBook = 2,
    ContactSourceLocalUsers = 3,
    ContactSourceUnknownCaller = 4,
    ContactSourceUserInput = 5,
    ContactSourceUnarchived = 6,
};

class Contact
{
public:
    // Scores a number string by how often and how recently it was called; the
    // call-frequency tracker installs itself here.
    using CallPointsFunction = std::function<qint32(const QString& number)>;

    // The designated initialiser: no numbers, uniqueClientID "unknown".
    Contact(const QString& name, const QString& organisation, const QString& userInput, const QString& uid,
            qint32 sourceType, const std::weak_ptr<ContactDataSource>& dataSource = {});

    // name = the text as typed, userInput = the text with line feeds turned
    // into blanks, a new UUID, source type 5 and the text as its one number.
    static ContactPtr contactWithUserInput(const QString& input);
    // Organisation "" and one number of type kNumberTypeUnknown.
    static ContactPtr contactWithNameNumber(const QString& name, const QString& number, const QString& uid,
                                            qint32 sourceType,
                                            const std::weak_ptr<ContactDataSource>& dataSource = {});
    // Every number added through addNumber(), in order.
    static ContactPtr contactWithNameOrganisation(const QString& name, const QString& organisation,
                                                  const QList<PhoneNumber>& numbers, const QString& userInput,
                                                  const QString& uid, qint32 sourceType,
                                                  const std::weak_ptr<ContactDataSource>& dataSource = {});

    // A new contact with the same values (nickname, birth name and the found
    // number excepted).
    ContactPtr copy() const;

    // --- fields -------------------------------------------------------------
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& nickname() const { return m_nickname; }
    void setNickname(const QString& nickname) { m_nickname = nickname; }
    const QString& birthname() const { return m_birthname; }
    void setBirthname(const QString& birthname) { m_birthname = birthname; }
    const QString& organisation() const { return m_organisation; }
    void setOrganisation(const QString& organisation) { m_organisation = organisation; }
    const QString& userInput() const { return m_userInput; }
    void setUserInput(const QString& userInput) { m_userInput = userInput; }
    const QImage& photo() const { return m_photo; }
    void setPhoto(const QImage& photo) { m_photo = photo.copy(); }
    const QStringList& emailAdresses() const { return m_emailAdresses; }
    void setEmailAdresses(const QStringList& addresses) { m_emailAdresses = addresses; }
    const QString& uid() const { return m_uid; }
    void setUid(const QString& uid) { m_uid = uid; }
    qint32 sourceType() const { return m_sourceType; }
    void setSourceType(qint32 sourceType) { m_sourceType = sourceType; }
    // The source that produced the contact; empty once that source is gone.
    std::shared_ptr<ContactDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::weak_ptr<ContactDataSource>& dataSource) { m_dataSource = dataSource; }
    const QString& uniqueClientID() const { return m_uniqueClientID; }
    void setUniqueClientID(const QString& id) { m_uniqueClientID = id; }
    QList<RemoteTelephonyService> remoteServices() const { return m_remoteServices; }
    void setRemoteServices(const QList<RemoteTelephonyService>& services);
    // Keyed by the line's connection number.
    QMap<QString, RemoteCallInfo> remoteCallInfos() const { return m_remoteCallInfos; }
    void setRemoteCallInfos(const QMap<QString, RemoteCallInfo>& infos) { m_remoteCallInfos = infos; }

    // "Unknown", "LDAP", "macOS Contacts", "Local Users", "Unknown Caller",
    // "User Input", "Unarchived".
    QString sourceTypeDescription() const;
    static QString sourceTypeDescription(qint32 sourceType);
    // The source's unique name, else sourceTypeDescription().
    QString dataSourceIdentifier() const;

    // --- numbers ------------------------------------------------------------
    // No contact keeps more numbers than this; a card or directory entry
    // with more (a broken export, a hostile server) keeps its first ones.
    static constexpr quint64 kMaximumNumbers = 500;

    quint64 numbersCount() const { return quint64(m_remoteServices.size()); }
    std::optional<PhoneNumber> numberAtIndex(quint64 index) const;
    // Same number string and type: nothing; a known type wins over
    // kNumberTypeUnknown; two different known types keep both entries. A
    // number beyond kMaximumNumbers is dropped (logged once per contact).
    // The duplicate check is a hash look-up, not a walk over the list.
    void addNumber(const PhoneNumber& number);
    void removeFaxNumbers();

    // --- selection ----------------------------------------------------------
    quint64 indexOfSelectedNumber() const { return m_indexOfSelectedNumber; }
    void setIndexOfSelectedNumber(quint64 index);
    // The number at the selected index; when nothing valid is selected and the
    // contact has numbers, the first one (which then becomes selected).
    std::optional<PhoneNumber> selectedNumber() const;
    QString selectedNumberString() const;
    void selectFirstNumber() { setIndexOfSelectedNumber(0); }
    bool selectNextNumberToRight();
    bool selectNextNumberToLeft();
    bool selectPhoneNumber(const std::optional<PhoneNumber>& number);
    void selectDefaultNumber();
    void selectLastCalledNumber() { setIndexOfSelectedNumber(m_indexOfLastCalledNumber); }
    QString localizedTypeOfSelectedNumber() const;
    quint64 indexOfLastCalledNumber() const { return m_indexOfLastCalledNumber; }
    void setIndexOfLastCalledNumber(quint64 index) { m_indexOfLastCalledNumber = index; }

    // --- matching -----------------------------------------------------------
    // The first number whose digits end with the (digits-only) suffix; also
    // remembered as foundNumber(). An empty suffix matches nothing.
    std::optional<PhoneNumber> findNumberWithSuffix(const QString& suffix);
    const std::optional<PhoneNumber>& foundNumber() const { return m_foundNumber; }
    // Both sides reduced to their dial characters; an empty suffix matches nothing.
    bool containsNumberWithSuffix(const QString& suffix) const;
    // In the name, the display text or the organisation.
    bool containsString(const QString& text, bool caseInsensitiveSearch) const;

    // --- texts --------------------------------------------------------------
    QString descriptionOfContact() const;
    QString descriptionOfSelectedNumber() const;
    QString description() const;

    // --- orderings (negative: this contact sorts first) -----------------------
    int compare(const Contact& other) const;
    int caseInsensitiveCompare(const Contact& other) const;
    int compareByName(const Contact& other) const;
    int compareByCallLikeliness(const Contact& other) const;
    qint32 callLikeliness() const;
    qint32 indexOfMostLikelyNumber() const;
    void selectMostLikelyNumber() { setIndexOfSelectedNumber(quint64(indexOfMostLikelyNumber())); }
    // Installs the scorer of callLikeliness(); an empty function scores 0.
    static void setCallPointsFunction(CallPointsFunction function);

    // --- equality -----------------------------------------------------------
    // Both uids non-empty and equal.
    bool isEqualTo(const Contact* other) const;
    // Names, organisations, inputs (where either has one), selected number
    // strings and number counts equal; a contact without numbers equals none.
    bool isEqualToContact(const Contact* other) const;

    // --- archiving ----------------------------------------------------------
    // One dictionary with the "Contact..." keys; the photo as PNG data.
    QVariantMap encode() const;
    // Nothing when the value is no contact dictionary.
    static ContactPtr decode(const QVariant& archived);

private:
    QString m_name;
    QString m_nickname;
    QString m_birthname;
    QString m_organisation;
    QString m_userInput;
    QImage m_photo;
    QStringList m_emailAdresses;
    QString m_uid;
    qint32 m_sourceType = ContactSourceUnknown;
    std::weak_ptr<ContactDataSource> m_dataSource;
    mutable quint64 m_indexOfSelectedNumber = 0;
    quint64 m_indexOfLastCalledNumber = 0;
    // Whether a selection was made; until then the first number counts as selected.
    mutable bool m_hasSelection = false;
    std::optional<PhoneNumber> m_foundNumber;
    QString m_uniqueClientID;
    QList<RemoteTelephonyService> m_remoteServices;
    QMap<QString, RemoteCallInfo> m_remoteCallInfos;
    // Number string -> the entries holding it; built by addNumber() once a
    // contact has more than a few numbers, dropped when the list changes
    // otherwise.
    QHash<QString, QList<qsizetype>> m_numberIndex;
    bool m_numberIndexValid = false;
    bool m_reportedTooManyNumbers = false;
};
