// The lines "orvane --headless" writes for what the caller display shows.

#include "controller/HeadlessOutput.h"

#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

TEST(HeadlessOutput, CallerLinesKeepFieldOrderEmptyValuesAndFlattenLineBreaks)
{
    // Fields come out in one fixed order whatever the map's order. A missing organization still
    // prints "organization=", and the line break in the name becomes a space. Bytes that are not a
    // picture, such as "png", add no photo field.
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
    // The same 48x32 picture is encoded to PNG bytes in memory. This lets the loop check that both
    // a QImage and its encoded bytes give "photo=48x32", placed just before the connection field.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    for (const QVariant& image : { QVariant(picture), QVariant(png) })
        EXPECT_EQ(HeadlessOutput::callerLine({ { QStringLiteral("name"), QStringLiteral("Pia") },
                      { QStringLiteral("image"), image } }),
            QStringLiteral("CALLER uid= name=Pia organization= number= photo=48x32 connection="));
    // An empty map still prints every label, each with an empty value.
    EXPECT_EQ(HeadlessOutput::callerLine({}),
        QStringLiteral("CALLER uid= name= organization= number= connection="));
    // "\r\n" counts as one break and a lone "\r" as another, so "A\r\nB\rC" becomes "A B C" with
    // single spaces.
    EXPECT_EQ(HeadlessOutput::callerLine({ { QStringLiteral("organization"), QStringLiteral("A\r\nB\rC") } }),
        QStringLiteral("CALLER uid= name= organization=A B C number= connection="));
}

TEST(HeadlessOutput, StatusLinesJoinTheirLinesWithSlashes)
{
    // Each line break in a status text becomes " / " after the "STATUS " prefix. An empty status
    // keeps the prefix and its trailing space.
    EXPECT_EQ(HeadlessOutput::statusLine(QStringLiteral("Office: connected\nHome: failed")),
        QStringLiteral("STATUS Office: connected / Home: failed"));
    EXPECT_EQ(HeadlessOutput::statusLine(QString()), QStringLiteral("STATUS "));
}

// A caller's name is text from outside: in the terminal it must not move the
// cursor, ring, retitle the window or turn the rest of the line around.
TEST(HeadlessOutput, ControlCharactersAndDirectionOverridesAreEscaped)
{
    struct Row
    {
        QString name;
        QString shown;
    } rows[] = {
        { QStringLiteral("Eve\x1b]0;owned\x07"), QStringLiteral("Eve\\x1B]0;owned\\x07") },
        { QStringLiteral("Mal\u202Eyrollam"), QStringLiteral("Mal\\u202Eyrollam") },
        { QStringLiteral("Iso\u2066late\u2069"), QStringLiteral("Iso\\u2066late\\u2069") },
        { QStringLiteral("Tab\there"), QStringLiteral("Tab\\x09here") },
        { QStringLiteral("C1\u0085 and DEL\u007f"), QStringLiteral("C1\\x85 and DEL\\x7F") },
        { QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash") },
        { QStringLiteral("Zoë Ångström"), QStringLiteral("Zoë Ångström") },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HeadlessOutput::callerLine({ { QStringLiteral("name"), row.name } }),
            QStringLiteral("CALLER uid= name=%1 organization= number= connection=").arg(row.shown));
    }
    // The status line escapes with the same rules as the caller line.
    EXPECT_EQ(HeadlessOutput::statusLine(QStringLiteral("Office\x1b[2J: connected\nHome")),
        QStringLiteral("STATUS Office\\x1B[2J: connected / Home"));
}
