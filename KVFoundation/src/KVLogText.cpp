/*
 * Masks phone-like digits in logged text unless the LogDialledNumbers setting allows them, and
 * caps logged text at KVPeerText::kPeerTextLimit characters. Peer text masks only long digit runs,
 * while logged numbers mask every digit except the last three.
 */
#include "KVFoundation/KVLogText.h"

#include "KVFoundation/UserDefaults.h"

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Masks all but the last three digits of every run of at least four digits.
QString maskedDigitRuns(const QString& text)
{
    QString result = text;
    qsizetype i = 0;
    while (i < result.size()) {
        if (!isDigit(result.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < result.size() && isDigit(result.at(end)))
            ++end;
        // Runs of up to three digits stay as they are, so "PIN 1234 ext 56" becomes "PIN x234 ext
        // 56".
        if (end - i >= 4) {
            for (qsizetype j = i; j < end - 3; ++j)
                result[j] = u'x';
        }
        i = end;
    }
    return result;
}

} // namespace

namespace KVLogText {

bool logsDialledNumbers()
{
    const QVariant value = UserDefaults::standard().objectForKey(QStringLiteral("LogDialledNumbers"));
    // An absent key counts as true, so numbers are logged in full until the setting is turned off.
    return !value.isValid() || UserDefaults::standard().boolForKey(QStringLiteral("LogDialledNumbers"));
}

QString maskedNumber(const QString& number)
{
    QString result = number;
    int kept = 0;
    // Counting from the end across separators, "+44 20 7946" becomes "+xx xx x946"; text with
    // three or fewer digits is returned unchanged.
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        if (!isDigit(result.at(i)))
            continue;
        if (kept < 3)
            ++kept;
        else
            result[i] = u'x';
    }
    return result;
}

} // namespace KVLogText

namespace {

// The kept part is masked before the length is noted, so the note keeps its digits.
QString abbreviatedAndMasked(const QString& text, QString (*mask)(const QString&))
{
    // A digit run cut by the limit is masked as the shorter run that remains, and the note reports
    // the untruncated length.
    const QString kept = text.left(KVPeerText::kPeerTextLimit);
    const QString shown = KVLogText::logsDialledNumbers() ? kept : mask(kept);
    if (kept.size() == text.size())
        return shown;
    return QStringLiteral("%1 ... (%2 characters)").arg(shown).arg(text.size());
}

} // namespace

QString KVPeerText::description() const
{
    return abbreviatedAndMasked(text, &maskedDigitRuns);
}

QString KVLoggedNumber::description() const
{
    return abbreviatedAndMasked(number, &KVLogText::maskedNumber);
}
