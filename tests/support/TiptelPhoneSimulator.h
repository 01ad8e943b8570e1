#pragma once

// Plays the Tiptel desk telephone at the far end of a socat pseudo-terminal
// pair: the program under test opens appPort() as it would open the USB
// serial device; the simulator sends framed messages on the other end and
// records every byte it receives with its arrival time. Its own reader
// thread takes the time stamps, so they do not depend on how busy the test's
// event loop is.
//
// stop() is "unplugging the phone" (socat ends, both ptys vanish);
// start() again is "plugging it back in" under the same device path.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TiptelPhoneSimulator
{
public:
    using Clock = std::chrono::steady_clock;

    struct Arrival
    {
        char byte;
        Clock::time_point time;
    };

    TiptelPhoneSimulator();
    ~TiptelPhoneSimulator();
    TiptelPhoneSimulator(const TiptelPhoneSimulator&) = delete;
    TiptelPhoneSimulator& operator=(const TiptelPhoneSimulator&) = delete;

    // Starts socat and opens the telephone's end; false with a reason on failure.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const { return m_fd >= 0; }

    // The device path the connection opens (a symlink to /dev/pts/N).
    QString appPort() const;
    QString phonePort() const;

    // Writes raw bytes as the telephone.
    bool send(const QByteArray& bytes);
    // Writes one message in its frame: 0x02, length, 0x14, Latin-1 text.
    bool sendMessage(const QString& text);
    static QByteArray frame(const QString& text);

    QByteArray received() const;
    std::vector<Arrival> arrivals() const;
    void clearReceived();
    // Runs the event loop until at least count bytes have arrived.
    bool waitForReceived(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void readLoop();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_socat;
    int m_fd = -1;
    std::thread m_reader;
    std::atomic<bool> m_stopReading { false };
    mutable std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
};
