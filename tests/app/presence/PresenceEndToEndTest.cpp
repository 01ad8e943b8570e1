// Two orvane programs on two hosts of the local network (host A, where this
// test runs, and host B, each with its own Avahi daemon) and one telephone
// system (orvane-pbx-sim in host A, reached by both at 10.213.0.1 through a
// socat relay). They see each other, follow each other's line states, and
// a call from the colleague's line is shown with the colleague's name and
// picture before any address book is asked.

#include "support/PbxSimProcess.h"
#include "PresenceTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace PresenceTest;
using namespace std::chrono_literals;

namespace {

// Runs two real orvane processes against one simulated telephone system and checks what each
// learns of the other through its log files, standard output, picture cache, recorder files and a
// screenshot. Instance writes a private settings file, address book and XDG folders into a
// temporary directory, then starts the program directly on host A or through ip netns exec on host
// B. TelephoneSystem starts the simulator plus a socat relay, so both instances reach one port on
// host A's address. Every effect arrives asynchronously, so the tests poll with waitFor. The
// EnterHostA environment is registered here so that gtest sets it up before any test.
const auto* const kHostA = ::testing::AddGlobalTestEnvironment(new EnterHostA);


// Builds a vCard 3.0 text with CRLF line ends, using the name both as FN and as the family part of
// N. A non-empty photo goes in as one inline base64 PNG line; an empty one leaves out the PHOTO
// line entirely, as for the address-book card in the first test.
QString vcard(const QString& uid, const QString& name, const QString& number, const QByteArray& photo)
{
    QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%2\r\nN:%2;;;;\r\nTEL;TYPE=WORK:%3\r\n")
                       .arg(uid, name, number);
    if (!photo.isEmpty())
        card += QStringLiteral("PHOTO;ENCODING=b;TYPE=PNG:") + QString::fromLatin1(photo.toBase64()) + QStringLiteral("\r\n");
    return card + QStringLiteral("END:VCARD\r\n");
}

// One orvane with a Telbrix line to the telephone system, an address book
// with the user's own card, "TraceBonjour" on, and folders of its own.
class Instance
{
public:
    // Filled positionally by the tests in the order host, extension, own name, photo, relay port,
    // cards; headless and traceKeys keep their defaults unless set afterwards, as the desktop test
    // does.
    struct Setup
    {
        // Supplies the namespace the program runs in and the system bus of that host's own Avahi
        // daemon.
        AvahiHost host;
        // Used as deviceCode, as the end of the connectionID and in the own card's UID, so "201"
        // gives the UID "me-201".
        QString extension;
        QString ownName;
        QByteArray photo;
        // The socat relay port, written into the line's configuration as "port".
        quint16 pbxPort = 0;
        // More cards of the address book.
        QStringList cards;
        // True passes --headless and stores BonjourWindowState as off; false sets DISPLAY and the
        // xcb platform instead.
        bool headless = true;
        // Each key listed is stored as true in the settings file.
        QStringList traceKeys;
    };

    // Everything the program reads is written before it is started, since the process is pointed
    // at these files only through its environment.
    explicit Instance(const Setup& setup)
    {
        // mkpath also creates the temporary folder's missing parents; QFile does not create
        // directories, so the writes below need this first.
        QDir().mkpath(m_folder.filePath(QStringLiteral("contacts")));
        QFile own(m_folder.filePath(QStringLiteral("contacts/me.vcf")));
        own.open(QIODevice::WriteOnly);
        own.write(vcard(QStringLiteral("me-") + setup.extension, setup.ownName,
            QStringLiteral("+4930123") + setup.extension, setup.photo).toUtf8());
        own.close();
        // Extra cards are named by index: card0.vcf, card1.vcf and so on.
        for (qsizetype i = 0; i < setup.cards.size(); ++i) {
            QFile card(m_folder.filePath(QStringLiteral("contacts/card%1.vcf").arg(i)));
            card.open(QIODevice::WriteOnly);
            card.write(setup.cards.at(i).toUtf8());
        }

        const QString settingsFile = m_folder.filePath(QStringLiteral("org.orvane.Orvane.plist"));
        UserDefaults settings(settingsFile);
        // Both instances use host A's address, where the relay listens. The numbering parts form
        // the line's number: country 49, area 30, company 1234 and device 201 give +49301234201,
        // which the first test expects in the record.
        const QVariantMap configuration {
            { QStringLiteral("connectionID"), QStringLiteral("5E7E0000-0000-4000-8000-000000000") + setup.extension },
            { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("isActive"), QStringLiteral("YES") },
            { QStringLiteral("server"), host('A').address }, { QStringLiteral("port"), QString::number(setup.pbxPort) },
            { QStringLiteral("countryCode"), QStringLiteral("49") }, { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("companyCode"), QStringLiteral("1234") },
            { QStringLiteral("deviceCode"), setup.extension }, { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        };
        // One connection entry: the plug-in identifier plus the configuration map above.
        settings.setObject(QVariantList { QVariantMap {
                               { QStringLiteral("pluginIdentifier"), QStringLiteral("org.orvane.plugin.telbrix") },
                               { QStringLiteral("configuration"), configuration } } },
            QStringLiteral("ConnectionDescription"));
        settings.setObject(QStringList { m_folder.filePath(QStringLiteral("contacts")) }, QStringLiteral("AddressBookPaths"));
        // Matches the UID written into me.vcf, so the program's own card is the one carrying
        // ownName and photo.
        settings.setString(QStringLiteral("me-") + setup.extension, QStringLiteral("MyContactUID"));
        settings.setBool(true, QStringLiteral("TraceBonjour"));
        for (const QString& key : setup.traceKeys)
            settings.setBool(true, key);
        // Stores the Local Users window as open only for a program with a display.
        settings.setBool(!setup.headless, QStringLiteral("BonjourWindowState"));

        // Starting from the system environment keeps PATH and the rest; only the entries below are
        // set per instance.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settingsFile);
        // These XDG folders lie inside m_folder, which is where log(), cacheFolder() and
        // recorderFolder() look.
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_folder.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder.filePath(QStringLiteral("cache")));
        // Avahi is reached over the system bus, so each instance talks to its own host's daemon.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), setup.host.bus);
        // No session bus: the two must not take each other for a running Orvane.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("no-bus")));
        if (!setup.headless) {
            env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("ORVANE_TEST_DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        m_process.setProcessEnvironment(env);
        const QStringList arguments = setup.headless ? QStringList { QStringLiteral("--headless") } : QStringList();
        // Host A is where this test runs; host B is entered by ip netns exec.
        if (setup.host.netns == host('A').netns)
            m_process.start(OrvaneTest::programPath(QStringLiteral("orvane")), arguments);
        else
            m_process.start(QStringLiteral("ip"),
                QStringList { QStringLiteral("netns"), QStringLiteral("exec"), setup.host.netns,
                    OrvaneTest::programPath(QStringLiteral("orvane")) }
                    + arguments);
    }
    // Asks the process to end, waits up to 10 s, then kills it.
    ~Instance()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    QString log() const
    {
        QString text;
        // Returns an empty string while the folder is missing or empty; a file that cannot be
        // opened is skipped.
        const QDir logs(m_folder.filePath(QStringLiteral("state/orvane/logs")));
        // All *.log files are joined in entryList's name order.
        for (const QString& name : logs.entryList({ QStringLiteral("*.log") }, QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    // The records received from a colleague, as the log shows them.
    QStringList recordsFrom(const QString& id) const
    {
        QStringList records;
        // Reads the log again on every call, so a polling loop sees new records; the tests take
        // the last match as the newest record.
        const QStringList lines = log().split(u'\n');
        for (const QString& line : lines)
            if (line.contains(QLatin1String("uniqueClientID: ") + id + QLatin1String(", info: {")))
                records << line;
        return records;
    }
    QStringList callerLines()
    {
        // readAllStandardOutput drains what it returns, so output is kept in m_output and every
        // call scans all lines read so far, earlier ones included.
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList result;
        for (const QString& line : m_output.split(u'\n'))
            if (line.startsWith(QLatin1String("CALLER ")))
                result << line;
        return result;
    }
    QDir cacheFolder() const { return QDir(m_folder.filePath(QStringLiteral("cache/orvane/userpictures"))); }
    QDir recorderFolder() const { return QDir(m_folder.filePath(QStringLiteral("state/orvane/logs/Bonjour"))); }
    // Matched against the process ID in the recorder's file name.
    qint64 processId() const { return m_process.processId(); }

private:
    // Declared before m_process, so the temporary folder is removed only after the process object
    // is gone.
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_output;
};

// The telephone system in host A and its relay on host A's network address.
class TelephoneSystem
{
public:
    // m_ok is true only when the simulator started and the relay process launched. The relay
    // listens on host A's address, forks a connection for each client, and forwards each one to
    // the simulator's loopback port.
    TelephoneSystem()
    {
        m_ok = m_sim.start();
        relayPort = OrvaneTest::freeTcpPort();
        m_relay.start(QStringLiteral("socat"),
            { QStringLiteral("TCP-LISTEN:%1,bind=%2,fork,reuseaddr").arg(relayPort).arg(host('A').address),
                QStringLiteral("TCP:127.0.0.1:%1").arg(m_sim.port()) });
        m_ok = m_ok && m_relay.waitForStarted();
    }
    ~TelephoneSystem()
    {
        m_relay.terminate();
        m_relay.waitForFinished(3000);
    }
    bool isRunning() const { return m_ok; }
    PbxSimProcess& sim() { return m_sim; }
    // Passed to every Instance as pbxPort.
    quint16 relayPort = 0;

private:
    PbxSimProcess m_sim;
    QProcess m_relay;
    bool m_ok = false;
};

// Returns the digits of the first "statenum = N;" in the record, e.g. "17" for "statenum = 17;",
// or an empty string, which toLongLong turns into 0.
QString statenum(const QString& record)
{
    static const QRegularExpression number(QStringLiteral("statenum = (\\d+);"));
    return number.match(record).captured(1);
}

// The key must follow "{" or ";" and a space, so "name" does not match inside "conn0000_name =
// ...", where "_" precedes it. The value runs up to the next ";": for "{ name = Bob Stein;
// conn0000_state = idle;" and key conn0000_state the result is "idle". A missing key gives an
// empty string.
QString field(const QString& record, const QString& key)
{
    const QRegularExpression value(QStringLiteral("[{;] ") + QRegularExpression::escape(key) + QStringLiteral(" = ([^;]*);"));
    return value.match(record).captured(1);
}

} // namespace

TEST(ColleaguesOnTwoHosts, seeEachOtherFollowLineStatesAndIdentifyEachOthersCalls)
{
    // Built first, so it is destroyed last, after both programs.
    TelephoneSystem pbx;
    ASSERT_TRUE(pbx.isRunning());
    const QByteArray bobPhoto = portraitPng(QColor(0x2b, 0x6c, 0x8f), QColor(0xf1, 0xd3, 0xb3));
    // The extra card gives Bob's number another name; the caller check below shows that this card
    // is not used.
    Instance anna({ host('A'), QStringLiteral("201"), QStringLiteral("Anna Berg"),
        portraitPng(QColor(0x8f, 0x4a, 0x2b), QColor(0xe8, 0xc4, 0xa0)), pbx.relayPort,
        // Anna's address book knows Bob's number under another name.
        { vcard(QStringLiteral("ab-bob"), QStringLiteral("Robert Stein (address book)"),
            QStringLiteral("+49301234202"), {}) } });
    Instance bob({ host('B'), QStringLiteral("202"), QStringLiteral("Bob Stein"), bobPhoto, pbx.relayPort, {} });
    // Both "wait-monitor" commands must answer with "ok" before the test goes on.
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("wait-monitor 201")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("wait-monitor 202")).startsWith(QLatin1String("ok")));

    // IDs have the form login@host/1, here the root login on each host.
    const QString annaID = QStringLiteral("root@hosta/1");
    const QString bobID = QStringLiteral("root@hostb/1");
    // Each sees the other with the line the other connected.
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        const QStringList fromBob = anna.recordsFrom(bobID);
        const QStringList fromAnna = bob.recordsFrom(annaID);
        return !fromBob.isEmpty() && fromBob.last().contains(QLatin1String("conn0000_number = +49301234202;"))
            && !fromAnna.isEmpty() && fromAnna.last().contains(QLatin1String("conn0000_number = +49301234201;"));
    }, 30s)) << anna.log().toStdString();
    // Kept as the baseline for the state number compared after ringing.
    const QString bobIdle = anna.recordsFrom(bobID).last();
    EXPECT_EQ(field(bobIdle, QStringLiteral("name")), QStringLiteral("Bob Stein")) << bobIdle.toStdString();
    EXPECT_EQ(field(bobIdle, QStringLiteral("conn0000_state")), QStringLiteral("idle"));

    // Bob's picture is fetched once and cached under its identifier.
    const QString pictureID = field(bobIdle, QStringLiteral("hash_pic"));
    ASSERT_FALSE(pictureID.isEmpty());
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return anna.cacheFolder().exists(pictureID); }, 20s));
    QFile cached(anna.cacheFolder().filePath(pictureID));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    const QImage cachedImage = QImage::fromData(cached.readAll());
    EXPECT_EQ(cachedImage.size(), QSize(120, 120));

    // Bob's line rings: Anna sees it with a higher state number.
    QElapsedTimer sinceRing;
    sinceRing.start();
    // The command names the calling number first and then the called extension.
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("incoming 0301234567 202")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        return field(anna.recordsFrom(bobID).last(), QStringLiteral("conn0000_state")) == QLatin1String("ringing");
    }, 20s));
    std::printf("line state reached the colleague after %lld ms\n", sinceRing.elapsed());
    // The ringing record must carry a higher statenum than the idle baseline.
    EXPECT_GT(statenum(anna.recordsFrom(bobID).last()).toLongLong(), statenum(bobIdle).toLongLong());
    // Waiting for idle again gives the recorder check below its idle, ringing, idle sequence and
    // lets the next call start from an idle line.
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("hangup")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        return field(anna.recordsFrom(bobID).last(), QStringLiteral("conn0000_state")) == QLatin1String("idle");
    }, 20s));

    // Bob calls Anna: she sees Bob's name from his record, not the card of her address book.
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("incoming 202 201")).startsWith(QLatin1String("ok")));
    // After the first CALLER line, the extra 1.5 s lets any later CALLER lines arrive before the
    // test checks that none came from the address book.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !anna.callerLines().isEmpty(); }, 20s));
    QTest::qWait(1500);
    const QStringList shown = anna.callerLines();
    // The trailing space in "name=Bob Stein " keeps a longer name from matching.
    EXPECT_TRUE(shown.first().contains(QLatin1String("name=Bob Stein "))) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.first().contains(QLatin1String("number=+49301234202 "))) << "Bob's line as his record names it";
    // "address book" occurs only in the name of the extra card, so its absence shows that the card
    // was not used.
    EXPECT_FALSE(shown.join(u'\n').contains(QLatin1String("address book"))) << "no directory search for a colleague";
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("hangup")).startsWith(QLatin1String("ok")));

    // The recorder wrote Anna's own records and the ones she received.
    const QStringList own = anna.recorderFolder().entryList({ QStringLiteral("own state  #*") }, QDir::Files);
    const QStringList peers = anna.recorderFolder().entryList({ QStringLiteral("peer state  #*") }, QDir::Files);
    // Exactly one recorder file of each kind is expected; the names use two spaces before "#".
    ASSERT_EQ(own.size(), 1);
    ASSERT_EQ(peers.size(), 1);
    // File name: the process ID, a date, a time with dots between the parts, a +0000 offset and
    // .xml.plist.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^own state  #%1  \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d \\+0000\\.xml\\.plist$")
                                       .arg(anna.processId()))
                    .match(own.first())
                    .hasMatch())
        << own.first().toStdString();
    // Polls because the peer file can still be updated. Only states whose servicename is Bob's are
    // kept, in order; e.g. [idle, idle, ringing, idle] gives ringing at index 2 and a later idle
    // at 3, so it passes, while [idle, ringing] fails.
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        const QVariantList states = KVPropertyList::readFile(anna.recorderFolder().filePath(peers.first()))
                                        .value.toMap()
                                        .value(QStringLiteral("states"))
                                        .toList();
        QStringList bobStates;
        for (const QVariant& state : states)
            if (state.toMap().value(QStringLiteral("servicename")) == bobID)
                bobStates << state.toMap().value(QStringLiteral("conn0000_state")).toString();
        const qsizetype ringing = bobStates.indexOf(QStringLiteral("ringing"));
        return ringing > 0 && bobStates.first() == QStringLiteral("idle")
            && bobStates.indexOf(QStringLiteral("idle"), ringing) > ringing;
    }, 20s)) << "Bob's records in order: idle, ringing, idle again";
}

TEST(ColleaguesOnTwoHosts, aColleaguesCallShowsTheirNameAndPictureOnTheDesktop)
{
    const QString display = qEnvironmentVariable("ORVANE_TEST_DISPLAY");
    // Fails rather than skips when the test script gave no display.
    ASSERT_FALSE(display.isEmpty()) << "needs the X display of the test script (ORVANE_TEST_DISPLAY)";
    TelephoneSystem pbx;
    ASSERT_TRUE(pbx.isRunning());
    // No photo, so the own card has no PHOTO line.
    Instance::Setup annaSetup { host('A'), QStringLiteral("201"), QStringLiteral("Anna Berg"), {}, pbx.relayPort, {} };
    // With a display, and the Local Users window open since the last run.
    annaSetup.headless = false;
    annaSetup.traceKeys << QStringLiteral("TraceCallerIDGhostWindow");
    Instance anna(annaSetup);
    Instance bob({ host('B'), QStringLiteral("202"), QStringLiteral("Bob Stein"),
        portraitPng(QColor(0x2b, 0x6c, 0x8f), QColor(0xf1, 0xd3, 0xb3)), pbx.relayPort, {} });
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("wait-monitor 201")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("wait-monitor 202")).startsWith(QLatin1String("ok")));
    const QString bobID = QStringLiteral("root@hostb/1");
    // Waits until Bob's picture is cached before calling, so the caller window can show it.
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        const QStringList records = anna.recordsFrom(bobID);
        const QString picture = records.isEmpty() ? QString() : field(records.last(), QStringLiteral("hash_pic"));
        return !picture.isEmpty() && anna.cacheFolder().exists(picture);
    }, 30s)) << anna.log().toStdString();

    ASSERT_TRUE(pbx.sim().command(QStringLiteral("incoming 202 201")).startsWith(QLatin1String("ok")));
    QString shown;
    // Scans the whole log on each poll and keeps the last line that has both "dictionary = " and
    // Bob's name.
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        for (const QString& line : anna.log().split(u'\n'))
            if (line.contains(QLatin1String("dictionary = ")) && line.contains(QLatin1String("name = Bob Stein;")))
                shown = line;
        return !shown.isEmpty();
    }, 20s)) << anna.log().toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("image = "))) << "with Bob's picture: " << shown.toStdString();
    // Lets the window be drawn before the screenshot.
    QTest::qWait(1500);

    // ORVANE_TEST_ARTIFACTS_DIR if set, otherwise the build folder's test-artifacts, with
    // /presence appended.
    const QString dir = qEnvironmentVariable("ORVANE_TEST_ARTIFACTS_DIR",
                            OrvaneTest::buildDir() + QStringLiteral("/test-artifacts"))
        + QStringLiteral("/presence");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/colleague-calls.png");
    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    import.setProcessEnvironment(environment);
    import.start(QStringLiteral("/usr/bin/import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
    // ImageMagick's import must capture the root window and exit with 0 within 20 s; the file must
    // then load as an image.
    ASSERT_TRUE(import.waitForFinished(20000) && import.exitCode() == 0);
    EXPECT_FALSE(QImage(path).isNull());
    ASSERT_TRUE(pbx.sim().command(QStringLiteral("hangup")).startsWith(QLatin1String("ok")));
}
