/*
 * Formats printf-style text from a list of typed arguments. Each KVFormatArg records one kind
 * (signed, unsigned, real, text, pointer, character or null) and converts on demand to whatever a
 * conversion asks for. kvFormatv scans the format and has parseSpec split each % directive into a
 * Spec. It draws arguments either in order or by explicit position. Text-like conversions are
 * rendered directly, while numeric ones go to snprintf through formatNumber.
 */
#include "KVFoundation/KVFormat.h"
#include "KVFoundation/KVValues.h"

#include <QLocale>

#include <cstdio>

KVFormatArg::KVFormatArg(const char* v)
{
    // A null pointer leaves the kind and value at their declared defaults instead of becoming
    // text.
    if (v) {
        m_kind = Kind::Text;
        m_text = QString::fromUtf8(v);
    }
}

KVFormatArg::KVFormatArg(const QStringList& v) : m_kind(Kind::Text), m_text(KV::describe(QVariant(v))) {}

KVFormatArg::KVFormatArg(const QVariant& v)
{
    // Both an invalid variant and a null one become the Null kind, which prints as "(null)".
    if (!v.isValid() || v.isNull()) {
        m_kind = Kind::Null;
        return;
    }
    switch (v.typeId()) {
    // Bool is stored as a signed number, so true formats as 1; types not listed here, char types
    // included, become their description text.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        m_kind = Kind::Signed;
        m_signed = v.toLongLong();
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        m_kind = Kind::Unsigned;
        m_unsigned = v.toULongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        m_kind = Kind::Real;
        m_real = v.toDouble();
        break;
    default:
        m_kind = Kind::Text;
        m_text = KV::describe(v);
        break;
    }
}

qint64 KVFormatArg::toSigned() const
{
    switch (m_kind) {
    case Kind::Signed:
        return m_signed;
    case Kind::Unsigned:
    case Kind::Character:
        return qint64(m_unsigned);
    case Kind::Real:
        return qint64(m_real);
    case Kind::Text:
        // Text is parsed as a number on demand, so the argument "42" works with %d.
        return KV::longLongValue(QVariant(m_text));
    case Kind::Pointer:
        return qint64(reinterpret_cast<quintptr>(m_pointer));
    case Kind::Null:
        break;
    }
    return 0;
}

quint64 KVFormatArg::toUnsigned() const
{
    if (m_kind == Kind::Unsigned || m_kind == Kind::Character)
        return m_unsigned;
    // Other kinds reuse the signed value reinterpreted, so -1 becomes 18446744073709551615 before
    // any length masking.
    return quint64(toSigned());
}

double KVFormatArg::toReal() const
{
    switch (m_kind) {
    case Kind::Real:
        return m_real;
    case Kind::Text:
        return KV::doubleValue(QVariant(m_text));
    case Kind::Unsigned:
    case Kind::Character:
        return double(m_unsigned);
    default:
        return double(toSigned());
    }
}

QString KVFormatArg::toText() const
{
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("(null)");
    case Kind::Signed:
        return QString::number(m_signed);
    case Kind::Unsigned:
        return QString::number(m_unsigned);
    case Kind::Real:
        // The shortest text that reads back as the same value (0.1, not
        // 0.10000000000000001).
        return QString::number(m_real, 'g', QLocale::FloatingPointShortest);
    case Kind::Text:
        return m_text;
    case Kind::Pointer:
        return QString::asprintf("%p", m_pointer);
    case Kind::Character:
        // Only the low 16 bits are kept, which gives one UTF-16 code unit.
        return QString(QChar(char16_t(m_unsigned)));
    }
    return QString();
}

namespace {

struct Spec
{
    int position = 0; // 1-based positional argument, 0 = next
    // Flag characters in the order they appeared, any of -, +, space, #, 0 and apostrophe.
    QByteArray flags;
    // -1 means no width was given; pad() adds nothing for a width of 0 or less.
    int width = -1;
    bool widthFromArg = false;
    int precision = -1;
    bool precisionFromArg = false;
    // Length modifier letters; they are read only to mask unsigned values in formatNumber.
    QByteArray length;
    char conversion = 0;
};

// Parses "%[n$][flags][width][.precision][length]conversion" starting after
// the '%'. Returns the index after the conversion, or -1 when malformed.
qsizetype parseSpec(QStringView f, qsizetype i, Spec& spec)
{
    const qsizetype n = f.size();
    auto digits = [&](qsizetype& j) {
        int value = 0;
        bool any = false;
        while (j < n && f[j].isDigit() && f[j].unicode() < 128) {
            // Values saturate at 100000 so long digit runs cannot overflow int; only ASCII digits
            // count.
            value = qMin(value * 10 + (f[j].unicode() - '0'), 100000);
            ++j;
            any = true;
        }
        return any ? value : -1;
    };
    qsizetype j = i;
    qsizetype save = j;
    int number = digits(j);
    // A leading number is a position only when '$' follows it; otherwise the scan rewinds so the
    // same digits are read again as the width. So "%2$d" takes argument 2, while "%2d" has width
    // 2.
    if (number > 0 && j < n && f[j] == u'$')
        spec.position = number, ++j;
    else
        j = save;
    while (j < n && QStringView(u"-+ #0'").contains(f[j]))
        spec.flags.append(char(f[j].unicode())), ++j;
    if (j < n && f[j] == u'*')
        spec.widthFromArg = true, ++j;
    else
        spec.width = digits(j);
    if (j < n && f[j] == u'.') {
        ++j;
        if (j < n && f[j] == u'*')
            spec.precisionFromArg = true, ++j;
        else
            spec.precision = qMax(0, digits(j));
    }
    while (j < n && QStringView(u"hlLqjzt").contains(f[j]))
        spec.length.append(char(f[j].unicode())), ++j;
    if (j >= n)
        return -1;
    const char16_t c = f[j].unicode();
    // An unknown conversion makes the whole directive malformed. As a worked case, "%-8.3lf"
    // parses to flags "-", width 8, precision 3, length "l" and conversion 'f'.
    if (c > 127 || !QByteArrayView("@diouxXeEfFgGaAcCsSp%").contains(char(c)))
        return -1;
    spec.conversion = char(c);
    return j + 1;
}

QString pad(QString text, const Spec& spec)
{
    // A '-' flag pads on the right, otherwise on the left; text already at or over the width is
    // left as is.
    if (spec.width > 0 && text.size() < spec.width) {
        const QString fill(spec.width - text.size(), QLatin1Char(' '));
        text = spec.flags.contains('-') ? text + fill : fill + text;
    }
    return text;
}

QString formatNumber(const Spec& spec, const KVFormatArg& arg)
{
    QByteArray cfmt("%");
    cfmt += spec.flags;
    // The apostrophe grouping flag is dropped before the format reaches snprintf.
    cfmt.replace('\'', "");
    if (spec.width >= 0)
        cfmt += QByteArray::number(spec.width);
    if (spec.precision >= 0)
        cfmt += '.' + QByteArray::number(spec.precision);
    // snprintf stops at the buffer size, so output beyond 511 bytes is cut off.
    char buffer[512];
    const char c = spec.conversion;
    // The spec's own length letters are replaced by ll and the value is widened to 64 bits, so
    // snprintf always gets a long long that matches its format.
    if (c == 'd' || c == 'i') {
        cfmt += "lld";
        std::snprintf(buffer, sizeof buffer, cfmt.constData(), static_cast<long long>(arg.toSigned()));
    } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
        // Example: for the int -1 with %x, toUnsigned gives 0xffffffffffffffff, the default 32-bit
        // mask prints ffffffff, %hhx prints ff, and %lx keeps all sixteen f digits.
        quint64 value = arg.toUnsigned();
        // Honour the length modifier so that a negative int printed with %u or
        // %x shows its 32-bit pattern, as the C conversions do.
        if (!spec.length.contains('l') && !spec.length.contains('q') && !spec.length.contains('j')
            && !spec.length.contains('z') && !spec.length.contains('t'))
            value = spec.length == "hh" ? quint8(value) : spec.length == "h" ? quint16(value) : quint32(value);
        cfmt += "ll";
        cfmt += c;
        std::snprintf(buffer, sizeof buffer, cfmt.constData(), static_cast<unsigned long long>(value));
    } else {
        cfmt += c;
        std::snprintf(buffer, sizeof buffer, cfmt.constData(), arg.toReal());
    }
    return QString::fromUtf8(buffer);
}

} // namespace

QString kvFormatv(QStringView format, const KVFormatArgs& args)
{
    QString out;
    // A size guess only: the format length plus about 16 characters per argument.
    out.reserve(format.size() + 16 * args.size());
    qsizetype nextArg = 0;
    auto take = [&](int position) -> const KVFormatArg* {
        // A positional directive reads its argument without moving the sequential cursor, while a
        // directive with no position takes the next one; an index past the end yields null.
        const qsizetype index = position > 0 ? position - 1 : nextArg++;
        return index < args.size() ? &args[index] : nullptr;
    };
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype percent = format.indexOf(u'%', i);
        if (percent < 0) {
            out += format.mid(i);
            break;
        }
        out += format.mid(i, percent - i);
        Spec spec;
        const qsizetype end = parseSpec(format, percent + 1, spec);
        if (end < 0) {
            // Not a conversion: keep the text as it stands.
            out += u'%';
            i = percent + 1;
            continue;
        }
        i = end;
        // "%%" consumes no argument.
        if (spec.conversion == '%') {
            out += u'%';
            continue;
        }
        // Star values are always taken in sequence, before the directive's own argument, even when
        // that argument is positional; a negative width turns into left justification, so -5 acts
        // like %-5.
        if (spec.widthFromArg) {
            const KVFormatArg* w = take(0);
            spec.width = w ? int(w->toSigned()) : -1;
            if (spec.width < 0 && w)
                spec.flags += '-', spec.width = -spec.width;
        }
        if (spec.precisionFromArg) {
            const KVFormatArg* p = take(0);
            // A negative star precision is clamped to 0; a missing argument leaves the precision
            // unset.
            spec.precision = p ? int(qMax<qint64>(0, p->toSigned())) : -1;
        }
        const KVFormatArg* arg = take(spec.position);
        // When no argument is left, the directive produces no output at all.
        if (!arg)
            continue;
        switch (spec.conversion) {
        case '@':
            out += pad(arg->toText(), spec);
            break;
        case 's':
        case 'S': {
            // Precision cuts the text to that many UTF-16 units before padding.
            QString text = arg->kind() == KVFormatArg::Kind::Null ? QStringLiteral("(null)") : arg->toText();
            if (spec.precision >= 0)
                text.truncate(spec.precision);
            out += pad(text, spec);
            break;
        }
        case 'c':
        case 'C':
            out += pad(QString(QChar(char16_t(arg->toUnsigned()))), spec);
            break;
        case 'p':
            out += pad(QString::asprintf("%p", arg->toPointer()), spec);
            break;
        default:
            // snprintf pads numbers itself using the width in the spec, so pad() is not applied
            // here.
            out += formatNumber(spec, *arg);
            break;
        }
    }
    return out;
}
