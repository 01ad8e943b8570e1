#pragma once

// Call-frequency points: every outgoing call from the dial window adds 10000
// points to the dialled number, and all scores decay once a day by 0.97716
// (half in 30 days); a score that falls to 1 or below is dropped, which
// happens about 399 days after a single call. Contacts rank their numbers by
// these points. Days the application did not run are made up at the next
// start, one decay step per full day.
//
// The score table persists through the settings store (CallTrackerPoints.plist)
// and the time of the last decay in the user default "CallTrackerLastRun".

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class PreferencesManager;
class UserDefaults;

class CallTracker : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr const char* kDatabaseDidChangeNotification = "KVCallTrackerDatabaseDidChange";
    static constexpr const char* kLastRunKey = "CallTrackerLastRun";
    static constexpr qint64 kPointsPerCall = 10000;
    static constexpr double kDecayFactor = 0.97716;
    static constexpr qint64 kDecayIntervalSeconds = 86400;
    static constexpr int kCheckIntervalSeconds = 600;

    // The application's tracker, as the composition root installed it (null
    // before). Installing it makes contacts rank their numbers by its points.
    static CallTracker* sharedCallTracker();
    static void setSharedCallTracker(CallTracker* tracker);

    // Loads the table, runs the first check and (with startTimer) starts the
    // repeating check. clock gives "now" (the system clock when empty).
    CallTracker(PreferencesManager& store, UserDefaults& defaults, Clock clock = {}, bool startTimer = true,
        QObject* parent = nullptr);
    ~CallTracker() override;

    void noteCallForNumber(const QString& number);
    // The integer part of the number's score; 0 for an unknown number.
    qint32 pointsForNumber(const QString& number) const;
    QStringList numbers() const;
    // The whole table (number -> score), for the diagnostic window and tests.
    QVariantMap points() const { return m_points; }

    QDateTime lastRun() const { return m_lastRun; }
    // Takes a date or a date text; anything else becomes now (with a log line).
    void setLastRun(const QVariant& date);

    // Applies the decay steps that are due and saves the table and lastRun.
    void timerCheck();
    void adjustPoints();

private:
    void loadPoints();
    void postDidChange();
    QDateTime now() const;

    PreferencesManager& m_store;
    UserDefaults& m_defaults;
    Clock m_clock;
    QVariantMap m_points;
    QDateTime m_lastRun;
    QTimer m_timer;
};
