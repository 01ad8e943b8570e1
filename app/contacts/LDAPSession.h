#pragma once

// One session with a directory server, on OpenLDAP's client library. The
// library's header stays in the .cpp: users of this class see byte strings,
// result codes and entries only.
//
// A session is used by one thread at a time; it is not thread-safe itself.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// An entry as the server sent it: values are raw bytes in the server's
// string encoding; attribute names keep the server's spelling.
struct LDAPRawEntry
{
    QByteArray dn;
    QList<std::pair<QByteArray, QList<QByteArray>>> attributes;
};

struct LDAPSearchAnswer
{
    int resultCode = 0;
    QList<LDAPRawEntry> entries;
};

class LDAPSession
{
public:
    // Result codes the callers reason about (the values of the protocol).
    static constexpr int kSuccess = 0;
    static constexpr int kSizeLimitExceeded = 4;
    static constexpr int kPartialResults = 9;
    // The library's own codes for a connection that is gone.
    static constexpr int kServerDown = -1;
    static constexpr int kConnectError = -11;
    // The largest message of the server a session takes (one entry with its
    // values; a search result is many messages).
    static constexpr int kMaximumMessageBytes = 1024 * 1024;

    ~LDAPSession();
    LDAPSession(const LDAPSession&) = delete;
    LDAPSession& operator=(const LDAPSession&) = delete;

    // Opens a TCP connection to ldap://host:port. Nothing on failure, with
    // the system's error text and number in the out-parameters. The connect,
    // and every later bind or search, gives up after timeoutSeconds.
    static std::unique_ptr<LDAPSession> open(const QString& host, int port, int timeoutSeconds,
                                             QString* errorText, int* errorNumber);

    // The library's handle, for log lines only.
    const void* handle() const { return m_ld; }

    // Library result code (0 on success); the version is written on success.
    int protocolVersion(int* version) const;
    int setProtocolVersion(int version);
    int setFollowReferrals(bool follow);

    // A simple bind; no password (std::nullopt) binds with an empty
    // credential. Returns the result code.
    int simpleBind(const QByteArray& bindDN, const std::optional<QByteArray>& password);

    // A subtree search with values, of at most maximumEntries entries: the
    // server is asked for no more, and a server that sends more is answered
    // with an abandon and the size-limit code. Entries that arrived before a
    // size-limit or partial-results answer are kept.
    LDAPSearchAnswer search(const QByteArray& base, const QByteArray& filter, const QList<QByteArray>& attributes,
                            int timeoutSeconds, int maximumEntries);

    // Ends the session; returns the result code of the unbind. The object
    // must not be used for anything else afterwards.
    int unbind();

    static QString errorString(int resultCode);

private:
    explicit LDAPSession(void* ld) : m_ld(ld) {}
    void* m_ld = nullptr;
};
