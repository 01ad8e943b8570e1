#pragma once

// HTTP/1.x messages of the plug-ins' HTTP server: a request as far as it has
// been received, the streaming parser that fills it (libhttp-parser behind a
// small class, so that its header stays out of this one), and a response
// that serialises itself.

#include "KVTelephony/KVTelephonyExport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <memory>

struct KVTELEPHONY_EXPORT HTTPRequestMessage
{
    QString method;
    // The request target as sent: "/path?query", or an absolute URL.
    QByteArray target;
    int httpMajor = 1;
    int httpMinor = 1;
    // Field name (as first sent) -> value; repeated fields are joined by ", ".
    QVariantMap headerFields;
    // The body bytes received so far (chunked transfer already decoded).
    QByteArray body;
    bool headerComplete = false;
    bool messageComplete = false;

    // A header field by name, without regard to case; empty when absent.
    QString headerField(const QString& name) const;
};

class KVTELEPHONY_EXPORT HTTPRequestParser
{
public:
    enum class State { Incomplete, HeaderComplete, Malformed, TooLarge };

    static constexpr qsizetype kDefaultHeaderLimit = 16 * 1024;

    explicit HTTPRequestParser(qsizetype headerLimit = kDefaultHeaderLimit);
    ~HTTPRequestParser();
    HTTPRequestParser(const HTTPRequestParser&) = delete;
    HTTPRequestParser& operator=(const HTTPRequestParser&) = delete;

    // Feeds received bytes. Once the header is complete, further bytes of the
    // same message only add to the body; a following (pipelined) message is
    // not read.
    State append(const QByteArray& data);
    State state() const;
    const HTTPRequestMessage& request() const;
    // Why the request was refused (Malformed, TooLarge).
    QString errorDescription() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

struct KVTELEPHONY_EXPORT HTTPResponseMessage
{
    int statusCode = 200;
    QList<QPair<QByteArray, QByteArray>> headerFields;
    QByteArray body;

    // The standard reason phrase of a status code ("Not Implemented").
    static QByteArray reasonPhrase(int statusCode);
    // "HTTP/1.1 <code> <reason>", the fields, a Content-Length for the body,
    // an empty line, the body.
    QByteArray serialized() const;
};
