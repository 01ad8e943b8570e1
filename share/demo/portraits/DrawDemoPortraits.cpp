// Draws the pictures of the demo contacts: one illustrated head-and-shoulders
// portrait of 256 x 256 pixels per card, put into the card's PHOTO property
// (PNG, base64, folded at 75 characters as vCard 3.0 wants). Run through
// draw-portraits.sh; the drawings are vector shapes, so they stay sharp at
// the caller-ID window's 128-point picture square on any screen.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {

// Side of the square image in pixels. Only the canvas, the background, the bottom edge of the
// shoulders and the collar mirror use it; every other coordinate is a fixed number laid out for
// 256.
constexpr int kSize = 256;

// drawHairBehind draws a back layer only for Long, Wavy, Bob and Bun, while drawHairInFront has a
// shape for each of the seven styles.
enum class Hair { Short, Long, Bun, Bob, Curly, Receding, Wavy };

// The table fills these fields by position: four colours, the style, then glasses, beard and
// collar. An entry that stops after the style keeps all three false, and "Hair::Short, false,
// false, true" gives a collar only.
struct Portrait
{
    QColor background;
    QColor skin;
    QColor hair;
    QColor clothes;
    Hair style;
    bool glasses = false;
    bool beard = false;
    bool collar = false;
};

// Keyed by the card's UID.
const std::map<QString, Portrait>& portraits()
{
    // Built once, on the first call, and shared after that. std::map keeps the entries sorted by
    // UID, which fixes the order in which main works through the cards.
    static const std::map<QString, Portrait> table{
        {"demo-01-anna-becker", {QColor(0x4f, 0x8f, 0xc9), QColor(0xf1, 0xc8, 0xa8), QColor(0x6b, 0x3e, 0x22), QColor(0x2d, 0x4a, 0x6e), Hair::Wavy}},
        {"demo-02-jonas-weber", {QColor(0x5f, 0xa8, 0x7c), QColor(0xe8, 0xbe, 0x9a), QColor(0x3a, 0x2a, 0x1e), QColor(0x34, 0x3f, 0x4f), Hair::Short, false, false, true}},
        {"demo-03-oliver-smith", {QColor(0xd0, 0x8c, 0x4a), QColor(0xf3, 0xd0, 0xb4), QColor(0xc9, 0x9a, 0x52), QColor(0x4a, 0x5d, 0x7a), Hair::Short, true}},
        {"demo-04-claire-dubois", {QColor(0xa8, 0x6c, 0xb8), QColor(0xf5, 0xd6, 0xc0), QColor(0x2b, 0x1d, 0x16), QColor(0x8a, 0x2b, 0x3e), Hair::Bob}},
        {"demo-05-mehmet-yilmaz", {QColor(0x3f, 0x7f, 0x8f), QColor(0xc9, 0x93, 0x6c), QColor(0x1e, 0x17, 0x14), QColor(0x5a, 0x5a, 0x60), Hair::Short, false, true, true}},
        {"demo-06-sofia-rossi", {QColor(0xe0, 0x7a, 0x6a), QColor(0xdc, 0xaa, 0x84), QColor(0x24, 0x17, 0x12), QColor(0x2f, 0x6b, 0x5a), Hair::Long}},
        {"demo-07-lena-hoffmann", {QColor(0x6a, 0x9f, 0xd8), QColor(0xf6, 0xd8, 0xc4), QColor(0xe2, 0xc0, 0x72), QColor(0x9c, 0x4f, 0x2e), Hair::Bun}},
        {"demo-08-piotr-nowak", {QColor(0x8a, 0x9a, 0x5b), QColor(0xee, 0xc6, 0xa6), QColor(0x7a, 0x5a, 0x3a), QColor(0x3c, 0x4e, 0x3a), Hair::Short, true, false, true}},
        {"demo-09-emma-johansson", {QColor(0x5b, 0x7d, 0xb8), QColor(0xf8, 0xdc, 0xca), QColor(0xf0, 0xd8, 0x8e), QColor(0xc8, 0x6b, 0x85), Hair::Long}},
        {"demo-10-lukas-schneider", {QColor(0xc9, 0x6b, 0x4e), QColor(0xe6, 0xb8, 0x94), QColor(0x4a, 0x32, 0x22), QColor(0x2e, 0x5e, 0x8a), Hair::Curly}},
        {"demo-11-hannah-fischer", {QColor(0x4e, 0xa0, 0x9c), QColor(0xf7, 0xd3, 0xbd), QColor(0xb8, 0x4a, 0x22), QColor(0x46, 0x3c, 0x6e), Hair::Bob, true}},
        {"demo-12-jan-de-vries", {QColor(0x9a, 0x7a, 0xb8), QColor(0xec, 0xc0, 0x9e), QColor(0x8c, 0x7c, 0x6a), QColor(0x6b, 0x4a, 0x2e), Hair::Receding, false, true, true}},
    };
    return table;
}

void drawBackground(QPainter& p, const Portrait& who)
{
    // The centre is (128, 89.6) and the radius is 204.8. The lower corners lie about 210 pixels
    // from the centre, just outside the radius, so they take the darker end colour.
    QRadialGradient glow(QPointF(kSize * 0.5, kSize * 0.35), kSize * 0.8);
    glow.setColorAt(0, who.background.lighter(135));
    glow.setColorAt(1, who.background.darker(115));
    // This fill covers every pixel, which matters because the RGB32 image is not cleared before
    // painting.
    p.fillRect(QRect(0, 0, kSize, kSize), glow);
}

// Hair that lies behind the head and shoulders.
void drawHairBehind(QPainter& p, const Portrait& who)
{
    // One hair brush serves every case. The shapes get no outline because drawPortrait set
    // Qt::NoPen.
    p.setBrush(who.hair);
    switch (who.style) {
    case Hair::Long: {
        QPainterPath back;
        back.moveTo(62, 110);
        // This arc rises over the top of the head. The rest of the path runs down past the
        // shoulder line at y 182, and the shoulders and neck, drawn next, lie over that lower
        // part.
        back.cubicTo(54, 40, 202, 40, 194, 110);
        back.lineTo(204, 214);
        back.cubicTo(170, 226, 86, 226, 52, 214);
        back.closeSubpath();
        p.drawPath(back);
        break;
    }
    case Hair::Wavy: {
        QPainterPath back;
        back.moveTo(66, 110);
        back.cubicTo(56, 44, 200, 44, 190, 110);
        back.cubicTo(204, 140, 188, 168, 196, 180);
        back.cubicTo(170, 190, 86, 190, 60, 180);
        back.cubicTo(68, 168, 52, 140, 66, 110);
        p.drawPath(back);
        break;
    }
    case Hair::Bob:
        p.drawRoundedRect(QRectF(64, 66, 128, 110), 40, 40);
        break;
    case Hair::Bun:
        p.drawEllipse(QPointF(128, 44), 26, 22);
        break;
    // Short, Curly and Receding have nothing behind the head.
    default:
        break;
    }
}

void drawShoulders(QPainter& p, const Portrait& who)
{
    QPainterPath body;
    // The path starts and ends on the bottom edge, at x 20 and x 236, and closeSubpath runs along
    // that edge. Between the two curves the top is flat at y 182 from x 104 to x 152, which is
    // where the neck and collar meet it.
    body.moveTo(20, kSize);
    body.cubicTo(24, 196, 70, 186, 104, 182);
    body.lineTo(152, 182);
    body.cubicTo(186, 186, 232, 196, 236, kSize);
    body.closeSubpath();
    // A vertical gradient from y 180 down to the bottom edge, lighter at the top.
    QLinearGradient cloth(0, 180, 0, kSize);
    cloth.setColorAt(0, who.clothes.lighter(120));
    cloth.setColorAt(1, who.clothes.darker(120));
    p.setBrush(cloth);
    p.drawPath(body);

    // Neck, with the shadow of the chin.
    p.setBrush(who.skin.darker(112));
    // Drawn after the body, so the neck lies over the cloth. Its curved lower end dips below the
    // flat shoulder line at y 182.
    QPainterPath neck;
    neck.moveTo(108, 150);
    neck.lineTo(148, 150);
    neck.lineTo(150, 186);
    neck.cubicTo(140, 198, 116, 198, 106, 186);
    neck.closeSubpath();
    p.drawPath(neck);

    if (who.collar) {
        p.setBrush(QColor(0xf4, 0xf4, 0xf0));
        // Only the left wing is spelled out. Its first point, (104, 182), is the left end of the
        // flat shoulder line.
        QPainterPath left;
        left.moveTo(104, 182);
        left.lineTo(128, 206);
        left.lineTo(112, 214);
        left.lineTo(96, 188);
        left.closeSubpath();
        p.drawPath(left);
        // This maps x to 256 − x and keeps y. The point (104, 182) becomes (152, 182), the right
        // end of the shoulder line, so the right wing is an exact mirror of the left.
        QTransform mirror(-1, 0, 0, 1, kSize, 0);
        p.drawPath(mirror.map(left));
    }
}

void drawFace(QPainter& p, const Portrait& who)
{
    // Ears, then the head.
    p.setBrush(who.skin.darker(106));
    // The ears are drawn before the head. The head ellipse spans x 84 to 172, so it covers the
    // inner part of each ear, which span 72–92 and 164–184.
    p.drawEllipse(QPointF(82, 118), 10, 15);
    p.drawEllipse(QPointF(174, 118), 10, 15);
    // The gradient's light centre sits up and to the left of the head's centre at (128, 117),
    // which shades the head from one side.
    QRadialGradient shade(QPointF(118, 100), 70);
    shade.setColorAt(0, who.skin.lighter(106));
    shade.setColorAt(1, who.skin.darker(104));
    p.setBrush(shade);
    p.drawEllipse(QRectF(84, 62, 88, 110));

    // The brow colour comes from the hair. Light hair, with an HSV value above 150, is darkened
    // far more (darker(170)) so that its brows still stand out; dark hair is darkened only a
    // little (darker(110)).
    const QColor feature = who.hair.value() > 150 ? who.hair.darker(170) : who.hair.darker(110);
    // Eyebrows.
    p.setPen(QPen(feature, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(102, 101), QPointF(118, 98));
    p.drawLine(QPointF(138, 98), QPointF(154, 101));
    // Eyes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x22, 0x20));
    p.drawEllipse(QPointF(110, 112), 4.5, 5);
    p.drawEllipse(QPointF(146, 112), 4.5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(111.5, 110.5), 1.4, 1.4);
    p.drawEllipse(QPointF(147.5, 110.5), 1.4, 1.4);
    // Nose and smile.
    p.setPen(QPen(who.skin.darker(125), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(128, 116), QPointF(124, 132));
    p.drawLine(QPointF(124, 132), QPointF(130, 133));
    p.setPen(QPen(QColor(0xa0, 0x4a, 0x44), 3.5, Qt::SolidLine, Qt::RoundCap));
    QPainterPath smile;
    smile.moveTo(113, 145);
    smile.quadTo(128, 156, 143, 145);
    // The brush must be cleared before the open smile path is drawn, or the area between the curve
    // and its chord would be filled.
    p.setBrush(Qt::NoBrush);
    p.drawPath(smile);
    // Cheeks.
    p.setPen(Qt::NoPen);
    QColor blush(0xe8, 0x80, 0x70, 50);
    p.setBrush(blush);
    p.drawEllipse(QPointF(100, 134), 9, 6);
    p.drawEllipse(QPointF(156, 134), 9, 6);

    // The beard covers the lower face from y 124 down, including the mouth, so the smile is
    // painted again on top of it with the same pen.
    if (who.beard) {
        p.setBrush(who.hair);
        QPainterPath beard;
        beard.moveTo(86, 124);
        beard.cubicTo(88, 190, 168, 190, 170, 124);
        beard.cubicTo(160, 150, 146, 140, 128, 142);
        beard.cubicTo(110, 140, 96, 150, 86, 124);
        p.drawPath(beard);
        // Mouth kept visible above the beard.
        p.setPen(QPen(QColor(0xa0, 0x4a, 0x44), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(smile);
        p.setPen(Qt::NoPen);
    }
    // The glasses come last so their frames lie over the eyes. Each lens (x 96–124 and x 132–160)
    // encloses one eye, and the short line between them is the bridge.
    if (who.glasses) {
        p.setPen(QPen(QColor(0x22, 0x22, 0x28), 3));
        // White at alpha 40 of 255 tints the eyes behind the lenses without hiding them.
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawRoundedRect(QRectF(96, 101, 28, 22), 7, 7);
        p.drawRoundedRect(QRectF(132, 101, 28, 22), 7, 7);
        p.drawLine(QPointF(124, 110), QPointF(132, 110));
        p.setPen(Qt::NoPen);
    }
}

// Hair on top of the head.
void drawHairInFront(QPainter& p, const Portrait& who)
{
    p.setBrush(who.hair);
    // Each path arcs over the crown and comes back along a fringe line, so the lower edge of the
    // shape is the hairline above the forehead.
    QPainterPath top;
    switch (who.style) {
    case Hair::Short:
        top.moveTo(82, 112);
        top.cubicTo(74, 40, 182, 40, 174, 112);
        top.cubicTo(170, 90, 160, 80, 146, 78);
        top.cubicTo(126, 88, 104, 84, 96, 80);
        top.cubicTo(88, 88, 86, 98, 82, 112);
        break;
    case Hair::Curly:
        // Nine circles of radius 14 along the hairline, at x 88 to 168 in steps of 10. Their
        // centres alternate between y 72 and y 78.
        for (int i = 0; i < 9; ++i) {
            const double x = 88 + i * 10;
            p.drawEllipse(QPointF(x, 72 + (i % 2) * 6), 14, 14);
        }
        p.drawEllipse(QPointF(84, 92), 12, 14);
        p.drawEllipse(QPointF(172, 92), 12, 14);
        // This returns before drawPath because the path stays empty for this style.
        return;
    case Hair::Receding:
        // Two closed patches at the temples and nothing on the crown.
        top.moveTo(82, 116);
        top.cubicTo(78, 96, 84, 84, 92, 80);
        top.lineTo(96, 100);
        top.closeSubpath();
        top.moveTo(174, 116);
        top.cubicTo(178, 96, 172, 84, 164, 80);
        top.lineTo(160, 100);
        top.closeSubpath();
        break;
    // These three styles share one fringe; only their backs, from drawHairBehind, differ.
    case Hair::Bob:
    case Hair::Long:
    case Hair::Wavy:
        top.moveTo(84, 120);
        top.cubicTo(72, 38, 184, 38, 172, 120);
        top.cubicTo(164, 92, 150, 82, 132, 80);
        top.cubicTo(116, 90, 98, 96, 84, 120);
        break;
    case Hair::Bun:
        top.moveTo(84, 112);
        top.cubicTo(78, 40, 178, 40, 172, 112);
        top.cubicTo(166, 86, 146, 74, 128, 74);
        top.cubicTo(110, 74, 90, 86, 84, 112);
        break;
    }
    p.drawPath(top);
}

QImage drawPortrait(const Portrait& who)
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The call order is the layer order: each step paints over the ones before it.
    drawBackground(p, who);
    drawHairBehind(p, who);
    drawShoulders(p, who);
    drawFace(p, who);
    drawHairInFront(p, who);
    return image;
}

QStringList photoLines(const QImage& image)
{
    // The PNG is encoded into memory through a QBuffer and then turned into base64.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 9);
    const QString data = QString::fromLatin1(png.toBase64());
    QString first = QStringLiteral("PHOTO;ENCODING=b;TYPE=PNG:");
    // The property name is 26 characters, so the first line carries 49 base64 characters and
    // reaches 75. Every further line is a space plus 74 characters, again 75.
    const qsizetype firstChunk = 75 - first.size();
    QStringList lines{first + data.left(firstChunk)};
    // mid clips the last chunk, so the final line may be shorter than 75.
    for (qsizetype at = firstChunk; at < data.size(); at += 74)
        lines << QStringLiteral(" ") + data.mid(at, 74);
    return lines;
}

// Replaces the card's PHOTO property (with its folded lines) by the drawing.
bool updateCard(const QString& path, const QImage& image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // vCard lines end in CR LF.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    file.close();
    QStringList result;
    bool inPhoto = false;
    // Drops the old PHOTO line and its continuation lines, which start with a space. The new photo
    // lines go in just before each END:VCARD, so a card that had no photo gets one.
    for (const QString& line : lines) {
        if (inPhoto && line.startsWith(QLatin1Char(' ')))
            continue;
        // Any line that does not start with a space ends the skipped photo.
        inPhoto = false;
        if (line.startsWith(QLatin1String("PHOTO"))) {
            inPhoto = true;
            continue;
        }
        if (line == QLatin1String("END:VCARD"))
            result << photoLines(image);
        result << line;
    }
    // Reopens the same file, truncated, and counts the update as failed if no bytes are written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(result.join(QStringLiteral("\r\n")).toUtf8()) > 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    // The exit code is 2 for wrong use and 1 when a card cannot be updated; the loop stops at the
    // first such card.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONTACTS-FOLDER [PNG-FOLDER]\n", argv[0]);
        return 2;
    }
    const QDir cards(QString::fromLocal8Bit(argv[1]));
    const QString pngFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Each card in the table is redrawn, and its file is <uid>.vcf in the contacts folder.
    for (const auto& [uid, who] : portraits()) {
        const QImage image = drawPortrait(who);
        if (!updateCard(cards.filePath(uid + QStringLiteral(".vcf")), image)) {
            std::fprintf(stderr, "cannot update %s.vcf\n", qPrintable(uid));
            return 1;
        }
        // PNG copies are written only when a second argument was given.
        if (!pngFolder.isEmpty())
            image.save(QDir(pngFolder).filePath(uid + QStringLiteral(".png")));
    }
    return 0;
}
