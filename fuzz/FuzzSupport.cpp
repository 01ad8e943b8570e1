/*
 * Implements the helpers every fuzz target links: a one-time Qt application whose XDG folders
 * point into a temporary folder, a failing check that reports and aborts, a reader over the
 * fuzzer's bytes, three fixed connection descriptions, a dial-text test and a seeded cutter of
 * bytes into pieces. LLVMFuzzerInitialize calls ensureApplication, so under libFuzzer and under
 * the replay main the application exists before any input. An Input keeps one position that each
 * read moves forward and never past the end.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Weak, so a build without a sanitizer runtime still links; the address is then null, and check
// tests it before calling.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);

// Every target needs the application (timers, sockets, image plug-ins) and
// its own XDG folders before its first input; libFuzzer and the replay main
// call this first.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ensureApplication();
    return 0;
}

namespace Fuzz {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Settings, data and caches of a run of its own: a target never reads or
    // writes the user's files.
    static QTemporaryDir home;
    for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qputenv(variable, QFile::encodeName(home.path()));
    // QCoreApplication keeps references to argc and argv for its whole life, so both must outlive
    // this call.
    static int argc = 1;
    static char name[] = "orvane-fuzz";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
}

void check(bool condition, const char* what, const QString& detail)
{
    if (condition)
        return;
    const QByteArray message = QByteArrayLiteral("fuzz check failed: ") + what
        + (detail.isEmpty() ? QByteArray() : ": " + detail.toUtf8());
    // libFuzzer may have closed standard error (-close_fd_mask); the
    // sanitizers' report channel still reaches its log.
    if (__sanitizer_report_error_summary)
        __sanitizer_report_error_summary(message.constData());
    std::fprintf(stderr, "%s\n", message.constData());
    std::abort();
}

quint8 Input::byte()
{
    return m_position < m_size ? m_data[m_position++] : 0;
}

QByteArray Input::part(char separator)
{
    // For example, on "ab,cd" part(',') gives "ab" and leaves the position on 'c'; the next call
    // gives "cd", with no separator left to skip.
    const size_t start = m_position;
    while (m_position < m_size && m_data[m_position] != quint8(separator))
        ++m_position;
    QByteArray result(reinterpret_cast<const char*>(m_data + start), qsizetype(m_position - start));
    if (m_position < m_size)
        ++m_position; // the separator
    return result;
}

QByteArray Input::rest()
{
    const size_t start = m_position;
    m_position = m_size;
    return QByteArray(reinterpret_cast<const char*>(m_data + start), qsizetype(m_size - start));
}

namespace {

QVariantMap makeLineDescription(int which)
{
    QVariantMap berlin { { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") }, { QStringLiteral("companyCode"), QStringLiteral("1234") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") },
        { QStringLiteral("LocalNumberLengthLimit"), 4 } };
    // Munich keeps Berlin's country and company codes; New York replaces the whole map; any other
    // value gives Berlin.
    if (which == 1) {
        berlin.insert(QStringLiteral("areaCode"), QStringLiteral("89"));
        berlin.insert(QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00"));
        berlin.insert(QStringLiteral("internationalCallPrefix"), QStringLiteral("000"));
        berlin.insert(QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"), true);
    } else if (which == 2) {
        berlin = { { QStringLiteral("countryCode"), QStringLiteral("1") },
            { QStringLiteral("areaCode"), QStringLiteral("212") }, { QStringLiteral("companyCode"), QStringLiteral("555") },
            { QStringLiteral("localCallPrefix"), QStringLiteral("9") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("1") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("011") },
            { QStringLiteral("LocalNumberLengthLimit"), 4 } };
    }
    return berlin;
}

} // namespace

const QVariantMap& lineDescription(int which)
{
    static const QVariantMap lines[kLineDescriptions] = { makeLineDescription(0), makeLineDescription(1),
        makeLineDescription(2) };
    // Out-of-range choices are clamped: -1 gives Berlin and 7 gives New York.
    return lines[qBound(0, which, kLineDescriptions - 1)];
}

bool isNumber(const QString& text)
{
    // Also matches an empty text and a lone "+".
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9*#]*$"));
    return number.match(text).hasMatch();
}

QList<QByteArray> chunks(const QByteArray& bytes, quint32 seed, int maxChunk)
{
    QList<QByteArray> result;
    quint32 state = seed * 2654435761u + 1;
    for (qsizetype at = 0; at < bytes.size();) {
        // xorshift32: cheap, and the same seed always cuts the same way.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // With maxChunk 97, a state of 200 gives 1 + 200 % 97 = 7 bytes; a maxChunk below 1 counts
        // as 1, so every piece is one byte. The last piece may be shorter, since mid stops at the
        // end.
        const qsizetype size = 1 + qsizetype(state % quint32(qMax(1, maxChunk)));
        result.append(bytes.mid(at, size));
        at += size;
    }
    return result;
}

} // namespace Fuzz
