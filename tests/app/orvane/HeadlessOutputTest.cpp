// The lines "orvane --headless" writes for what the caller display shows.

#include "HeadlessOutput.h"

#include "TestEnvironment.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

// Each callerLine call turns a map of fields given in any order into the fixed order uid, name,
// organization, number, an optional photo, then connection. A field that is missing still appears,
// with an empty value.
TEST(HeadlessOutput, CallerLinesKeepFieldOrderEmptyValuesAndFlattenLineBreaks)
{
    // These image bytes are not a decodable picture, so no photo field appears. The line break
    // inside the name becomes a single space.
    EXPECT_EQ(HeadlessOutput::callerLine({ { QStringLiteral("connectionName"), QStringLiteral("Office") },
                  { QStringLiteral("uid"), QStringLiteral("0000") },
                  { QStringLiteral("name"), QStringLiteral("unknown\n+4930123") },
                  { QStringLiteral("phoneNumber"), QStringLiteral("030 123") },
                  { QStringLiteral("image"), QByteArray("png") } }),
        QStringLiteral(
            "CALLER uid=0000 name=unknown +4930123 organization= number=030 123 connection=Office"));
    // The caller's own picture is named by its size, as a picture or as its bytes.
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // A QImage and its PNG-encoded bytes must both give photo=48x32, width first, so either form
    // of the field is measured the same way.
    for (const QVariant& image : { QVariant(picture), QVariant(png) })
        EXPECT_EQ(HeadlessOutput::callerLine({ { QStringLiteral("name"), QStringLiteral("Pia") },
                      { QStringLiteral("image"), image } }),
            QStringLiteral("CALLER uid= name=Pia organization= number= photo=48x32 connection="));
    // With an empty map, all five fixed fields are still printed with empty values, and there is
    // no photo field.
    EXPECT_EQ(HeadlessOutput::callerLine({}),
        QStringLiteral("CALLER uid= name= organization= number= connection="));
    // A CR LF pair counts as one break, so "A\r\nB\rC" gives "A B C" with single spaces.
    EXPECT_EQ(HeadlessOutput::callerLine({ { QStringLiteral("organization"), QStringLiteral("A\r\nB\rC") } }),
        QStringLiteral("CALLER uid= name= organization=A B C number= connection="));
}

TEST(HeadlessOutput, StatusLinesJoinTheirLinesWithSlashes)
{
    // The status text's line break becomes " / ". An empty status still keeps the space after
    // STATUS.
    EXPECT_EQ(HeadlessOutput::statusLine(QStringLiteral("Office: connected\nHome: failed")),
        QStringLiteral("STATUS Office: connected / Home: failed"));
    EXPECT_EQ(HeadlessOutput::statusLine(QString()), QStringLiteral("STATUS "));
}
