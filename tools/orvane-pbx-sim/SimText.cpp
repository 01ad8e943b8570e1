/*
 * Converts between raw bytes and a printable form, using backslash escapes for newline, CR, tab,
 * NUL and backslash, and \xHH for any other byte outside printable ASCII.
 */
#include "orvane-pbx-sim/SimText.h"

QString SimText::escape(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0: out += QLatin1String("\\0"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        default:
            if (u < 32 || u > 126)
                out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
            else
                out += QLatin1Char(c);
        }
    }
    return out;
}

QByteArray SimText::unescape(const QString& text, QString* error)
{
    // Works on UTF-8 bytes, so non-ASCII characters pass through as their UTF-8 encoding.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '\\') {
            out += c;
            continue;
        }
        // On an error the bytes decoded so far are returned and error is set; it is never written
        // on success, so the caller tells success by an error left unchanged.
        if (i + 1 >= utf8.size()) {
            *error = QStringLiteral("a lone backslash ends the text");
            return out;
        }
        const char e = utf8.at(++i);
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            bool ok = false;
            const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok || i + 2 >= utf8.size()) {
                *error = QStringLiteral("\\x needs two hexadecimal digits");
                return out;
            }
            out += char(value);
            // Skips the two digits just read: for "\x41" this gives byte A, and i ends on the
            // digit 1.
            i += 2;
            break;
        }
        default:
            *error = QStringLiteral("unknown escape \\%1").arg(QLatin1Char(e));
            return out;
        }
    }
    return out;
}
