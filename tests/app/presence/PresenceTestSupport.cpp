/*
 * Gives the presence tests access to two Avahi daemons, each in a network namespace of its own and
 * reached over its own D-Bus system bus, with both hosts described by environment variables.
 * enterHost moves the calling thread into a host's namespace with setns and points
 * DBUS_SYSTEM_BUS_ADDRESS at that host's bus, so processes and sockets made afterwards belong to
 * that host. Published and browse run avahi-publish and avahi-browse as child processes with the
 * host's bus set in their environment, and browse parses avahi-browse's semicolon-separated
 * output, including its escapes, back into names, addresses, ports and TXT maps. listenOnHost
 * briefly enters another host to make a listening socket, which PicturePeer uses to serve from
 * host B. EnterHostA must run before any test so the tests themselves live in host A.
 */
#include "PresenceTestSupport.h"

#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTcpSocket>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

#include <cctype>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace PresenceTest {

AvahiHost host(char name)
{
    const QString suffix = QString(QLatin1Char(name));
    AvahiHost host;
    host.netns = qEnvironmentVariable(qPrintable(QStringLiteral("AVAHI_NETNS_") + suffix));
    host.bus = qEnvironmentVariable(qPrintable(QStringLiteral("AVAHI_BUS_") + suffix));
    host.address = qEnvironmentVariable(qPrintable(QStringLiteral("AVAHI_ADDR_") + suffix));
    host.hostName = qEnvironmentVariable(qPrintable(QStringLiteral("AVAHI_HOST_") + suffix));
    // A name like "hostb.local" becomes "hostb"; names without the suffix stay as they are.
    if (host.hostName.endsWith(QLatin1String(".local")))
        host.hostName.chop(6);
    return host;
}

bool enterHost(const AvahiHost& host)
{
    if (!host.isValid())
        return false;
    // Named network namespaces are files under /run/netns, as ip netns creates them; setns needs
    // an open descriptor of one.
    const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + host.netns);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // setns with CLONE_NEWNET switches only the calling thread; the descriptor is closed either
    // way, and the bus variable changes only on success, so a failed entry leaves thread and
    // environment as they were.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (entered)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", host.bus.toUtf8());
    return entered;
}

Published::Published(
    const AvahiHost& host, const QString& name, const QString& type, quint16 port, const QStringList& txt)
    : m_process(std::make_unique<QProcess>())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), host.bus);
    m_process->setProcessEnvironment(environment);
    // Merging stdout and stderr lets the loop below find "Established" whichever channel
    // avahi-publish writes it to.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("avahi-publish"),
        QStringList { QStringLiteral("-s"), name, type, QString::number(port) } + txt);
    QByteArray output;
    // Polling stops on the confirmation or once the process has exited; the second check makes an
    // early exit count as not established even though waitFor then returns true.
    m_established = OrvaneTest::waitFor([&] {
        output += m_process->readAll();
        return output.contains("Established") || m_process->state() == QProcess::NotRunning;
    }) && output.contains("Established");
}

Published::~Published()
{
    withdraw();
}

void Published::withdraw()
{
    // Skipping a finished process lets withdraw run again from the destructor after an explicit
    // call; the wait after terminate lasts at most 3 seconds.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(3000);
    }
}

namespace {

// avahi-browse's TXT text: "a=1" "b=two words", with \" and \\ escapes and
// \ddd (decimal) for other bytes.
QVariantMap parseTxt(const QString& text)
{
    QVariantMap result;
    const QByteArray utf8 = text.toUtf8();
    qsizetype i = 0;
    while ((i = utf8.indexOf('"', i)) >= 0) {
        QByteArray entry;
        // Each quoted entry runs to the next unescaped quote; an escaped quote is consumed by the
        // last branch and does not end it. Example: "x=a\034b" gives key x and value a"b, three
        // digits being one decimal byte.
        for (++i; i < utf8.size() && utf8.at(i) != '"'; ++i) {
            if (utf8.at(i) != '\\' || i + 1 >= utf8.size()) {
                entry += utf8.at(i);
            } else if (i + 3 < utf8.size() && std::isdigit(uchar(utf8.at(i + 1))) && std::isdigit(uchar(utf8.at(i + 2)))
                && std::isdigit(uchar(utf8.at(i + 3)))) {
                entry += char(utf8.mid(i + 1, 3).toInt());
                i += 3;
            } else {
                entry += utf8.at(++i);
            }
        }
        // Skips the closing quote so the next search starts after this entry.
        ++i;
        const qsizetype equals = entry.indexOf('=');
        // With no '=', equals is -1, and left(-1) and mid(0) both return the whole entry, so a
        // bare entry becomes both key and value.
        result.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return result;
}

// avahi-browse writes "." and "\\" of names escaped, other characters
// than letters and digits as \ddd (decimal).
QString unescapeName(const QString& text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // A backslash followed by a digit, with three bytes after it, takes those three as one
        // decimal byte; any other backslash takes the next byte literally, so "\." becomes ".".
        if (utf8.at(i) == '\\' && i + 3 < utf8.size() + 0 && std::isdigit(uchar(utf8.at(i + 1)))) {
            bytes += char(utf8.mid(i + 1, 3).toInt());
            i += 3;
        } else if (utf8.at(i) == '\\' && i + 1 < utf8.size()) {
            bytes += utf8.at(++i);
        } else {
            bytes += utf8.at(i);
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

QList<Browsed> browse(const AvahiHost& host, const QString& type)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), host.bus);
    process.setProcessEnvironment(environment);
    // -r resolves each service, -p gives semicolon-separated lines and -t ends after the cached
    // entries; the run is allowed up to 20 seconds.
    process.start(QStringLiteral("avahi-browse"), { QStringLiteral("-rpt"), type });
    process.waitForFinished(20000);
    QList<Browsed> result;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines) {
        // Only lines starting "=;" are resolved services carrying address, port and TXT fields.
        if (!line.startsWith(QLatin1String("=;")))
            continue;
        // =;interface;protocol;name;type;domain;host;address;port;txt
        const QStringList fields = line.split(u';');
        if (fields.size() < 10)
            continue;
        Browsed browsed;
        browsed.name = unescapeName(fields.at(3));
        browsed.address = fields.at(7);
        browsed.port = quint16(fields.at(8).toUInt());
        // TXT values may themselves contain ';', so everything from field 9 on is joined back
        // before parsing.
        browsed.txt = parseTxt(fields.mid(9).join(u';'));
        result << browsed;
    }
    return result;
}

std::unique_ptr<QTcpServer> listenOnHost(const AvahiHost& other, const AvahiHost& home)
{
    auto server = std::make_unique<QTcpServer>();
    // The socket is made while the thread is in the other namespace and stays there; home is
    // re-entered whether or not that worked, and a failed entry leaves the server not listening.
    if (enterHost(other))
        server->listen(QHostAddress::AnyIPv4, 0);
    enterHost(home);
    return server;
}

void EnterHostA::SetUp()
{
    ASSERT_TRUE(host('A').isValid() && host('B').isValid())
        << "needs the two Avahi hosts of the test script (AVAHI_NETNS_A/B, AVAHI_BUS_A/B)";
    ASSERT_TRUE(enterHost(host('A'))) << "cannot enter " << host('A').netns.toStdString();
}

// The listening socket is made in host B, and the thread ends back in host A before any test code
// runs.
PicturePeer::PicturePeer(Answer answer) : m_server(listenOnHost(host('B'), host('A'))), m_answer(std::move(answer))
{
    QObject::connect(m_server.get(), &QTcpServer::newConnection, [this] {
        // Drains every pending connection, since one signal can stand for several.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                m_requests[socket] += socket->readAll();
                // A request counts as complete once the bytes so far end with a NUL; the answer
                // gets the whole accumulated request.
                if (m_requests[socket].endsWith('\0')) {
                    requests << m_requests[socket];
                    m_answer(socket, m_requests[socket]);
                }
            });
        }
    });
}

PicturePeer::Answer serving(const QByteArray& bytes)
{
    return [bytes](QTcpSocket* socket, const QByteArray&) {
        socket->write(bytes);
        socket->disconnectFromHost();
    };
}

QByteArray portraitPng(QColor background, QColor face)
{
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    // The head is an ellipse at (60,48); the shoulders' ellipse is centred at y 130, below the
    // 120-pixel edge, so only its top from y 86 down shows.
    painter.drawEllipse(QPoint(60, 48), 24, 28);
    painter.drawEllipse(QPoint(60, 130), 48, 44);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString uniqueName(const QString& base)
{
    // Eight hex characters of a random UUID follow the base and a dash, e.g. "anna-" plus eight
    // characters.
    return base + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace PresenceTest
