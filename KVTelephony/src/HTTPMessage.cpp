/*
 * Parses one HTTP request from bytes fed in chunks, and builds HTTP responses. The static
 * http_parser callbacks find their Private through the parser's data pointer. They fill an
 * HTTPRequestMessage with the target, header fields and body, and they track how far the header
 * reaches so that an over-long header ends as TooLarge. append() runs the parser on each chunk and
 * maps the outcome to one State. HTTPResponseMessage turns a status code, fields and body into the
 * bytes of an HTTP/1.1 response.
 */
#include "KVTelephony/HTTPMessage.h"

#include <http_parser.h>

// --- request -----------------------------------------------------------------------------

QString HTTPRequestMessage::headerField(const QString& name) const
{
    // Names are compared without regard to case, so "host" finds "Host"; a missing field gives the
    // null string.
    for (auto it = headerFields.constBegin(); it != headerFields.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

// --- parser ------------------------------------------------------------------------------

struct HTTPRequestParser::Private
{
    http_parser parser {};
    http_parser_settings settings {};
    HTTPRequestMessage request;
    // Largest accepted header size in bytes, counted from the first byte of the request through
    // the blank line.
    qsizetype headerLimit;
    State state = State::Incomplete;
    QString error;
    // The field being read: its name and, once the value began, its value.
    QByteArray field;
    QByteArray value;
    // Set once a value piece arrives: the next name piece then begins a new field, so the finished
    // field is stored first.
    bool readingValue = false;
    // Header bytes: those of earlier chunks, where the current one begins,
    // and how far the header is known to reach.
    qsizetype fedBefore = 0;
    // Only valid during http_parser_execute, where the callbacks turn their pointers into offsets
    // from it.
    const char* chunk = nullptr;
    qsizetype headerSeen = 0;

    static Private* of(http_parser* parser) { return static_cast<Private*>(parser->data); }

    void storeField()
    {
        // Nothing is pending, as when the header has no fields at all.
        if (field.isEmpty())
            return;
        const QString name = QString::fromLatin1(field);
        QString text = QString::fromLatin1(value);
        // The name as first sent; a repeated field adds its value.
        for (auto it = request.headerFields.begin(); it != request.headerFields.end(); ++it) {
            // For example, "Accept: a" followed by "accept: b" keeps the name "Accept" with the
            // value "a, b".
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                it.value() = it.value().toString() + QStringLiteral(", ") + text;
                field.clear();
                value.clear();
                return;
            }
        }
        request.headerFields.insert(name, text);
        field.clear();
        value.clear();
    }

    void sawHeaderUpTo(const char* at, size_t length)
    {
        // With fedBefore 100 and a 10-byte piece starting 20 bytes into the current chunk,
        // headerSeen becomes 130.
        headerSeen = fedBefore + (at - chunk) + qsizetype(length);
    }

    static int onUrl(http_parser* parser, const char* at, size_t length)
    {
        of(parser)->request.target.append(at, qsizetype(length));
        of(parser)->sawHeaderUpTo(at, length);
        return 0;
    }
    static int onHeaderField(http_parser* parser, const char* at, size_t length)
    {
        Private* d = of(parser);
        if (d->readingValue) {
            d->storeField();
            d->readingValue = false;
        }
        d->field.append(at, qsizetype(length));
        d->sawHeaderUpTo(at, length);
        return 0;
    }
    static int onHeaderValue(http_parser* parser, const char* at, size_t length)
    {
        Private* d = of(parser);
        d->readingValue = true;
        d->value.append(at, qsizetype(length));
        d->sawHeaderUpTo(at, length);
        return 0;
    }
    // The last piece seen ends before its line's CR LF and the blank line's CR LF, hence the 4.
    // With a limit of 8192 and headerSeen 8189, the sum is 8193. The nonzero return then stops
    // parsing with HPE_CB_headers_complete, which append() reports as TooLarge.
    static int onHeadersComplete(http_parser* parser)
    {
        Private* d = of(parser);
        // The last field and the empty line end the header.
        if (d->headerSeen + 4 > d->headerLimit)
            return -1;
        d->storeField();
        // The parser keeps the method as a number; http_method_str gives its name, such as "GET".
        d->request.method = QString::fromLatin1(http_method_str(http_method(parser->method)));
        d->request.httpMajor = parser->http_major;
        d->request.httpMinor = parser->http_minor;
        d->request.headerComplete = true;
        return 0;
    }
    static int onBody(http_parser* parser, const char* at, size_t length)
    {
        of(parser)->request.body.append(at, qsizetype(length));
        return 0;
    }
    static int onMessageComplete(http_parser* parser)
    {
        of(parser)->request.messageComplete = true;
        // Whatever follows is another request: not ours to read.
        http_parser_pause(parser, 1);
        return 0;
    }
};

HTTPRequestParser::HTTPRequestParser(qsizetype headerLimit) : d(std::make_unique<Private>())
{
    d->headerLimit = headerLimit;
    http_parser_init(&d->parser, HTTP_REQUEST);
    d->parser.data = d.get();
    http_parser_settings_init(&d->settings);
    d->settings.on_url = &Private::onUrl;
    d->settings.on_header_field = &Private::onHeaderField;
    d->settings.on_header_value = &Private::onHeaderValue;
    d->settings.on_headers_complete = &Private::onHeadersComplete;
    d->settings.on_body = &Private::onBody;
    d->settings.on_message_complete = &Private::onMessageComplete;
}

HTTPRequestParser::~HTTPRequestParser() = default;

HTTPRequestParser::State HTTPRequestParser::append(const QByteArray& data)
{
    // A request in a final state, or one already read in full, ignores further data and answers
    // its state unchanged.
    if (d->state == State::Malformed || d->state == State::TooLarge || d->request.messageComplete)
        return d->state;
    d->chunk = data.constData();
    http_parser_execute(&d->parser, &d->settings, data.constData(), size_t(data.size()));
    // Only chunks fed while the header is open are counted, so fedBefore holds every byte given so
    // far until the header ends.
    if (!d->request.headerComplete)
        d->fedBefore += data.size();
    const http_errno error = HTTP_PARSER_ERRNO(&d->parser);
    // HPE_PAUSED comes from onMessageComplete and marks a whole request, not an error.
    const bool failed = error != HPE_OK && error != HPE_PAUSED;
    if (d->request.headerComplete) {
        // A body that breaks off or a broken message after the header is the
        // handler's concern; the header stands.
        d->state = State::HeaderComplete;
    } else if (error == HPE_HEADER_OVERFLOW || error == HPE_CB_headers_complete
        || d->fedBefore > d->headerLimit) {
        // For example, with a limit of 8192, feeding 9000 bytes without a blank line gives
        // TooLarge even when the parser itself has not failed.
        d->state = State::TooLarge;
        d->error = QStringLiteral("the request header is larger than %1 bytes").arg(d->headerLimit);
    } else if (failed) {
        d->state = State::Malformed;
        d->error = QString::fromLatin1(http_errno_name(error)) + QStringLiteral(": ")
            + QString::fromLatin1(http_errno_description(error));
    }
    // When no branch applies, the state stays Incomplete and the header needs more bytes.
    return d->state;
}

HTTPRequestParser::State HTTPRequestParser::state() const
{
    return d->state;
}

const HTTPRequestMessage& HTTPRequestParser::request() const
{
    return d->request;
}

QString HTTPRequestParser::errorDescription() const
{
    return d->error;
}

// --- response ----------------------------------------------------------------------------

QByteArray HTTPResponseMessage::reasonPhrase(int statusCode)
{
    static const QList<QPair<int, const char*>> phrases {
        { 200, "OK" },
        { 204, "No Content" },
        { 400, "Bad Request" },
        { 403, "Forbidden" },
        { 404, "Not Found" },
        { 405, "Method Not Allowed" },
        { 500, "Internal Server Error" },
        { 501, "Not Implemented" },
        { 503, "Service Unavailable" },
    };
    // Codes missing from the table, such as 302, give "Unknown".
    for (const auto& [code, phrase] : phrases) {
        if (code == statusCode)
            return QByteArray(phrase);
    }
    return QByteArrayLiteral("Unknown");
}

QByteArray HTTPResponseMessage::serialized() const
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + reasonPhrase(statusCode) + "\r\n";
    for (const auto& [name, value] : headerFields)
        bytes += name + ": " + value + "\r\n";
    // Content-Length is always written from the body's size, after the given fields. For example,
    // status 404 with body "abc" gives "HTTP/1.1 404 Not Found", the fields, "Content-Length: 3",
    // the blank line and then "abc".
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    bytes += body;
    return bytes;
}
