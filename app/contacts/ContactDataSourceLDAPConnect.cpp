// The connect side of the directory source: settings, the missing-password
// warning, the background connect and bind, adopting and dropping sessions.

#include "contacts/ContactDataSourceLDAP.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/LDAPStringEncoding.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVAlertPresenter.h"

namespace {

QString localized(const char* key) { return KVLocalized("Contacts", key, key); }

struct ServerAddress
{
    QString host;
    int port = 389;
};

// "host" or "host:port"; more colons (an IPv6 literal too) are refused.
std::optional<ServerAddress> parseServer(const QString& server)
{
    // Splitting on ':' picks the form by the number of parts: "ldaphost:636" gives host "ldaphost"
    // and port 636, "ldaphost" gives port 389, and "::1" gives three or more parts and is refused.
    const QStringList parts = server.split(QLatin1Char(':'));
    if (parts.size() == 1)
        return ServerAddress{parts.first(), 389};
    if (parts.size() == 2)
        return ServerAddress{parts.first(), parts.last().toInt()};
    KVLog::logWithFormat("Could not interpret %@ as a valid LDAP connection string (too many : characters).", server);
    return std::nullopt;
}

// Keeps the version within 2..3 and logs whenever it changes the value, e.g. 1 becomes 2, 4
// becomes 3 and 3 stays 3.
int clampedProtocolVersion(int desired)
{
    if (desired < 2) {
        KVLog::logWithFormat("Setting LDAP protocol version to %d is not supported, using protocol version 2", desired);
        return 2;
    }
    if (desired > 3) {
        KVLog::logWithFormat("Setting LDAP protocol version to %d is not supported, using protocol version 3", desired);
        return 3;
    }
    return desired;
}

// Reads the session's version back and logs it with the caller's format; a nonzero return code is
// logged in place of the version.
void logProtocolVersion(const LDAPSession& session, const char* format)
{
    int version = 0;
    const int rc = session.protocolVersion(&version);
    if (rc == 0)
        KVLog::logForTraceKey(kTraceLDAP, format, version);
    else
        KVLog::logForTraceKey(kTraceLDAP, "Error %d in attempt to determine LDAP protocol version", rc);
}

// The current version is read only for the log and to skip an unneeded set.
void negotiateProtocolVersion(LDAPSession& session, qint32 setting)
{
    int current = 0;
    const int rc = session.protocolVersion(&current);
    if (rc == 0)
        KVLog::logForTraceKey(kTraceLDAP, "Current LDAP protocol version: %d", current);
    else
        KVLog::logForTraceKey(kTraceLDAP, "Error %d in attempt to determine LDAP protocol version", rc);
    // Without a setting, version 3: the library's own default is still 2,
    // which current servers refuse to bind with.
    const int desired = clampedProtocolVersion(setting == 0 ? 3 : setting);
    // If the read failed, current stays 0, which never equals 2 or 3, so the set is still tried.
    if (desired == current)
        return;
    KVLog::logForTraceKey(kTraceLDAP, "Setting LDAP protocol version to: %d", desired);
    // A failed set is only logged; the connect goes on with whatever version the session holds.
    const int setRC = session.setProtocolVersion(desired);
    if (setRC != 0)
        KVLog::logForTraceKey(kTraceLDAP, "Error %d in attempt to set LDAP protocol version to %d.", setRC, desired);
    logProtocolVersion(session, "New LDAP protocol version: %d");
}

// Simple bind with the user DN; true only for return code 0, and a failure is also logged outside
// the trace key.
bool bind(LDAPSession& session, const QString& user, const QString& password)
{
    const bool hasPassword = !password.isEmpty();
    // The traced call text shows asterisks instead of the password, so the password never reaches
    // the log.
    const QString call = hasPassword
        ? kvFormat("ldap_simple_bind_s(%p, %s, ********)", session.handle(), user.toUtf8())
        : kvFormat("ldap_simple_bind_s(%p, %s, NULL)", session.handle(), user.toUtf8());
    // An empty password is passed as no password at all (std::nullopt) rather than as an empty
    // byte array.
    const int rc = session.simpleBind(user.toUtf8(), hasPassword ? std::optional<QByteArray>(password.toUtf8())
                                                                 : std::nullopt);
    KVLog::logForTraceKey(kTraceLDAP, "%@ returns '%s' (%d)", call, LDAPSession::errorString(rc), rc);
    if (rc != 0) {
        KVLog::logWithFormat("LDAP bind failed: %s (%d)", LDAPSession::errorString(rc), rc);
        return false;
    }
    return true;
}

} // namespace

// Runs on the search thread; each failing step logs why and returns nothing, and on any early
// return the unique_ptr frees the opened session object.
std::optional<KVLDAPConnection2> ContactDataSourceLDAP::backgroundConnectAndBind(const ConnectRequest& request)
{
    if (request.server.isEmpty()) {
        KVLog::logWithFormat("No LDAP server specified.");
        return std::nullopt;
    }
    const std::optional<ServerAddress> address = parseServer(request.server);
    if (!address)
        return std::nullopt;
    const QByteArray host = address->host.toUtf8();
    KVLog::logForTraceKey(kTraceLDAP, "ldap_open(%s, %d)", host, address->port);
    QString errorText;
    int errorNumber = 0;
    // The open uses the settings' effective search timeout; on failure errorText and errorNumber
    // are filled only for the log line below.
    std::unique_ptr<LDAPSession> session = LDAPSession::open(address->host, address->port,
                                                             request.settings.effectiveSearchTimeout(), &errorText,
                                                             &errorNumber);
    KVLog::logForTraceKey(kTraceLDAP, "ldap_open(%s, %d) returns connection %p", host, address->port,
                          session ? session->handle() : nullptr);
    if (!session) {
        KVLog::logWithFormat("LDAP connection to %s:%d failed: %s (%d)", host, address->port, errorText, errorNumber);
        return std::nullopt;
    }
    // Negotiated before the bind, so the bind runs with the chosen version.
    negotiateProtocolVersion(*session, request.settings.protocolVersion);

    const LDAPStringEncoding encoding(request.settings.stringEncoding);
    // The warning names whatever encoding the constructed object reports; the code actually used
    // is chosen on the next line.
    if (!LDAPStringEncoding::isSupported(request.settings.stringEncoding))
        KVLog::logWithFormat("Unknown LDAP string encoding %d, using %@", int(request.settings.stringEncoding),
                             encoding.name());
    // Falls back to LDAPStringEncoding::kUTF8 when the object's code is unsupported; the chosen
    // code is what the main thread later uses to decode entries.
    const quint32 encodingCode = LDAPStringEncoding::isSupported(encoding.code()) ? encoding.code()
                                                                                  : LDAPStringEncoding::kUTF8;
    KVLog::logForTraceKey(kTraceLDAP, "Using LDAP string encoding %d (%@)", int(encodingCode),
                          LDAPStringEncoding(encodingCode).name());

    // Referrals are changed only when the setting asks; a failure to change them is logged and
    // does not stop the connect.
    if (request.settings.doNotFollowReferrals) {
        KVLog::logForTraceKey(kTraceLDAP, "Setting LDAP_OPT_REFERRALS to 0");
        const int rc = session->setFollowReferrals(false);
        if (rc != 0)
            KVLog::logForTraceKey(kTraceLDAP, "Error %d in attempt to set LDAP_OPT_REFERRALS to 0.", rc);
    }
    if (!bind(*session, request.user, request.password))
        return std::nullopt;

    // The original server, user and password travel back with the session so
    // connectionParametersAreValid() can later tell whether the settings changed.
    KVLDAPConnection2 connection;
    connection.ldapConnection = std::move(session);
    connection.serverNameOrAddress = address->host;
    connection.serverPort = address->port;
    connection.ldapStringEncoding = encodingCode;
    connection.originalServerNameOrAddressAndPort = request.server;
    connection.originalLogonString = request.user;
    connection.originalPassword = request.password;
    return connection;
}

// Main thread: either waits for the password, refuses and warns, or applies the settings and
// starts the background connect; the data source stays marked connecting while waiting or
// connecting.
void ContactDataSourceLDAP::connect()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "connecting to the directory");
    // Any kept session is unbound and marked disconnected first, so a reconnect never holds two
    // sessions.
    if (m_ldapConnection)
        disconnect();
    // Without a provider an empty password counts as known, so the source never waits in that
    // case.
    const std::optional<QString> known = m_passwordProvider ? m_passwordProvider() : QString();
    if (!known) {
        // The keyring has not answered yet: the requests wait in the queue
        // and passwordBecameAvailable() connects.
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceLDAP), "waiting for the password");
        m_waitingForPassword = true;
        setDataSourceConnecting(true);
        return;
    }
    m_waitingForPassword = false;
    const QString password = *known;
    const LDAPSourceSettings settings = LDAPSourceSettings::fromDefaults(defaults());
    // With the keychain setting and an empty password the user is warned only once; the flag is
    // cleared below once a connect starts, so a later empty password warns again.
    if (settings.passwordUseSystemKeychain && password.isEmpty()) {
        // No connect is under way: the waiting requests stay queued and the
        // next request asks again.
        setDataSourceConnecting(false);
        if (!m_hasWarnedAboutMissingPassword)
            warnAboutMissingPassword();
        return;
    }
    m_hasWarnedAboutMissingPassword = false;
    setDataSourceConnecting(true);
    // A minimum below 1 becomes 2, e.g. 0 gives 2 and 3 stays 3.
    setMinimumSearchLength(quint32(settings.minimumSearchStringLength < 1 ? 2 : settings.minimumSearchStringLength));
    // Must run before startBackgroundConnect(), which builds its request from m_settings.
    applySettings(settings);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "Starting background connection");
    startBackgroundConnect(password);
}

void ContactDataSourceLDAP::passwordBecameAvailable()
{
    // A call when nothing waits, such as a second notice, does nothing, and an abandoned source
    // never connects.
    if (!m_waitingForPassword || isAbandoned())
        return;
    connect();
}

// Logs, then shows a modal warning on the injected presenter or the shared one.
void ContactDataSourceLDAP::warnAboutMissingPassword()
{
    KVLog::logWithFormat("LDAPPasswordUseSystemKeychainKey is set and no password is given");
    KVAlert alert;
    alert.style = KVAlert::Style::Warning;
    alert.messageText = localized("LDAP Error");
    alert.informativeText
        = localized("No LDAP search because LDAP password is not set. Please consult your system administrator.");
    alert.buttonTitles = {localized("OK")};
    KVAlertPresenter* presenter = m_alertPresenter ? m_alertPresenter : KVAlertPresenter::shared();
    // The flag is set before the modal alert runs, not after it is dismissed.
    m_hasWarnedAboutMissingPassword = true;
    presenter->runModal(alert);
}

// Builds the requested attributes: the name attribute or attributes first, then organization,
// email and the four phone groups in that order.
void ContactDataSourceLDAP::applySettings(const LDAPSourceSettings& settings)
{
    m_settings = settings;
    m_ldapSearchBase = settings.searchBase;
    // Runs first so that exactly one of the two name settings is set when the list is built.
    applyResultNameRule();
    QStringList attributes;
    if (m_settings.resultAttributeName)
        attributes.append(*m_settings.resultAttributeName);
    else if (m_settings.resultAttributeNames)
        attributes.append(*m_settings.resultAttributeNames);
    attributes.append(m_settings.resultAttributeOrganization);
    attributes.append(m_settings.resultAttributeEmail);
    attributes.append(m_settings.resultAttributesWorkPhone);
    attributes.append(m_settings.resultAttributesHomePhone);
    attributes.append(m_settings.resultAttributesMobilePhone);
    attributes.append(m_settings.resultAttributesOtherPhone);
    m_ldapSearchResultAttributes = attributes;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceLDAPVerbose),
                   "Setting LDAP query results attributes to: %@", attributes);
}

// Leaves exactly one name rule: if both are set the single name wins and the list is cleared; if
// neither is set the name becomes "cn".
void ContactDataSourceLDAP::applyResultNameRule()
{
    // A missing setting is logged as "" so the line always shows all three values.
    const auto quoted = [](const auto& value) { return value ? kvFormat("\"%@\"", *value) : QStringLiteral("\"\""); };
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceLDAPVerbose),
                   "ldapResultAttributeName=%@, ldapResultAttributeNames=%@, ldapResultAttributeNamesSeparator=%@",
                   quoted(m_settings.resultAttributeName), quoted(m_settings.resultAttributeNames),
                   quoted(m_settings.resultAttributeNamesSeparator));
    if (m_settings.resultAttributeName && m_settings.resultAttributeNames) {
        KVLog::logWithFormat("Default values set for %@ AND %@. Using value for %@ (%@).",
                             QStringLiteral("LDAPResultAttributeName"), QStringLiteral("LDAPResultAttributeNames"),
                             QStringLiteral("LDAPResultAttributeName"), *m_settings.resultAttributeName);
        m_settings.resultAttributeNames.reset();
    } else if (!m_settings.resultAttributeName && !m_settings.resultAttributeNames) {
        m_settings.resultAttributeName = QStringLiteral("cn");
        KVLog::logForTraceKey(kTraceLDAP, "Setting ldapResultAttributeName to \"cn\"");
    }
}

void ContactDataSourceLDAP::startBackgroundConnect(const QString& password)
{
    // The request carries copies of the settings and password, so the search thread never reads
    // the members.
    ConnectRequest request{m_settings.server, m_settings.userDN, password, m_settings};
    runOnSearchThread([request = std::move(request)](ContactDataSource* self) {
        auto* source = static_cast<ContactDataSourceLDAP*>(self);
        KVLog::logForTraceKey(kTraceLDAP, "building LDAP connection to %@ (user %@)", request.server, request.user);
        std::optional<KVLDAPConnection2> connection = backgroundConnectAndBind(request);
        if (connection) {
            KVLog::logForTraceKey(kTraceSearchVerbose, "Building LDAP connection succeeded");
            // Capturing connection by reference works because invokeAndWait returns only after the
            // main thread has run the lambda; the search thread stays blocked until then.
            KVMainThread::invokeAndWait([source, &connection] {
                // A source abandoned in the meantime receives neither callback.
                if (!source->isAbandoned())
                    source->connectionEstablished(std::move(*connection));
            });
        } else {
            KVLog::logForTraceKey(kTraceLDAP, "Building LDAP connection failed");
            KVMainThread::invokeAndWait([source] {
                if (!source->isAbandoned())
                    source->connectionNotEstablished();
            });
        }
    });
}

// The session and its parameters are stored before the base class is told the connection exists.
void ContactDataSourceLDAP::connectionEstablished(KVLDAPConnection2 connection)
{
    // setLdapConnection unbinds any previous session and resets m_sessionHasAnswered for the new
    // one.
    setLdapConnection(std::move(connection.ldapConnection));
    m_serverNameOrAddress = connection.serverNameOrAddress;
    m_serverPort = connection.serverPort;
    m_ldapStringEncoding = connection.ldapStringEncoding;
    m_originalServerNameOrAddressAndPort = connection.originalServerNameOrAddressAndPort;
    m_originalLogonString = connection.originalLogonString;
    m_originalPassword = connection.originalPassword;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceLDAP), "ldapConnection: %p",
                   m_ldapConnection ? m_ldapConnection->handle() : nullptr);
    ContactDataSource::connectionEstablished();
}

void ContactDataSourceLDAP::connectionNotEstablished()
{
    // Any kept session is unbound before the base class reports the failure.
    unbindSession();
    ContactDataSource::connectionNotEstablished();
}

void ContactDataSourceLDAP::disconnect()
{
    // Unbinds and marks the source disconnected; unlike connectionNotEstablished() it does not go
    // through the base class failure path.
    unbindSession();
    setDataSourceConnected(false);
}

void ContactDataSourceLDAP::setLdapConnection(std::unique_ptr<LDAPSession> session)
{
    unbindSession();
    m_ldapConnection = std::move(session);
    // The new session must answer a search before a failure on it counts as a lost session worth a
    // retry.
    m_sessionHasAnswered = false;
}

// Does nothing without a session; the pointer is reset whatever unbind returns, and the return
// code is only logged.
void ContactDataSourceLDAP::unbindSession()
{
    if (!m_ldapConnection)
        return;
    const int rc = m_ldapConnection->unbind();
    m_ldapConnection.reset();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "ldap_unbind() returns '%s' (%d)",
                   LDAPSession::errorString(rc), rc);
}

// Compares the parameters the session was made with against the current LDAPServer and LDAPUserDN
// settings and the provider's password.
bool ContactDataSourceLDAP::connectionParametersAreValid() const
{
    const UserDefaults& d = defaults();
    // A password still being read (new settings) does not end a working session.
    const std::optional<QString> password = m_passwordProvider ? m_passwordProvider() : QString();
    // While the provider returns nothing, value_or substitutes the kept password, so only server
    // and user decide; without a provider the kept password must be empty to match.
    const bool valid = m_originalServerNameOrAddressAndPort == d.stringForKey(QStringLiteral("LDAPServer"))
        && m_originalLogonString == d.stringForKey(QStringLiteral("LDAPUserDN"))
        && m_originalPassword == password.value_or(m_originalPassword);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "connection parameters %@ valid",
                   valid ? QStringLiteral("are") : QStringLiteral("are not"));
    return valid;
}
