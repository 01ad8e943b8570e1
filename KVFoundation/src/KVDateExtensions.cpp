/*
 * Date helpers for one-second comparisons, rounding to whole seconds, ISO week numbers, building
 * dates and short "h:mm:ss" duration texts; the calendar helpers work on local dates.
 */
#include "KVFoundation/KVDateExtensions.h"

namespace KV {

namespace {

qint64 millisecondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to);
}

} // namespace

bool isWithinOneSecondFrom(const QDateTime& date, const QDateTime& other)
{
    // Inclusive: dates exactly 1000 ms apart still count as within one second.
    return qAbs(millisecondsBetween(date, other)) <= 1000;
}

bool isAtLeastOneSecondEarlierThan(const QDateTime& date, const QDateTime& other)
{
    // True when other is at least 1000 ms after date, since msecsTo counts from date to other.
    return millisecondsBetween(date, other) >= 1000;
}

bool isAtLeastOneSecondLaterThan(const QDateTime& date, const QDateTime& other)
{
    return millisecondsBetween(other, date) >= 1000;
}

QDateTime roundedDate(const QDateTime& date)
{
    // Rounds half up to the nearest second: 1499 ms gives 1000, 1500 gives 2000, and -1600 gives
    // -1100 / 1000 = -1 with remainder -100, so -2, that is -2000.
    const qint64 ms = date.toMSecsSinceEpoch();
    // Floor division, so that times before 1970 round the same way.
    qint64 seconds = (ms + 500) / 1000;
    if ((ms + 500) % 1000 < 0)
        --seconds;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, date.timeZone());
}

int calendarWeek(const QDateTime& date)
{
    return date.toLocalTime().date().weekNumber();
}

int yearForCalendarWeek(const QDateTime& date)
{
    int year = 0;
    // The ISO week-based year, which differs from the calendar year for days near New Year that
    // fall in a week of the neighbouring year.
    date.toLocalTime().date().weekNumber(&year);
    return year;
}

QDateTime dateWithYear(
    int year, int month, int day, int hour, int minute, int second, const QTimeZone& timeZone)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), timeZone);
}

QDateTime dateWithDate(const QDateTime& date, int hour, int minute, int second)
{
    // Takes the calendar day as seen in local time and builds a local-time date at the given clock
    // time.
    return QDateTime(date.toLocalTime().date(), QTime(hour, minute, second));
}

qint64 calendarDaysBetween(const QDateTime& a, const QDateTime& b)
{
    // Compares local calendar days only, so 23:59 to 00:01 on the next day counts as 1; the result
    // is negative when b is earlier.
    return a.toLocalTime().date().daysTo(b.toLocalTime().date());
}

QString durationDescriptionWithFieldCount(qint64 seconds, int fieldCount, bool suppressZeroes)
{
    if (qint32(seconds) < 0)
        return QStringLiteral("");
    const quint32 s = quint32(seconds);
    const quint32 hours = s / 3600;
    const quint32 rest = s % 3600;
    const quint32 minutes = rest / 60;
    const quint32 secs = rest % 60;
    // 3725 s with three fields gives "1:02:05"; with zeroes suppressed, a duration under an hour
    // drops the hours field, so 125 s with two or three fields gives "2:05" and 45 s gives "45".
    const bool three = fieldCount >= 3 && (!suppressZeroes || s >= 3600);
    const bool two = !three && (suppressZeroes ? fieldCount >= 2 && rest >= 60 : fieldCount == 2);
    if (three)
        return QString::asprintf("%u:%02u:%02u", hours, minutes, secs);
    if (two)
        return QString::asprintf("%u:%02u", minutes, secs);
    return QString::asprintf("%02u", secs);
}

QString durationDescriptionWithMinutes(qint64 seconds)
{
    return durationDescriptionWithFieldCount(seconds, 2, true);
}

QString durationDescriptionWithHours(qint64 seconds)
{
    return durationDescriptionWithFieldCount(seconds, 3, true);
}

} // namespace KV
