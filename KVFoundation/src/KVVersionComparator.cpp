/*
 * Orders version strings by splitting them into runs of digits, runs of other characters, and
 * single dots, then comparing part by part. Numbers compare by value and text compares
 * case-sensitively. When types differ, text ranks below both dots and numbers, and numbers rank
 * above dots. So "1.0b1" sorts before "1.0", while "1.0.1" sorts after it. Trailing extra parts
 * make the longer version newer unless the first extra part is text.
 */
#include "KVFoundation/KVVersionComparator.h"

#include <limits>

namespace {

int typeOf(QChar c)
{
    if (c == u'.')
        return KVVersionComparator::Separator;
    if (c >= u'0' && c <= u'9')
        return KVVersionComparator::Number;
    return KVVersionComparator::String;
}

// The 32-bit value of a run of digits; a run too long for 32 bits saturates
// instead of wrapping so that a longer run never compares as smaller.
qint64 numberValue(const QString& digits)
{
    qint64 value = 0;
    for (QChar c : digits) {
        // Parts reaching this function come from splitVersionString and contain only ASCII digits.
        value = value * 10 + (c.unicode() - u'0');
        // Example: "99999999999" saturates to 2147483647 and compares equal to "2147483647".
        if (value > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
    }
    return value;
}

int sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

QString cutAtLastDot(const QString& version, int times)
{
    QString result = version;
    for (int i = 0; i < times; ++i) {
        const qsizetype dot = result.lastIndexOf(u'.');
        if (dot < 0)
            break;
        result.truncate(dot);
    }
    return result;
}

} // namespace

int KVVersionComparator::typeOfCharacter(const QString& text)
{
    if (text == QStringLiteral("."))
        return Separator;
    if (text.isEmpty())
        return String;
    const int type = typeOf(text.front());
    // A longer text starting with a dot counts as String; parts produced by the splitter never
    // take this path.
    return type == Separator ? String : type;
}

QStringList KVVersionComparator::splitVersionString(const QString& version)
{
    QStringList parts;
    QString current;
    int currentType = -1;
    for (QChar c : version) {
        const int type = typeOf(c);
        // A dot always closes the current part, so "1..2" splits into "1", ".", ".", "2".
        if (!current.isEmpty() && (type != currentType || type == Separator)) {
            parts << current;
            current.clear();
        }
        current += c;
        currentType = type;
    }
    if (!current.isEmpty())
        parts << current;
    return parts;
}

int KVVersionComparator::compareVersion(const QString& a, const QString& b)
{
    const QStringList partsA = splitVersionString(a);
    const QStringList partsB = splitVersionString(b);
    const qsizetype n = qMin(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int ta = typeOfCharacter(partsA[i]);
        const int tb = typeOfCharacter(partsB[i]);
        if (ta == tb) {
            if (ta == String) {
                // Comparison is by UTF-16 code unit, so "B" sorts before "a".
                const int c = partsA[i].compare(partsB[i], Qt::CaseSensitive);
                if (c != 0)
                    return sign(c);
            } else if (ta == Number) {
                const int c = sign(numberValue(partsA[i]) - numberValue(partsB[i]));
                if (c != 0)
                    return c;
            }
            continue;
        }
        if (ta == String)
            return -1;
        if (tb == String)
            return 1;
        return ta == Number ? 1 : -1;
    }
    if (partsA.size() == partsB.size())
        return 0;
    if (partsA.size() > partsB.size())
        return typeOfCharacter(partsA[n]) == String ? -1 : 1;
    return typeOfCharacter(partsB[n]) == String ? 1 : -1;
}

int KVVersionComparator::compareVersionWithPlus(const QString& a, const QString& b)
{
    auto rewrite
        = [](const QString& v) { return v.endsWith(u'+') ? v.chopped(1) + QStringLiteral(".0") : v; };
    return compareVersion(rewrite(a), rewrite(b));
}

int KVVersionComparator::compareMajorVersion(const QString& a, const QString& b)
{
    const int dotsA = int(a.count(u'.'));
    const int dotsB = int(b.count(u'.'));
    if (dotsA > dotsB)
        return compareVersion(cutAtLastDot(a, dotsA - dotsB), b);
    if (dotsB > dotsA)
        return compareVersion(a, cutAtLastDot(b, dotsB - dotsA));
    // With equal dot counts, each version loses its last component: "2.3.1" against "2.4.0"
    // compares "2.3" with "2.4". With unequal counts, only the longer version is cut, down to the
    // shorter one's dot count.
    return compareVersion(cutAtLastDot(a, 1), cutAtLastDot(b, 1));
}
