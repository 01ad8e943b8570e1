// What a user meets at the telephone: `orvane --headless` on a line of
// orvane-pbx-sim, with the 50,000 people of the generator in its vCard
// folder (and one more folder with the caller of the burst). Every iteration
// starts both programs afresh; the times are taken from the simulator's
// command to the CALLER line that orvane prints for the caller display.
//
// - BM_FirstCall/DELAY/LOCALUSERS: DELAY ms after orvane was started (0: as
//   soon as the line is monitored) a caller rings whose number is on three
//   cards; LOCALUSERS 1 is the default setting (colleagues on the network are
//   shown, which reads the user's own card at start), 0 has it off.
//   Counters: when the line was monitored, how long until the display showed
//   a name, orvane's resident memory then, and the book's share of it (the
//   same start with an empty folder subtracted).
// - BM_CallBurst/N: with the book loaded, the telephone system writes N
//   Delivered events for N different callers at once, and right after them
//   the call of a caller on a card. Counters: until that call's own event
//   was handled (the whole burst before it), how long its caller took to be
//   named from its command, orvane's CPU time for all of it, the CALLER lines
//   printed, and what the log grew by.
//
//   bench_call_latency [--vdir DIR] [benchmark flags]

#include "BenchContacts.h"

#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

QString g_vdir;
QElapsedTimer g_clock;
// --display: orvane shows its windows on $DISPLAY (and traces what they
// show into its log, which is read instead of the CALLER lines).
bool g_display = false;

const QString kPlantedCaller = QStringLiteral("00301234567");
const QString kBurstCaller = QStringLiteral("00309876543");

// A child program whose standard output is read line by line; each line
// keeps the time it was seen.
class Child
{
public:
    struct Line
    {
        qint64 ms;
        QString text;
    };

    void start(const QString& program, const QStringList& arguments, const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Child()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 pid() const { return m_process.processId(); }
    const QList<Line>& lines() const { return m_lines; }
    void read()
    {
        if (m_followedFolder.isEmpty())
            m_pending += m_process.readAllStandardOutput();
        else
            readFollowedFile();
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, end + 1))
            m_lines.append({ g_clock.elapsed(), QString::fromUtf8(m_pending.left(end)) });
    }
    void waitForOutput(int ms) { m_process.waitForReadyRead(ms); }
    // Reads the newest file of the folder instead of standard output (the
    // log of a program that shows windows).
    void followNewestFile(const QString& folder) { m_followedFolder = folder; }

private:
    void readFollowedFile()
    {
        if (!m_followed.isOpen()) {
            const QFileInfoList files = QDir(m_followedFolder).entryInfoList(QDir::Files, QDir::Time);
            if (files.isEmpty())
                return;
            m_followed.setFileName(files.first().filePath());
            if (!m_followed.open(QIODevice::ReadOnly))
                return;
        }
        m_pending += m_followed.readAll();
    }

    QProcess m_process;
    QByteArray m_pending;
    QList<Line> m_lines;
    QString m_followedFolder;
    QFile m_followed;
};

// Reads both children until the predicate holds or the time is up.
bool waitUntil(std::initializer_list<Child*> children, const std::function<bool()>& predicate, int timeoutMs)
{
    const qint64 end = g_clock.elapsed() + timeoutMs;
    while (true) {
        for (Child* child : children)
            child->read();
        if (predicate())
            return true;
        if (g_clock.elapsed() > end)
            return false;
        children.begin()[0]->waitForOutput(2);
    }
}

// The first line at or after `from` that matches; its time, or -1.
qint64 lineTime(const Child& child, const std::function<bool(const QString&)>& matches, qint64 from = 0)
{
    for (const Child::Line& line : child.lines()) {
        if (line.ms >= from && matches(line.text))
            return line.ms;
    }
    return -1;
}

// orvane-pbx-sim on free ports, commanded through its control port.
class Simulator
{
public:
    Simulator()
    {
        m_child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-pbx-sim"),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"), QStringLiteral("0"),
                QStringLiteral("--no-stdin") });
        static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        static const QRegularExpression control(QStringLiteral("^control on 127\\.0\\.0\\.1:(\\d+)$"));
        quint16 controlPort = 0;
        waitUntil({ &m_child },
            [&] {
                for (const Child::Line& line : m_child.lines()) {
                    if (const auto m = listening.match(line.text); m.hasMatch())
                        port = quint16(m.captured(1).toUInt());
                    if (const auto m = control.match(line.text); m.hasMatch())
                        controlPort = quint16(m.captured(1).toUInt());
                }
                return port != 0 && controlPort != 0;
            },
            10000);
        m_control.connectToHost(QStringLiteral("127.0.0.1"), controlPort);
        m_control.waitForConnected(5000);
    }

    // Sends one command and waits for its answer, reading the children
    // meanwhile (the simulator reports every line it sends).
    bool command(const QString& text, Child* other = nullptr)
    {
        m_control.write(text.toUtf8() + '\n');
        while (m_control.bytesToWrite() > 0 && m_control.waitForBytesWritten(5000)) { }
        QByteArray answer;
        waitUntil({ &m_child, other ? other : &m_child },
            [&] {
                m_control.waitForReadyRead(1);
                answer += m_control.readAll();
                return answer.contains('\n');
            },
            120000);
        return answer.startsWith("ok");
    }
    Child& child() { return m_child; }

    quint16 port = 0;

private:
    Child m_child;
    QTcpSocket m_control;
};

// orvane --headless with one Telbrix line to the simulator (+49 30 1234,
// extension 201) and the given vCard folders, in a temporary home.
class Orvane
{
public:
    Orvane(quint16 pbxPort, const QStringList& folders, bool localUsers = true)
    {
        const QString settingsFile = m_home.filePath(QStringLiteral("org.orvane.Orvane.plist"));
        UserDefaults settings(settingsFile);
        const QVariantMap configuration { { QStringLiteral("connectionID"),
                                              QStringLiteral("5E7E0000-0000-4000-8000-000000000201") },
            { QStringLiteral("name"), QStringLiteral("Bench PBX") }, { QStringLiteral("isActive"), QStringLiteral("YES") },
            { QStringLiteral("server"), QStringLiteral("127.0.0.1") }, { QStringLiteral("port"), QString::number(pbxPort) },
            { QStringLiteral("countryCode"), QStringLiteral("49") }, { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("companyCode"), QStringLiteral("1234") }, { QStringLiteral("deviceCode"), QStringLiteral("201") },
            { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") } };
        settings.setObject(QVariantList { QVariantMap {
                               { QStringLiteral("pluginIdentifier"), QStringLiteral("org.orvane.plugin.telbrix") },
                               { QStringLiteral("configuration"), configuration } } },
            QStringLiteral("ConnectionDescription"));
        settings.setObject(folders, QStringLiteral("AddressBookPaths"));
        settings.setBool(false, QStringLiteral("EDSAddressBooksEnabled"));
        settings.setBool(localUsers, QStringLiteral("BonjourEnabled"));
        startedAt = g_clock.elapsed();
        if (g_display)
            m_child.followNewestFile(m_home.filePath(QStringLiteral("state/orvane/logs")));
        m_child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvane"),
            g_display ? QStringList { QStringLiteral("-TraceCallerIDGhostWindow"), QStringLiteral("YES") }
                      : QStringList { QStringLiteral("--headless") },
            { QStringLiteral("ORVANE_DEFAULTS_FILE=") + settingsFile,
                QStringLiteral("XDG_STATE_HOME=") + m_home.filePath(QStringLiteral("state")),
                QStringLiteral("XDG_DATA_HOME=") + m_home.filePath(QStringLiteral("data")),
                QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + m_home.filePath(QStringLiteral("no-bus")) });
    }

    Child& child() { return m_child; }

    // The name a line of the caller display shows: a CALLER line of
    // --headless, or the traced dictionary of the display in the log.
    static std::optional<QString> callerName(const QString& line)
    {
        static const QRegularExpression headless(QStringLiteral("^CALLER uid=\\S* name=(.*) organization="));
        static const QRegularExpression traced(
            QStringLiteral("showCallerIDGhostWindowForDictionary\\] dictionary = \\{.* name = ([^;]*);"));
        const auto m = (g_display ? traced : headless).match(line);
        return m.hasMatch() ? std::optional<QString>(m.captured(1)) : std::nullopt;
    }
    // The first display line from `from` on that names a person (not a
    // placeholder) and contains the text; its time or -1.
    qint64 namedCallerTime(qint64 from, const QString& text = QString()) const
    {
        return lineTime(m_child,
            [&](const QString& line) {
                const std::optional<QString> name = callerName(line);
                return name && *name != QLatin1String("unknown caller")
                    && *name != QLatin1String("caller not signalled") && line.contains(text);
            },
            from);
    }
    // The first display line from `from` on that contains the text.
    qint64 callerTime(qint64 from, const QString& text) const
    {
        return lineTime(m_child, [&](const QString& line) { return callerName(line) && line.contains(text); }, from);
    }
    int callerLines(qint64 from) const
    {
        int count = 0;
        for (const Child::Line& line : m_child.lines())
            count += line.ms >= from && callerName(line.text) ? 1 : 0;
        return count;
    }

    // What went wrong, on standard error.
    void printLastLines(int count) const
    {
        for (const Child::Line& line : m_child.lines().mid(std::max<qsizetype>(0, m_child.lines().size() - count)))
            std::fprintf(stderr, "orvane: %s\n", qPrintable(line.text));
    }
    qint64 residentBytes() const { return procField("status", "VmRSS:") * 1024; }
    // User and system time of the process in milliseconds.
    qint64 cpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_child.pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        return ticks * 1000 / sysconf(_SC_CLK_TCK);
    }
    qint64 logBytes() const
    {
        qint64 total = 0;
        const QDir logs(m_home.filePath(QStringLiteral("state/orvane/logs")));
        for (const QFileInfo& file : logs.entryInfoList(QDir::Files))
            total += file.size();
        return total;
    }

    qint64 startedAt = 0;

private:
    qint64 procField(const char* file, const char* key) const
    {
        QFile status(QStringLiteral("/proc/%1/%2").arg(m_child.pid()).arg(QLatin1String(file)));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(qsizetype(strlen(key))).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }

    QTemporaryDir m_home;
    Child m_child;
};

// A folder beside the generated one with the caller of the burst.
const QString& extraFolder()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        QFile card(folder.filePath(QStringLiteral("rita.vcf")));
        if (card.open(QIODevice::WriteOnly))
            card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Real;Rita;;;\r\nFN:Rita Real\r\nORG:Burst GmbH\r\n"
                       "TEL;TYPE=WORK:030 9876543\r\nUID:rita-real\r\nEND:VCARD\r\n");
        return folder.path();
    }();
    return path;
}

bool monitored(Simulator& pbx, Orvane& orvane)
{
    return pbx.command(QStringLiteral("wait-monitor 201"), &orvane.child());
}

// Rings with the planted number and answers when the display named the
// caller (ms after the command), or -1.
qint64 plantedCallerNamedAfter(Simulator& pbx, Orvane& orvane)
{
    const qint64 sent = g_clock.elapsed();
    if (!pbx.command(QStringLiteral("incoming ") + kPlantedCaller + QStringLiteral(" 201"), &orvane.child()))
        return -1;
    if (!waitUntil({ &orvane.child(), &pbx.child() }, [&] { return orvane.namedCallerTime(sent) >= 0; }, 60000))
        return -1;
    return orvane.namedCallerTime(sent) - sent;
}

// orvane's resident memory with an empty folder, after its first call.
qint64 residentWithEmptyBook()
{
    static const qint64 bytes = [] {
        QTemporaryDir empty;
        Simulator pbx;
        Orvane orvane(pbx.port, { empty.path() });
        if (!monitored(pbx, orvane))
            return qint64(0);
        pbx.command(QStringLiteral("incoming ") + kPlantedCaller + QStringLiteral(" 201"), &orvane.child());
        waitUntil({ &orvane.child(), &pbx.child() }, [] { return false; }, 1000);
        return orvane.residentBytes();
    }();
    return bytes;
}

void BM_FirstCall(benchmark::State& state)
{
    const qint64 delay = state.range(0);
    const qint64 emptyResident = residentWithEmptyBook();
    for (auto _ : state) {
        Simulator pbx;
        Orvane orvane(pbx.port, { g_vdir, extraFolder() }, state.range(1) != 0);
        if (!monitored(pbx, orvane)) {
            state.SkipWithError("the line was not monitored");
            return;
        }
        state.counters["monitored_ms"] = double(g_clock.elapsed() - orvane.startedAt);
        waitUntil({ &orvane.child(), &pbx.child() }, [] { return false; },
            int(std::max<qint64>(0, orvane.startedAt + delay - g_clock.elapsed())));
        const qint64 named = plantedCallerNamedAfter(pbx, orvane);
        if (named < 0) {
            orvane.printLastLines(20);
            state.SkipWithError("the caller was not named");
            return;
        }
        state.SetIterationTime(double(named) / 1000);
        state.counters["called_at_ms"] = double(g_clock.elapsed() - named - orvane.startedAt);
        state.counters["named_after_ms"] = double(named);
        // Whatever the first look-up set in motion has settled.
        waitUntil({ &orvane.child(), &pbx.child() }, [] { return false; }, 1000);
        state.counters["resident_MB"] = double(orvane.residentBytes()) / (1024 * 1024);
        state.counters["book_share_MB"] = double(orvane.residentBytes() - emptyResident) / (1024 * 1024);
    }
}
BENCHMARK(BM_FirstCall)
    ->Args({ 0, 1 })
    ->Args({ 3000, 1 })
    ->Args({ 0, 0 })
    ->Args({ 3000, 0 })
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// N Delivered events of the telephone system's own numbering (calls 50001,
// 50002, ...) for the user's extension, each from another caller, as one
// write.
QString burstCommand(int calls)
{
    QString text = QStringLiteral("bytes ");
    for (int i = 0; i < calls; ++i)
        text += QStringLiteral("Delivered 201 %1 201 0015552%2 201 newCall\\n")
                    .arg(50001 + i)
                    .arg(100000 + i);
    return text;
}

// Waits until orvane used no CPU time for `quietMs`; its CPU time then.
qint64 cpuWhenIdle(Orvane& orvane, Simulator& pbx, int quietMs, int timeoutMs)
{
    qint64 last = orvane.cpuMs();
    qint64 lastChange = g_clock.elapsed();
    waitUntil({ &orvane.child(), &pbx.child() },
        [&] {
            const qint64 now = orvane.cpuMs();
            if (now != last) {
                last = now;
                lastChange = g_clock.elapsed();
            }
            return g_clock.elapsed() - lastChange >= quietMs;
        },
        timeoutMs);
    return last;
}

void BM_CallBurst(benchmark::State& state)
{
    const int calls = int(state.range(0));
    const QString burst = burstCommand(calls);
    for (auto _ : state) {
        Simulator pbx;
        Orvane orvane(pbx.port, { g_vdir, extraFolder() });
        if (!monitored(pbx, orvane) || plantedCallerNamedAfter(pbx, orvane) < 0
            || !pbx.command(QStringLiteral("hangup"), &orvane.child())) {
            state.SkipWithError("orvane did not take the first call");
            return;
        }
        const qint64 cpuBefore = cpuWhenIdle(orvane, pbx, 500, 30000);
        const qint64 logBefore = orvane.logBytes();

        const qint64 burstSent = g_clock.elapsed();
        const bool written = pbx.command(burst, &orvane.child());
        const qint64 callSent = g_clock.elapsed();
        written && pbx.command(QStringLiteral("incoming ") + kBurstCaller + QStringLiteral(" 201"), &orvane.child());
        const bool named = waitUntil({ &orvane.child(), &pbx.child() },
            [&] { return orvane.namedCallerTime(callSent, QStringLiteral("Rita Real")) >= 0; }, 300000);
        if (!written || !named) {
            state.SkipWithError("the caller after the burst was not named");
            return;
        }
        const qint64 namedAt = orvane.namedCallerTime(callSent, QStringLiteral("Rita Real"));
        const qint64 cpuNamed = orvane.cpuMs();
        const qint64 handledAt = orvane.callerTime(burstSent, QStringLiteral("030 9876543"));
        const qint64 cpuIdle = cpuWhenIdle(orvane, pbx, 500, 300000);
        state.SetIterationTime(double(namedAt - burstSent) / 1000);
        state.counters["burst_handled_ms"] = double(handledAt - burstSent);
        state.counters["next_call_named_ms"] = double(namedAt - callSent);
        state.counters["named_after_handled_ms"] = double(namedAt - handledAt);
        state.counters["cpu_until_named_ms"] = double(cpuNamed - cpuBefore);
        state.counters["cpu_all_ms"] = double(cpuIdle - cpuBefore);
        state.counters["caller_lines"] = orvane.callerLines(burstSent);
        state.counters["log_growth_kB"] = double(orvane.logBytes() - logBefore) / 1024;
    }
}
BENCHMARK(BM_CallBurst)->Arg(1000)->Arg(3000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_clock.start();
    std::vector<char*> rest;
    int status = 0;
    const std::optional<QString> folder = BenchContacts::folderFromArguments(argc, argv, 50000, " [--display]",
        "Starts orvane --headless (with --display: with its windows on $DISPLAY) on a line of orvane-pbx-sim "
        "with the vCard folder and times the first call after the start and a call after a burst of calls.",
        &rest, &status, [](const char* word) { return std::strcmp(word, "--display") == 0 && (g_display = true); });
    if (!folder)
        return status;
    g_vdir = *folder;
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
