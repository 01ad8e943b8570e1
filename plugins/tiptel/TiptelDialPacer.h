#pragma once

// Sends a command to the telephone one character at a time: the telephone
// loses characters that arrive faster than it takes them, so the first
// character goes out at once and each further one after a fixed pause.
// Starting a new sequence replaces the characters not yet sent (hanging up
// while a number is still being dialled) and restarts the pause.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

// The repeating timer behind the pause; tests put a manual one in its place.
class TiptelDialTimer
{
public:
    virtual ~TiptelDialTimer() = default;
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class TiptelDialPacer
{
public:
    using Writer = std::function<void(const QString& character)>;

    static constexpr int kDefaultDelayMs = 40;
    static constexpr int kSlowDelayMs = 200;

    // Without a timer a precise QTimer on the current thread's event loop is used.
    explicit TiptelDialPacer(Writer writer, std::unique_ptr<TiptelDialTimer> timer = {});
    ~TiptelDialPacer();
    TiptelDialPacer(const TiptelDialPacer&) = delete;
    TiptelDialPacer& operator=(const TiptelDialPacer&) = delete;

    // The pause of a connection configuration: "TiptelDialingMillisecondDelay",
    // or when that is not a positive number 200 ms with "slowDialingActivated"
    // and 40 ms without.
    static int delayForConfiguration(const QVariantMap& configuration);

    // Writes the first character now and the others every delayMs.
    void start(const QStringList& characters, int delayMs);
    // Stops sending; the characters not yet sent are dropped.
    void stop();

    bool isDialing() const { return m_dialing; }
    const QStringList& characters() const { return m_characters; }
    qsizetype count() const { return m_count; }

    // The characters of a command text, one text each.
    static QStringList charactersOf(const QString& text);

private:
    void dialCharacter();

    Writer m_writer;
    std::unique_ptr<TiptelDialTimer> m_timer;
    QStringList m_characters;
    qsizetype m_count = 0;
    bool m_dialing = false;
};
