/*
 * Builds and writes the headless output lines. Each builder first turns line breaks into a
 * separator, then escaped() rewrites backslashes, control and directional characters into visible
 * escapes. follow() connects arbiter and controller signals to lambdas that build a line and hand
 * it to writeLine().
 */
#include "controller/HeadlessOutput.h"

#include "controller/AppController.h"
#include "display/KVGhostWindowArbiter.h"

#include <QImage>
#include <QRegularExpression>

namespace {

QString flattened(const QString& text, const QString& separator)
{
    // A CRLF pair counts as one break, so "a\r\nb" becomes "a / b" and not "a /  / b".
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    QString result = text;
    // Breaks are replaced before escaping, so they become the separator rather than "\x0D" or
    // "\x0A".
    return HeadlessOutput::escaped(result.replace(lineBreaks, separator));
}

QString hexEscape(const char* prefix, char16_t c, int width)
{
    return QString::fromLatin1(prefix) + QString::number(c, 16).toUpper().rightJustified(width, u'0');
}

bool isDirectionalControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString HeadlessOutput::escaped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        const char16_t c = character.unicode();
        // Doubling the backslash keeps a backslash already in the text from being read as one of
        // the escapes made here.
        if (c == u'\\')
            result += QStringLiteral("\\\\");
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            result += hexEscape("\\x", c, 2);
        else if (isDirectionalControl(c))
            result += hexEscape("\\u", c, 4);
        else
            result += character;
    }
    return result;
}

QString HeadlessOutput::noticeLine(const QString& text)
{
    return QStringLiteral("NOTICE ") + flattened(text, QStringLiteral(" / "));
}

QString HeadlessOutput::callerLine(const QVariantMap& callerInformation)
{
    const auto field = [&](const char* key) {
        return flattened(callerInformation.value(QString::fromLatin1(key)).toString(), QStringLiteral(" "));
    };
    // The caller's own picture, when there is one, by its size.
    const QVariant image = callerInformation.value(QStringLiteral("image"));
    // The entry may hold a QImage or the encoded bytes of one; either way only the size is
    // written.
    QImage photo = image.value<QImage>();
    if (photo.isNull() && image.typeId() == QMetaType::QByteArray)
        photo = QImage::fromData(image.toByteArray());
    // The field carries its own leading blank, so without a picture the number runs straight into
    // " connection=".
    const QString photoField
        = photo.isNull() ? QString() : QStringLiteral(" photo=%1x%2").arg(photo.width()).arg(photo.height());
    return QStringLiteral("CALLER uid=%1 name=%2 organization=%3 number=%4%5 connection=%6")
        .arg(field("uid"), field("name"), field("organization"), field("phoneNumber"), photoField,
            field("connectionName"));
}

QString HeadlessOutput::statusLine(const QString& text)
{
    return QStringLiteral("STATUS ") + flattened(text, QStringLiteral(" / "));
}

QString HeadlessOutput::outgoingLine(const QString& uid, const QString& number, const QString& connectionName)
{
    const QString blank = QStringLiteral(" ");
    return QStringLiteral("OUTGOING uid=%1 number=%2 connection=%3")
        .arg(flattened(uid, blank), flattened(number, blank), flattened(connectionName, blank));
}

QString HeadlessOutput::alertLine(const QString& message, const QString& informativeText)
{
    // Joined before flattening, so breaks inside either part also become " / ".
    return QStringLiteral("ALERT ") + flattened(message + QStringLiteral(" / ") + informativeText, QStringLiteral(" / "));
}

HeadlessOutput::HeadlessOutput(FILE* stream, QObject* parent) : QObject(parent), m_stream(stream)
{ }

void HeadlessOutput::follow(KVGhostWindowArbiter* arbiter)
{
    // The lambdas run in this object's context, so the connections end when it is destroyed.
    connect(arbiter, &KVGhostWindowArbiter::callerInformationShown, this,
        [this](const QVariantMap& dictionary) { writeLine(callerLine(dictionary)); });
    connect(arbiter, &KVGhostWindowArbiter::connectionStatusTextShown, this,
        [this](const QString& text) { writeLine(statusLine(text)); });
}

void HeadlessOutput::follow(AppController* controller)
{
    connect(controller, &AppController::outgoingCallStarted, this,
        [this](const QString& uid, const QString& number, const QString& connectionName) {
            writeLine(outgoingLine(uid, number, connectionName));
        });
}

void HeadlessOutput::writeLine(const QString& line)
{
    // The builders escape every break inside values, so this newline is the only raw one in the
    // line.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}
