#pragma once

// Helpers on dates and on durations given in seconds.

#include "KVFoundation/KVFoundationExport.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace KV {

KVFOUNDATION_EXPORT bool isWithinOneSecondFrom(const QDateTime& date, const QDateTime& other);
KVFOUNDATION_EXPORT bool isAtLeastOneSecondEarlierThan(const QDateTime& date, const QDateTime& other);
KVFOUNDATION_EXPORT bool isAtLeastOneSecondLaterThan(const QDateTime& date, const QDateTime& other);
// Rounded to the nearest whole second, halves up.
KVFOUNDATION_EXPORT QDateTime roundedDate(const QDateTime& date);
// ISO 8601 week number and week-numbering year (local calendar day).
KVFOUNDATION_EXPORT int calendarWeek(const QDateTime& date);
KVFOUNDATION_EXPORT int yearForCalendarWeek(const QDateTime& date);
KVFOUNDATION_EXPORT QDateTime dateWithYear(
    int year, int month, int day, int hour, int minute, int second, const QTimeZone& timeZone);
// The date's local calendar day at the given time.
KVFOUNDATION_EXPORT QDateTime dateWithDate(const QDateTime& date, int hour, int minute, int second);
// Calendar days from the day of a to the day of b (negative when b is earlier).
KVFOUNDATION_EXPORT qint64 calendarDaysBetween(const QDateTime& a, const QDateTime& b);

// "h:mm:ss", "m:ss" or "ss" for a number of seconds; a negative number gives
// the empty text. With suppression the shortest form that loses nothing is
// used. The two-field form shows the minutes within the hour.
KVFOUNDATION_EXPORT QString durationDescriptionWithFieldCount(
    qint64 seconds, int fieldCount, bool suppressZeroes);
KVFOUNDATION_EXPORT QString durationDescriptionWithMinutes(qint64 seconds);
KVFOUNDATION_EXPORT QString durationDescriptionWithHours(qint64 seconds);

} // namespace KV
