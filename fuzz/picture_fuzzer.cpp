// The picture exchange with colleagues: a request read from a peer as the
// bytes arrive (the identifier and a zero byte), and the bytes a peer sends
// back as a picture. A request's verdict does not depend on how its bytes
// are cut; only picture identifiers are accepted; a picture is decoded
// within the memory a portrait may take.

#include "FuzzSupport.h"

#include "presence/BJHash.h"
#include "presence/BJLimits.h"
#include "presence/BJPictureRequest.h"
#include "presence/BonjourContactBuilder.h"

#include <QImage>

namespace {

BJPictureRequest::State feed(BJPictureRequest& request, const QList<QByteArray>& pieces)
{
    for (const QByteArray& piece : pieces)
        if (request.append(piece) != BJPictureRequest::State::Incomplete)
            break;
    return request.state();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input input(data, size);
    const bool response = input.flag();
    const quint32 seed = input.byte();
    const QByteArray bytes = input.rest();

    if (response) {
        const QImage picture = BonjourContactBuilder::imageFromPictureData(bytes);
        Fuzz::check(picture.isNull() || picture.sizeInBytes() <= 32 * 1024 * 1024, "a picture beyond the memory limit");
        Fuzz::check(BJHash::isValidIdentifier(BJHash(bytes, QStringLiteral("png")).fullHash()),
            "the identifier of a picture is no picture identifier");
        return 0;
    }

    const qsizetype limit = BJLimits().maxRequestBytes;
    BJPictureRequest whole(limit);
    whole.append(bytes);
    BJPictureRequest pieces(limit);
    feed(pieces, Fuzz::chunks(bytes, seed, 9));
    Fuzz::check(whole.state() == pieces.state() && whole.identifier() == pieces.identifier(),
        "a request's verdict depends on how its bytes arrive", whole.receivedForLog());
    if (whole.state() == BJPictureRequest::State::Complete)
        Fuzz::check(BJHash::isValidIdentifier(whole.identifier()), "a request for something else than a picture");
    const QString logged = whole.receivedForLog();
    for (const QChar c : logged)
        Fuzz::check(c.unicode() > 0x20 && c.unicode() < 0x7f, "a request's bytes reach the log as they are", logged);
    return 0;
}
