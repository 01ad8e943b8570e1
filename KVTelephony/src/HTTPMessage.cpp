#include "KVTelephony/HTTPMessage.h"

#include <http_parser.h>

// --- request -----------------------------------------------------------------------------

QString HTTPRequestMessage::headerField(const QString& name) const
{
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
    qsizetype headerLimit;
    State state = State::Incomplete;
    QString error;
    // The field being read: its name and, once the value began, its value.
    QByteArray field;
    QByteArray value;
    bool readingValue = false;
    // Header bytes given to the parser so far (only counted until the
    // header is complete). The parser never sees more than the limit of
    // them, so whether a header fits cannot depend on how its bytes arrive.
    qsizetype fedBefore = 0;

    static Private* of(http_parser* parser) { return static_cast<Private*>(parser->data); }

    void storeField()
    {
        if (field.isEmpty())
            return;
        const QString name = QString::fromLatin1(field);
        QString text = QString::fromLatin1(value);
        // The name as first sent; a repeated field adds its value.
        for (auto it = request.headerFields.begin(); it != request.headerFields.end(); ++it) {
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

    static int onUrl(http_parser* parser, const char* at, size_t length)
    {
        of(parser)->request.target.append(at, qsizetype(length));
        return 0;
    }
    // Fields after the header (the trailer of a chunked body) never change
    // the header a handler has been given.
    static int onHeaderField(http_parser* parser, const char* at, size_t length)
    {
        Private* d = of(parser);
        if (d->request.headerComplete)
            return 0;
        if (d->readingValue) {
            d->storeField();
            d->readingValue = false;
        }
        d->field.append(at, qsizetype(length));
        return 0;
    }
    static int onHeaderValue(http_parser* parser, const char* at, size_t length)
    {
        Private* d = of(parser);
        if (d->request.headerComplete)
            return 0;
        d->readingValue = true;
        d->value.append(at, qsizetype(length));
        return 0;
    }
    static int onHeadersComplete(http_parser* parser)
    {
        Private* d = of(parser);
        d->storeField();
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
    if (d->state == State::Malformed || d->state == State::TooLarge || d->request.messageComplete)
        return d->state;
    // A length of 0 would tell the parser that the stream ended.
    const auto execute = [this](const char* bytes, qsizetype size) {
        if (size > 0)
            http_parser_execute(&d->parser, &d->settings, bytes, size_t(size));
    };
    qsizetype headerBytes = data.size();
    bool beyondLimit = false;
    if (!d->request.headerComplete) {
        headerBytes = qMin(data.size(), d->headerLimit - d->fedBefore);
        execute(data.constData(), headerBytes);
        d->fedBefore += headerBytes;
        beyondLimit = !d->request.headerComplete && headerBytes < data.size();
    }
    // The rest of the bytes: the body of a request whose header is complete.
    if (d->request.headerComplete && HTTP_PARSER_ERRNO(&d->parser) == HPE_OK)
        execute(data.constData() + headerBytes, data.size() - headerBytes);
    const http_errno error = HTTP_PARSER_ERRNO(&d->parser);
    if (d->request.headerComplete) {
        // A body that breaks off or a broken message after the header is the
        // handler's concern; the header stands.
        d->state = State::HeaderComplete;
    } else if (error == HPE_HEADER_OVERFLOW || (beyondLimit && error == HPE_OK)) {
        d->state = State::TooLarge;
        d->error = QStringLiteral("the request header is larger than %1 bytes").arg(d->headerLimit);
    } else if (error != HPE_OK) {
        d->state = State::Malformed;
        d->error = QString::fromLatin1(http_errno_name(error)) + QStringLiteral(": ")
            + QString::fromLatin1(http_errno_description(error));
    }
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
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    bytes += body;
    return bytes;
}
