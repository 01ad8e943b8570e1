/*
 * Checks the duration texts, the one-second comparisons and the calendar helpers of the KV date
 * functions against fixed expected values. Durations run through a table; the other checks compare
 * pairs of times.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVDateExtensions.h"

#include <gtest/gtest.h>

using namespace KV;

TEST(KVDateExtensions, durationTexts)
{
    struct Row
    {
        qint64 seconds;
        int fields;
        bool suppress;
        const char* text;
    };
    // With suppress set, leading zero fields are left out, so 59 seconds with three fields reads
    // "59" rather than "0:00:59". Without it the field count is kept, as in "0:00:05". A negative
    // duration gives an empty text, and zero keeps a single "00".
    const QList<Row> rows = {
        { 59, 3, true, "59" },
        { 61, 3, true, "1:01" },
        { 3661, 3, true, "1:01:01" },
        { 5, 2, false, "0:05" },
        { 5, 3, false, "0:00:05" },
        { 5, 1, false, "05" },
        { 7260, 2, false, "1:00" },
        { 7260, 2, true, "1:00" },
        { 3600, 3, true, "1:00:00" },
        { -1, 3, true, "" },
        { 0, 2, true, "00" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.seconds) + " seconds, " + std::to_string(row.fields) + " fields");
        EXPECT_EQ(durationDescriptionWithFieldCount(row.seconds, row.fields, row.suppress),
            QString::fromLatin1(row.text));
    }
    EXPECT_EQ(durationDescriptionWithHours(3661), QStringLiteral("1:01:01"));
    EXPECT_EQ(durationDescriptionWithMinutes(3661), QStringLiteral("1:01"));
}

TEST(KVDateExtensions, oneSecondComparisons)
{
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FALSE(isAtLeastOneSecondEarlierThan(now.addMSecs(-500), now));
    EXPECT_TRUE(isAtLeastOneSecondEarlierThan(now.addMSecs(-1500), now));
    EXPECT_FALSE(isAtLeastOneSecondLaterThan(now.addMSecs(-1500), now));
    // Exactly 1000 ms apart counts both as at least one second later and as within one second;
    // 1001 ms is no longer within.
    EXPECT_TRUE(isAtLeastOneSecondLaterThan(now.addMSecs(1000), now));
    EXPECT_TRUE(isWithinOneSecondFrom(now.addMSecs(-1000), now));
    EXPECT_FALSE(isWithinOneSecondFrom(now.addMSecs(1001), now));
}

TEST(KVDateExtensions, calendarHelpers)
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime base = dateWithYear(2021, 1, 3, 12, 0, 0, utc);
    EXPECT_EQ(roundedDate(base.addMSecs(500)), base.addSecs(1));
    EXPECT_EQ(roundedDate(base.addMSecs(499)), base);
    // A half second rounds up even before the epoch: the last half second before it becomes the
    // epoch itself.
    EXPECT_EQ(roundedDate(dateWithYear(1969, 12, 31, 23, 59, 59, utc).addMSecs(500)),
        dateWithYear(1970, 1, 1, 0, 0, 0, utc));
    // 3 January 2021 lies in ISO week 53 of 2020.
    const QDateTime local = QDateTime(QDate(2021, 1, 3), QTime(12, 0));
    EXPECT_EQ(calendarWeek(local), 53);
    EXPECT_EQ(yearForCalendarWeek(local), 2020);
    EXPECT_EQ(dateWithDate(local, 7, 8, 9), QDateTime(QDate(2021, 1, 3), QTime(7, 8, 9)));
    // Counts calendar days, not 24-hour spans. Two minutes across midnight make one day, and going
    // backwards gives a negative count.
    EXPECT_EQ(calendarDaysBetween(
                  QDateTime(QDate(2021, 3, 1), QTime(23, 59)), QDateTime(QDate(2021, 3, 2), QTime(0, 1))),
        1);
    EXPECT_EQ(calendarDaysBetween(
                  QDateTime(QDate(2021, 3, 2), QTime(0, 0)), QDateTime(QDate(2021, 2, 27), QTime(0, 0))),
        -3);
}
