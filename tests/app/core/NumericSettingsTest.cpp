// Every numeric setting against values of the wrong type and size, read by
// the code that uses it. The suite runs under UndefinedBehaviorSanitizer
// (stopping at the first report), so an overflow or an out-of-range
// conversion fails the run; each reader must also stay within its range.

#include "contacts/ContactCache2.h"
#include "display/KVDisplayDefaults.h"
#include "display/KVGhostTimerSource.h"
#include "contacts/LDAPSourceSettings.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

struct WrongValue
{
    const char* what;
    QVariant value;
};

const QList<WrongValue>& wrongValues()
{
    static const QList<WrongValue> values = {
        { "text", QStringLiteral("abc") },
        { "empty text", QStringLiteral("") },
        { "NaN as text", QStringLiteral("NaN") },
        { "infinity as text", QStringLiteral("-Infinity") },
        { "huge exponent", QStringLiteral("1e999") },
        { "24 digits", QStringLiteral("999999999999999999999999") },
        { "negative text", QStringLiteral("-86400") },
        { "999999", qint64(999999) },
        { "minus five", qint64(-5) },
        { "zero", qint64(0) },
        { "largest integer", std::numeric_limits<qint64>::max() },
        { "smallest integer", std::numeric_limits<qint64>::min() },
        { "1e308", 1e308 },
        { "-1e308", -1e308 },
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "boolean", true },
        { "date", QDateTime::currentDateTimeUtc() },
        { "array", QVariantList { 1, 2 } },
        { "dictionary", QVariantMap { { QStringLiteral("a"), 1 } } },
        { "data", QByteArray("\x01\x02", 2) },
    };
    return values;
}

// One numeric setting and what its reader makes of the value now set.
struct Reader
{
    const char* key;
    std::function<double()> read;
    double minimum;
    double maximum;
};

class NumericSettings : public ::testing::Test
{
protected:
    void TearDown() override { UserDefaults::standard().setArgumentDomain({}); }

    static void set(const char* key, const QVariant& value)
    {
        UserDefaults::standard().setArgumentDomain({ { QString::fromLatin1(key), value } });
    }
};

} // namespace

TEST_F(NumericSettings, everyReaderStaysInItsRangeForEveryWrongValue)
{
    const UserDefaults& defaults = UserDefaults::standard();
    const QList<Reader> readers = {
        { "ContactSearchCacheEntryLifetime", [] { return ContactCache2().cacheEntryLifetime(); }, 10, 86400 },
        { "CallerIDDuration", [&defaults] { return KVDisplayDefaults::callerIDDuration(defaults); }, 0, 3600 },
        { "LDAPMinimumSearchStringLength",
            [&defaults] { return double(LDAPSourceSettings::fromDefaults(defaults).minimumSearchStringLength); }, 1,
            1000 },
        { "LDAPSearchTimeoutDuration",
            [&defaults] { return double(LDAPSourceSettings::fromDefaults(defaults).effectiveSearchTimeout()); }, 1,
            3600 },
        { "DelayLDAPResults",
            [&defaults] { return double(LDAPSourceSettings::fromDefaults(defaults).delayLDAPResults); }, 0, 3600 },
        { "TiptelDeliveredGateTime",
            [&defaults] { return defaults.boundedDoubleForKey(QStringLiteral("TiptelDeliveredGateTime"), 1, 3600, 2); },
            1, 3600 },
    };
    for (const Reader& reader : readers) {
        for (const WrongValue& wrong : wrongValues()) {
            SCOPED_TRACE(std::string(reader.key) + " = " + wrong.what);
            set(reader.key, wrong.value);
            const double value = reader.read();
            EXPECT_TRUE(std::isfinite(value));
            EXPECT_GE(value, reader.minimum);
            EXPECT_LE(value, reader.maximum);
        }
    }
}

// The caller-ID window's timer takes the duration in milliseconds.
TEST_F(NumericSettings, theFadeOutTimerTakesEveryDuration)
{
    auto timer = KVGhostTimerSource::qtTimers().createTimer([] { });
    for (const WrongValue& wrong : wrongValues()) {
        SCOPED_TRACE(wrong.what);
        set("CallerIDDuration", wrong.value);
        timer->start(KVDisplayDefaults::callerIDDuration(UserDefaults::standard()));
        EXPECT_TRUE(timer->isActive());
        timer->stop();
    }
}

// The log housekeeping with wrong limits: a young, small log file is never
// removed (at least a day, a file and a megabyte are kept), and a date
// thousands of years back does not overflow.
TEST_F(NumericSettings, logHousekeepingKeepsTheYoungestFileForEveryLimit)
{
    QTemporaryDir folder;
    const QString young = folder.filePath(KVLog::processName() + QStringLiteral(".log"));
    for (const char* key : { "LogFilesMaxDaysToKeep", "LogFilesMaxCountToKeep", "LogFilesMaxTotalMegabytes" }) {
        for (const WrongValue& wrong : wrongValues()) {
            SCOPED_TRACE(std::string(key) + " = " + wrong.what);
            QFile file(young);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("a line\n");
            file.close();
            set(key, wrong.value);
            KVLog::removeOldLogfiles(folder.path(), UserDefaults::standard().logFileLimits());
            EXPECT_TRUE(QFile::exists(young));
        }
    }
}
