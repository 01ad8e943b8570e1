// Requests as a client sends them to the plug-ins' HTTP server. However the
// bytes are cut into segments, the parser must reach the same verdict and
// the same request header; a header it accepts fits into its limit; a refusal
// says why; the URL the handlers are given is built from what it accepted.

#include "FuzzSupport.h"

#include "KVTelephony/HTTPMessage.h"
#include "KVTelephony/HTTPResponseHandler.h"

#include <QTcpSocket>

namespace {

using State = HTTPRequestParser::State;

// Feeds pieces as the server does: until the parser stops asking for more.
State feedInPieces(HTTPRequestParser& parser, const QList<QByteArray>& pieces)
{
    State state = State::Incomplete;
    for (const QByteArray& piece : pieces) {
        state = parser.append(piece);
        if (state != State::Incomplete)
            break;
    }
    return state;
}

QString describe(const HTTPRequestParser& parser)
{
    const HTTPRequestMessage& r = parser.request();
    QString text = QStringLiteral("[state %1: %2 %3 HTTP/%4.%5").arg(int(parser.state())).arg(r.method,
        QString::fromLatin1(r.target.toPercentEncoding("/?=&:"))).arg(r.httpMajor).arg(r.httpMinor);
    for (auto it = r.headerFields.cbegin(); it != r.headerFields.cend(); ++it)
        text += QStringLiteral(" | %1: %2").arg(it.key(), it.value().toString());
    return text + QStringLiteral(" | %1]").arg(parser.errorDescription());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input input(data, size);
    const quint32 seed = input.byte();
    // Small limits besides the real one, so that inputs reach the cap.
    const qsizetype limits[] = { 64, 300, 4096, HTTPRequestParser::kDefaultHeaderLimit };
    const qsizetype limit = limits[input.choice(4)];
    const QByteArray bytes = input.rest();

    HTTPRequestParser whole(limit);
    whole.append(bytes);
    HTTPRequestParser pieces(limit);
    feedInPieces(pieces, Fuzz::chunks(bytes, seed, 97));

    Fuzz::check(whole.state() == pieces.state(), "the verdict depends on how the bytes arrive",
        describe(whole) + QStringLiteral(" / ") + describe(pieces));
    if (whole.state() == State::Malformed || whole.state() == State::TooLarge)
        Fuzz::check(!whole.errorDescription().isEmpty(), "a refused request without a reason");
    if (whole.state() != State::HeaderComplete)
        return 0;

    const HTTPRequestMessage& a = whole.request();
    const HTTPRequestMessage& b = pieces.request();
    Fuzz::check(a.method == b.method && a.target == b.target && a.headerFields == b.headerFields
            && a.httpMajor == b.httpMajor && a.httpMinor == b.httpMinor,
        "the request header depends on how the bytes arrive", describe(whole) + QStringLiteral(" / ") + describe(pieces));
    qsizetype kept = a.target.size() + a.method.size();
    for (auto it = a.headerFields.cbegin(); it != a.headerFields.cend(); ++it)
        kept += it.key().size() + it.value().toString().size();
    Fuzz::check(kept <= limit, "an accepted header is larger than the limit", describe(whole));

    // What a handler is given to decide on (the URL from target and Host).
    static QTcpSocket* unconnected = new QTcpSocket;
    HTTPResponseHandler::urlOfRequest(a, unconnected).toString();
    return 0;
}
