/*
 * Keeps call points per phone number, loaded through the preferences manager, and lets them decay
 * with time. The constructor restores the last run date from user defaults, or stores the current
 * one, loads the points, runs timerCheck() once and may start the timer. noteCallForNumber() adds
 * points and posts a change; timerCheck() applies one decay per whole interval passed and saves
 * the points and the last run date, which is the only place here where they are saved. A shared
 * tracker makes Contact rank numbers by pointsForNumber().
 */
#include "contacts/CallTracker.h"

#include "contacts/Contact.h"

#include "core/PreferencesManager.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Date texts as they appear in settings files: ISO 8601 ("2026-12-12T10:00:00Z")
// or the description form of a date ("2026-12-12 10:00:00 +0100").
QDateTime dateFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // ISO 8601 is tried first; only text it rejects is matched against the description form.
    QDateTime date = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (date.isValid())
        return date;
    // The expression is built once and kept for later calls.
    static const QRegularExpression described(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch match = described.match(trimmed);
    if (!match.hasMatch())
        return QDateTime();
    date = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid())
        return QDateTime();
    const int sign = match.captured(2) == QLatin1String("-") ? -1 : 1;
    // Example: "+0130" gives 1 × (1 × 3600 + 30 × 60) = 5400 seconds east of UTC.
    const int offset = sign * (match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60);
    // The parsed wall-clock fields stay as they are and are read in the fixed offset.
    date.setTimeZone(QTimeZone(offset));
    return date;
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // Infinity and NaN are not accepted as scores.
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

// A score as stored in the table: a number, or a number written as text by
// hand; anything else has no score.
std::optional<QVariant> repairedScore(const QVariant& value)
{
    if (isNumber(value))
        return value;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number == std::floor(number) && std::abs(number) < 9e15 ? QVariant(qint64(number))
                                                                           : QVariant(number);
    }
    return std::nullopt;
}

} // namespace

namespace {

CallTracker* s_sharedTracker = nullptr;

} // namespace

CallTracker* CallTracker::sharedCallTracker()
{
    return s_sharedTracker;
}

void CallTracker::setSharedCallTracker(CallTracker* tracker)
{
    s_sharedTracker = tracker;
    // Contacts rank their numbers by these points (the most likely number is
    // selected first).
    if (tracker)
        Contact::setCallPointsFunction([tracker](const QString& number) { return tracker->pointsForNumber(number); });
    else
        Contact::setCallPointsFunction({});
}

CallTracker::CallTracker(
    PreferencesManager& store, UserDefaults& defaults, Clock clock, bool startTimer, QObject* parent)
    : QObject(parent), m_store(store), m_defaults(defaults), m_clock(std::move(clock))
{
    const QString lastRunKey = QString::fromLatin1(kLastRunKey);
    const QVariant stored = m_defaults.objectForKey(lastRunKey);
    // A stored date is used as it is; otherwise the current date is written, so the next start
    // counts from it.
    if (stored.isValid()) {
        setLastRun(stored);
    } else {
        m_lastRun = now();
        m_defaults.setObject(m_lastRun, lastRunKey);
    }
    loadPoints();
    // Run once at once, so decay owed for the time the program was not running is applied at
    // start.
    timerCheck();
    m_timer.setInterval(std::chrono::seconds(kCheckIntervalSeconds));
    connect(&m_timer, &QTimer::timeout, this, &CallTracker::timerCheck);
    if (startTimer)
        m_timer.start();
}

CallTracker::~CallTracker() = default;

QDateTime CallTracker::now() const
{
    // An injected clock replaces the system time when one was given.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void CallTracker::loadPoints()
{
    const QVariantMap loaded = m_store.loadCallTrackerPoints();
    m_points.clear();
    for (auto it = loaded.constBegin(); it != loaded.constEnd(); ++it) {
        // A value with no usable number is left out and logged, not kept as zero.
        if (const std::optional<QVariant> score = repairedScore(it.value()))
            m_points.insert(it.key(), *score);
        else
            KVLog::logWithFormat(
                "Ignoring call tracker points of %@: %@ is not a number", it.key(), it.value());
    }
}

void CallTracker::postDidChange()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kDatabaseDidChangeNotification), this);
}

void CallTracker::noteCallForNumber(const QString& number)
{
    // An empty number adds no points but still posts the change.
    if (number.isEmpty()) {
        KVLog::logWithFormat("no number");
    } else {
        const double current = m_points.value(number).toDouble();
        // Example: a stored 7.6 is floored to 7 before the points per call are added, and the sum
        // is kept as an integer; a number with no points starts from 0.
        m_points.insert(number, qint64(std::floor(current)) + kPointsPerCall);
    }
    postDidChange();
}

qint32 CallTracker::pointsForNumber(const QString& number) const
{
    // Floored, then clamped into qint32: a decayed 3.9 gives 3, a score beyond the range gives the
    // range's end.
    const double score = std::floor(m_points.value(number).toDouble());
    if (score >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (score <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(score);
}

QStringList CallTracker::numbers() const
{
    return m_points.keys();
}

void CallTracker::setLastRun(const QVariant& date)
{
    QVariant value = date;
    if (value.typeId() == QMetaType::QString) {
        KVLog::logWithFormat("Converting date string %@ to date", value.toString());
        const QDateTime converted = dateFromText(value.toString());
        if (converted.isValid())
            value = converted;
    }
    // Anything that is not a valid date by now, including text that did not convert, is replaced
    // by the current date.
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid()) {
        m_lastRun = value.toDateTime();
        return;
    }
    KVLog::logWithFormat("Trying to set %@ instance as date, using current date instead.",
        QString::fromLatin1(date.typeName() ? date.typeName() : "empty"));
    m_lastRun = now();
}

void CallTracker::timerCheck()
{
    const QDateTime current = now();
    // A last run in the future (a clock that was set wrong) would hold back
    // every decay until that date comes; count from now instead.
    if (m_lastRun > current) {
        KVLog::logWithFormat(
            "Last call tracker run %@ lies in the future, using current date instead.", QVariant(m_lastRun));
        m_lastRun = current;
    }
    qint64 elapsed = m_lastRun.secsTo(current);
    bool decayed = false;
    // The comparison is strict, so exactly one interval of waiting does not yet decay; after 2.5
    // intervals two decays run, and the half left over is not carried forward because the last run
    // becomes now.
    while (elapsed > kDecayIntervalSeconds) {
        adjustPoints();
        decayed = true;
        elapsed -= kDecayIntervalSeconds;
        // Further steps cannot change an empty table.
        if (m_points.isEmpty())
            break;
    }
    // Without a decay the last run stays, so time keeps adding up over later checks.
    if (decayed)
        m_lastRun = current;
    // Points and the last run are written on every check, with or without a change.
    m_store.saveCallTrackerPoints(m_points);
    m_defaults.setObject(m_lastRun, QString::fromLatin1(kLastRunKey));
}

void CallTracker::adjustPoints()
{
    for (auto it = m_points.begin(); it != m_points.end();) {
        // Scores become doubles after the first decay; one that falls to 1 or below is dropped
        // from the table.
        const double score = it.value().toDouble() * kDecayFactor;
        if (score > 1) {
            it.value() = score;
            ++it;
        } else {
            it = m_points.erase(it);
        }
    }
    postDidChange();
}
