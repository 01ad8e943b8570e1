#pragma once

// The contact data source of a company directory. It connects and binds on a
// background thread, turns typed words and caller numbers into search
// filters, runs one search at a time on the search threads with a time-out,
// decodes the entries in the configured string encoding and turns them into
// contacts with typed numbers. The bound session is kept between searches
// while it works; a kept session that the server has closed meanwhile is
// replaced by a new connect and bind before the waiting search runs again.
//
// The password comes from a provider (the settings store, which read it from
// the keyring once at start); it never appears in a log line. While the
// provider does not know it yet, the source waits without connecting and
// connects when told passwordBecameAvailable().

#include "contacts/ContactDataSource.h"
#include "contacts/KVLDAPConnection2.h"
#include "contacts/LDAPSourceSettings.h"

#include <QMap>

#include <atomic>
#include <functional>
#include <mutex>

class KVAlertPresenter;
class UserDefaults;

// An entry as a search answers it: attribute name in lower case -> values,
// and "dn" -> the distinguished name (one value).
using LDAPEntry = QMap<QString, QStringList>;

class ContactDataSourceLDAP : public ContactDataSource
{
    Q_OBJECT

public:
    // The password, or nothing while it is still being read.
    using PasswordProvider = std::function<std::optional<QString>()>;

    // What the connect thread needs: {"server", "user", "password"} and the
    // settings read on the main thread.
    struct ConnectRequest
    {
        QString server;
        QString user;
        QString password;
        LDAPSourceSettings settings;
    };

    // The source named "LDAP" with its connect already under way. Without a
    // presenter, alerts go to KVAlertPresenter::shared(); without defaults,
    // UserDefaults::standard() is read.
    static std::shared_ptr<ContactDataSourceLDAP> createConnecting(ContactSearchControllerInterface* controller,
                                                                   PasswordProvider passwordProvider,
                                                                   KVAlertPresenter* alertPresenter = nullptr,
                                                                   UserDefaults* defaults = nullptr);

    ContactDataSourceLDAP(const QString& uniqueName, ContactSearchControllerInterface* controller,
                          PasswordProvider passwordProvider, KVAlertPresenter* alertPresenter = nullptr,
                          UserDefaults* defaults = nullptr);
    ~ContactDataSourceLDAP() override;

    // --- connection (main thread) -------------------------------------------
    void connect() override;
    // The provider knows the password now: a connect that waited for it runs.
    void passwordBecameAvailable();
    void disconnect() override;
    bool connectionParametersAreValid() const override;
    using ContactDataSource::connectionEstablished;
    void connectionEstablished(KVLDAPConnection2 connection);
    void connectionNotEstablished() override;
    // Adopts a session, unbinding a different previous one.
    void setLdapConnection(std::unique_ptr<LDAPSession> session);
    void setLDAPSearchBase(const QString& searchBase) { m_ldapSearchBase = searchBase; }
    void setLDAPSearchResultAttributes(const QStringList& attributes) { m_ldapSearchResultAttributes = attributes; }

    // --- state --------------------------------------------------------------
    bool hasSession() const { return m_ldapConnection != nullptr; }
    bool hasWarnedAboutMissingPassword() const { return m_hasWarnedAboutMissingPassword; }
    bool isWaitingForPassword() const { return m_waitingForPassword; }
    const QString& ldapSearchBase() const { return m_ldapSearchBase; }
    const QStringList& ldapSearchResultAttributes() const { return m_ldapSearchResultAttributes; }
    const std::optional<QString>& ldapResultAttributeName() const { return m_settings.resultAttributeName; }
    const std::optional<QStringList>& ldapResultAttributeNames() const { return m_settings.resultAttributeNames; }

    // --- connect thread -----------------------------------------------------
    static std::optional<KVLDAPConnection2> backgroundConnectAndBind(const ConnectRequest& request);

    // --- search thread ------------------------------------------------------
    // Nothing when no search could be run (the request is then dropped, or the
    // search failed and the session is gone).
    std::optional<QList<LDAPEntry>> searchForSubstrings(const QStringList& strings, const QStringList& attributes,
                                                        const QString& searchBase, qint32 resultLimit,
                                                        bool* resultsAreComplete);
    std::optional<QList<LDAPEntry>> searchForPhoneNumber(const QString& number, const QStringList& attributes,
                                                         const QString& searchBase, qint32 resultLimit,
                                                         bool* resultsAreComplete);
    std::optional<QList<LDAPEntry>> searchWithLDAPQueryString(const QString& filter, const QString& searchBase,
                                                              qint32 resultLimit, bool* resultsAreComplete);

    ContactPtr contactFromLDAPEntry(const LDAPEntry& entry, bool includePhotos) const;
    bool contactMatchesSearchString(const Contact& contact, const QString& searchString) const override;
    bool contactMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings) const override;

protected:
    bool keepsConnectionWhenIdle() const override { return true; }
    QString escapedSearchStringFrom(const QString& searchString) const override;
    ContactSearchOutcome backgroundSearchForContactsMatchingStrings(const QStringList& searchStrings) override;
    ContactSearchOutcome backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& search) override;
    PhoneNumberSearch phoneNumberSearchFor(const QString& phoneNumber, qint64 callID, QObject* connection) const override;
    void searchAborted() override;

private:
    // SessionLost: a kept session turned out closed; the request is run again
    // on a new session.
    enum class DropReason { None, RequestNotFormed, SearchFailed, SessionLost };

    UserDefaults& defaults() const;
    void applySettings(const LDAPSourceSettings& settings);
    void applyResultNameRule();
    void startBackgroundConnect(const QString& password);
    void warnAboutMissingPassword();
    void unbindSession();
    // Search thread: a request that could not be turned into a search leaves
    // the queue without a completion; a failed search drops the session.
    void dropRequest(DropReason reason);
    ContactList contactsFromEntries(const QList<LDAPEntry>& entries) const;
    void delayResultsForDebugging() const;

    PasswordProvider m_passwordProvider;
    KVAlertPresenter* m_alertPresenter = nullptr;
    UserDefaults* m_defaults = nullptr;

    // The session and what it was made with (main thread; the search thread
    // uses the session while a search runs, which is never at the same time).
    std::unique_ptr<LDAPSession> m_ldapConnection;
    QString m_serverNameOrAddress;
    qint32 m_serverPort = 389;
    quint32 m_ldapStringEncoding = 4;
    QString m_originalServerNameOrAddressAndPort;
    QString m_originalLogonString;
    QString m_originalPassword;

    LDAPSourceSettings m_settings;
    QString m_ldapSearchBase;
    QStringList m_ldapSearchResultAttributes;
    bool m_hasWarnedAboutMissingPassword = false;
    bool m_waitingForPassword = false;
    DropReason m_dropReason = DropReason::None;
    // Set on the search thread once the current session answered a search;
    // only such a session is worth a new attempt when it fails.
    std::atomic<bool> m_sessionHasAnswered{false};
};
