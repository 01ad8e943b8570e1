/*
 * Sends a command out one character per timer tick. start writes the first character at once and
 * arms the repeating timer only if more characters remain. Each tick then writes the next
 * character through the writer, and the pacer stops the timer itself after the last one. The timer
 * is an interface, so a manual one can stand in for the QTimer-backed default.
 */
#include "tiptel/TiptelDialPacer.h"

#include "tiptel/TiptelTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"

#include <QTimer>

namespace {

class QtDialTimer : public TiptelDialTimer
{
public:
    QtDialTimer() { m_timer.setTimerType(Qt::PreciseTimer); }

    void start(int intervalMs, std::function<void()> tick) override
    {
        // Drops the tick of any earlier start, so a restart never runs two callbacks on one
        // timeout.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

TiptelDialPacer::TiptelDialPacer(Writer writer, std::unique_ptr<TiptelDialTimer> timer)
    : m_writer(std::move(writer)), m_timer(timer ? std::move(timer) : std::make_unique<QtDialTimer>())
{ }

TiptelDialPacer::~TiptelDialPacer()
{
    // Stops the ticks, whose callback captures this, before the pacer goes away.
    m_timer->stop();
}

int TiptelDialPacer::delayForConfiguration(const QVariantMap& configuration)
{
    // Example: a value of 0, or none, with "slowDialingActivated" true gives kSlowDelayMs, 200.
    const int configured = KV::integerForKey(configuration, QStringLiteral("TiptelDialingMillisecondDelay"));
    if (configured > 0)
        return configured;
    return KV::boolForKey(configuration, QStringLiteral("slowDialingActivated")) ? kSlowDelayMs
                                                                                 : kDefaultDelayMs;
}

QStringList TiptelDialPacer::charactersOf(const QString& text)
{
    QStringList characters;
    characters.reserve(text.size());
    for (const QChar c : text)
        characters.append(QString(c));
    return characters;
}

void TiptelDialPacer::start(const QStringList& characters, int delayMs)
{
    // A sequence that replaces another takes over its pause: one timer only,
    // so the replacement is never sent at twice the rate.
    m_timer->stop();
    m_characters = characters;
    m_count = 0;
    m_dialing = true;
    // A single character is finished here and leaves m_dialing false, so no timer starts. An empty
    // list writes nothing.
    dialCharacter();
    if (m_dialing) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTiptelConnection),
            "using %f s (%d ms) dialing delay", delayMs / 1000.0, delayMs);
        m_timer->start(delayMs, [this] { dialCharacter(); });
    }
}

void TiptelDialPacer::stop()
{
    m_timer->stop();
    m_dialing = false;
}

void TiptelDialPacer::dialCharacter()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "");
    // Reached only with an empty list.
    if (m_count >= m_characters.size()) {
        m_timer->stop();
        m_dialing = false;
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "did not dial, method completed");
        return;
    }
    const QString character = m_characters.at(m_count);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTiptelConnection),
        "writing to serial port: %@", QString(character).replace(QLatin1Char('\r'), QLatin1String("\\r")));
    m_writer(character);
    // m_count is not advanced past the last character. After "A", "T", "\r" it stays at 2, the
    // index of the last one written; with a 40 ms delay the three go out at 0, 40 and 80 ms.
    if (m_count + 1 >= m_characters.size()) {
        m_timer->stop();
        m_dialing = false;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "dialed last character");
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "dialed a character");
        ++m_count;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "method completed");
}
