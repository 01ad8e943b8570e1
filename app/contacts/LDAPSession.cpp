/*
 * Wraps one OpenLDAP handle behind an opaque pointer. open builds the URI, sets both time-outs and
 * connects before any session object exists, so a returned session holds a connected handle.
 * Callers then set options, bind with simpleBind and run synchronous searches, whose result
 * messages readEntry copies into Qt byte arrays, freeing each library buffer right away. unbind
 * releases the handle and clears m_ld, and the destructor checks m_ld so it does not release the
 * handle again.
 */
#include "contacts/LDAPSession.h"

#include <ldap.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

LDAP* asLDAP(void* ld) { return static_cast<LDAP*>(ld); }

// The library keeps the socket's last system error; a failed connect reports
// it there, or only as an LDAP result code when it never got to a socket.
void describeConnectError(LDAP* ld, int resultCode, QString* errorText, int* errorNumber)
{
    // open sets errno to 0 right before ldap_connect, so any nonzero value found here was left by
    // that connect attempt.
    int systemError = errno;
    if (systemError == 0)
        systemError = ECONNREFUSED;
    // A library time-out replaces whatever errno held, so a server that stops answering is
    // reported as ETIMEDOUT rather than as a refused connection.
    if (ld && resultCode == LDAP_TIMEOUT)
        systemError = ETIMEDOUT;
    if (errorText)
        *errorText = QString::fromLocal8Bit(std::strerror(systemError));
    if (errorNumber)
        *errorNumber = systemError;
}

// Copies one entry into owned Qt data: the DN, then each attribute in the server's order with all
// its values, sized by bv_len so embedded zero bytes survive. An attribute whose values cannot be
// fetched is still listed, with an empty value list.
LDAPRawEntry readEntry(LDAP* ld, LDAPMessage* message)
{
    LDAPRawEntry entry;
    if (char* dn = ldap_get_dn(ld, message)) {
        entry.dn = QByteArray(dn);
        ldap_memfree(dn);
    }
    BerElement* ber = nullptr;
    for (char* attribute = ldap_first_attribute(ld, message, &ber); attribute;
         attribute = ldap_next_attribute(ld, message, ber)) {
        QList<QByteArray> values;
        if (berval** raw = ldap_get_values_len(ld, message, attribute)) {
            const int count = ldap_count_values_len(raw);
            for (int i = 0; i < count; ++i)
                values.append(QByteArray(raw[i]->bv_val, qsizetype(raw[i]->bv_len)));
            ldap_value_free_len(raw);
        }
        entry.attributes.append({QByteArray(attribute), values});
        ldap_memfree(attribute);
    }
    if (ber)
        ber_free(ber, 0);
    return entry;
}

} // namespace

LDAPSession::~LDAPSession()
{
    if (m_ld)
        unbind();
}

std::unique_ptr<LDAPSession> LDAPSession::open(const QString& host, int port, int timeoutSeconds,
                                               QString* errorText, int* errorNumber)
{
    const QByteArray uri = "ldap://" + host.toUtf8() + ':' + QByteArray::number(port);
    LDAP* ld = nullptr;
    int rc = ldap_initialize(&ld, uri.constData());
    // ldap_initialize only parses the URI and allocates the handle without touching the network,
    // so its failure is reported as EINVAL rather than a system error.
    if (rc != LDAP_SUCCESS || !ld) {
        if (errorText)
            *errorText = QString::fromUtf8(ldap_err2string(rc));
        if (errorNumber)
            *errorNumber = EINVAL;
        return nullptr;
    }
    // The network time-out bounds the TCP connect; the operation time-out
    // bounds every synchronous call after it (the bind above all), so that a
    // server that accepts the connection and then stops answering cannot
    // hold a thread for minutes.
    timeval timeout{timeoutSeconds > 0 ? timeoutSeconds : 30, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
    errno = 0;
    rc = ldap_connect(ld);
    if (rc != LDAP_SUCCESS) {
        describeConnectError(ld, rc, errorText, errorNumber);
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return nullptr;
    }
    return std::unique_ptr<LDAPSession>(new LDAPSession(ld));
}

int LDAPSession::protocolVersion(int* version) const
{
    return ldap_get_option(asLDAP(m_ld), LDAP_OPT_PROTOCOL_VERSION, version);
}

int LDAPSession::setProtocolVersion(int version)
{
    return ldap_set_option(asLDAP(m_ld), LDAP_OPT_PROTOCOL_VERSION, &version);
}

int LDAPSession::setFollowReferrals(bool follow)
{
    return ldap_set_option(asLDAP(m_ld), LDAP_OPT_REFERRALS, follow ? LDAP_OPT_ON : LDAP_OPT_OFF);
}

int LDAPSession::simpleBind(const QByteArray& bindDN, const std::optional<QByteArray>& password)
{
    berval credential{0, nullptr};
    QByteArray passwordBytes;
    if (password) {
        passwordBytes = *password;
        // data() detaches the implicitly shared copy, so the bytes handed to the library and
        // zeroed after the bind belong to this function, not to the caller's array.
        credential.bv_val = passwordBytes.data();
        credential.bv_len = ber_len_t(passwordBytes.size());
    }
    const int rc = ldap_sasl_bind_s(asLDAP(m_ld), bindDN.isEmpty() ? nullptr : bindDN.constData(),
                                    LDAP_SASL_SIMPLE, &credential, nullptr, nullptr, nullptr);
    passwordBytes.fill('\0');
    return rc;
}

LDAPSearchAnswer LDAPSession::search(const QByteArray& base, const QByteArray& filter,
                                     const QList<QByteArray>& attributes, int timeoutSeconds)
{
    // The library takes a null-terminated char* array; these pointers borrow the caller's
    // QByteArray buffers, which outlive this synchronous call.
    std::vector<char*> attributeList;
    attributeList.reserve(size_t(attributes.size()) + 1);
    for (const QByteArray& attribute : attributes)
        attributeList.push_back(const_cast<char*>(attribute.constData()));
    attributeList.push_back(nullptr);

    timeval timeout{timeoutSeconds, 0};
    LDAPMessage* result = nullptr;
    LDAP* ld = asLDAP(m_ld);
    LDAPSearchAnswer answer;
    answer.resultCode = ldap_search_ext_s(ld, base.constData(), LDAP_SCOPE_SUBTREE, filter.constData(),
                                          attributeList.data(), 0, nullptr, nullptr, &timeout, LDAP_NO_LIMIT,
                                          &result);
    // result can be set even when the code reports an error such as a size limit, so entries are
    // read whatever the code, and then the whole message chain is freed once.
    if (result) {
        for (LDAPMessage* entry = ldap_first_entry(ld, result); entry; entry = ldap_next_entry(ld, entry))
            answer.entries.append(readEntry(ld, entry));
        ldap_msgfree(result);
    }
    return answer;
}

int LDAPSession::unbind()
{
    const int rc = ldap_unbind_ext_s(asLDAP(m_ld), nullptr, nullptr);
    m_ld = nullptr;
    return rc;
}

QString LDAPSession::errorString(int resultCode)
{
    return QString::fromUtf8(ldap_err2string(resultCode));
}
