/*
 * Runs socat to make a linked pseudo-terminal pair, opens the phone end raw at 9600 baud, and
 * records incoming bytes on a reader thread. start creates socat, the descriptor and the thread in
 * that order; stop sets the atomic flag, joins the thread, and only then closes the descriptor and
 * ends socat, so the thread never reads a closed descriptor. m_arrivals is shared between the
 * reader thread and the test thread under m_mutex.
 */
#include "support/TiptelPhoneSimulator.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

TiptelPhoneSimulator::TiptelPhoneSimulator() = default;

TiptelPhoneSimulator::~TiptelPhoneSimulator()
{
    stop();
}

QString TiptelPhoneSimulator::appPort() const
{
    return m_dir.filePath(QStringLiteral("ttyApp"));
}

QString TiptelPhoneSimulator::phonePort() const
{
    return m_dir.filePath(QStringLiteral("ttyPhone"));
}

bool TiptelPhoneSimulator::start(QString* error)
{
    // Every failure goes through stop, so a half-finished start leaves no process, descriptor or
    // thread behind.
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        stop();
        return false;
    };
    // A second start while running keeps the existing pair and answers true.
    if (isRunning())
        return true;
    // A socat that was killed leaves its links behind.
    QFile::remove(appPort());
    QFile::remove(phonePort());

    m_socat = std::make_unique<QProcess>();
    // Merged channels let the readiness check below see socat's diagnostic lines, which the two -d
    // options print.
    m_socat->setProcessChannelMode(QProcess::MergedChannels);
    m_socat->start(QStringLiteral("socat"),
        { QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=") + appPort(),
            QStringLiteral("pty,raw,echo=0,link=") + phonePort() });
    if (!m_socat->waitForStarted(5000))
        return fail(QStringLiteral("socat did not start: ") + m_socat->errorString());
    QByteArray log;
    // The log accumulates across reads, so a ready line split over two reads still matches; both
    // links must exist too.
    const bool ready = OrvaneTest::waitFor(
        [&] {
            log += m_socat->readAll();
            return log.contains("starting data transfer") && QFileInfo::exists(appPort())
                && QFileInfo::exists(phonePort());
        },
        std::chrono::seconds(5));
    if (!ready)
        return fail(QStringLiteral("socat ptys not ready: ") + QString::fromLocal8Bit(log));

    // O_NONBLOCK keeps reads and writes from blocking; O_NOCTTY keeps the pty from becoming the
    // test's controlling terminal.
    m_fd = ::open(QFile::encodeName(phonePort()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot open the phone end: ") + QString::fromLocal8Bit(strerror(errno)));
    termios tio {};
    // Raw mode and speed are applied only when the attributes could be read; a failed set is
    // ignored.
    if (::tcgetattr(m_fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    // Reset before the thread starts, because a previous stop left the flag true.
    m_stopReading = false;
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void TiptelPhoneSimulator::stop()
{
    // The flag is set before the join so the reader leaves its loop within one 20 ms poll.
    m_stopReading = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_socat) {
        // terminate first, then kill if socat has not ended within 5 s.
        if (m_socat->state() != QProcess::NotRunning) {
            m_socat->terminate();
            if (!m_socat->waitForFinished(5000)) {
                m_socat->kill();
                m_socat->waitForFinished(5000);
            }
        }
        m_socat.reset();
    }
}

void TiptelPhoneSimulator::readLoop()
{
    char chunk[512];
    while (!m_stopReading) {
        pollfd p { m_fd, POLLIN, 0 };
        // The 20 ms time-out bounds how long the loop takes to notice the stop flag.
        const int ready = ::poll(&p, 1, 20);
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        // One time stamp per read, so every byte of a chunk shares the same arrival time.
        const Clock::time_point now = Clock::now();
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // The other end is gone; wait for stop() without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::lock_guard lock(m_mutex);
        // The bytes are appended under the lock that received, arrivals and clearReceived take.
        for (ssize_t i = 0; i < n; ++i)
            m_arrivals.push_back({ chunk[i], now });
    }
}

bool TiptelPhoneSimulator::send(const QByteArray& bytes)
{
    qsizetype written = 0;
    // Loops until all bytes are written, retrying after 1 ms while the pty buffer is full; with no
    // open descriptor it answers false at once.
    while (m_fd >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return false;
        }
        written += n;
    }
    return m_fd >= 0;
}

QByteArray TiptelPhoneSimulator::frame(const QString& text)
{
    // Characters outside Latin-1 become '?', so the length counts bytes of the converted text.
    const QByteArray payload = text.toLatin1();
    QByteArray bytes;
    // "AB" gives the bytes 0x02, 0x02, 0x14, 0x41, 0x42.
    bytes.append(char(0x02));
    bytes.append(char(payload.size()));
    bytes.append(char(0x14));
    bytes.append(payload);
    return bytes;
}

bool TiptelPhoneSimulator::sendMessage(const QString& text)
{
    return send(frame(text));
}

QByteArray TiptelPhoneSimulator::received() const
{
    std::lock_guard lock(m_mutex);
    QByteArray bytes;
    // The bytes are copied out under the lock, so the reader thread may keep appending.
    bytes.reserve(qsizetype(m_arrivals.size()));
    for (const Arrival& a : m_arrivals)
        bytes.append(a.byte);
    return bytes;
}

std::vector<TiptelPhoneSimulator::Arrival> TiptelPhoneSimulator::arrivals() const
{
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

void TiptelPhoneSimulator::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_arrivals.clear();
}

bool TiptelPhoneSimulator::waitForReceived(qsizetype count, std::chrono::milliseconds timeout)
{
    // Counts every byte since the last clearReceived; each check copies the whole buffer through
    // received().
    return OrvaneTest::waitFor([&] { return received().size() >= count; }, timeout);
}
