// bench_ldap_search [benchmark options]
//
// Starts a slapd of its own loaded with 10,000 generated people, then measures a caller-number search through
// the directory source and the same filter through ldapsearch. Needs slapd,
// ldap-utils and python3; ORVANE_BENCH_DATA_DIR overrides the folder of the
// data generators (bench/data).

#include "BenchSupport.h"
#include "contacts/ContactDataSourceLDAP.h"
#include "contacts/ContactSearchControllerInterface.h"
#include "contacts/LDAPFilter.h"

#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The caller digits both benchmarks search for: the directory source gets them as they are, and
// ldapsearch gets a filter built from them with the same WildcardsMinusThree pattern version.
const QString kNumber = QStringLiteral("301234567");

// A slapd of the benchmark's own: the configuration of the test
// environment's script, with a database large enough for the data set.
struct Directory
{
    // Holds everything the server uses: the generated LDIF and vCard folder, slapd.conf,
    // reader.ldif, the db folder and the pid file. It is removed when the Directory is destroyed,
    // so stop() has to run first.
    QTemporaryDir state;
    // Filled only at the end of a successful start(); the benchmarks take the URI, port, base DN,
    // bind DN and password from here.
    QMap<QString, QString> env;
    // slapd's process id as read from its pid file; while it is empty, stop() does nothing.
    QString pid;

    // True only if the program started, finished within 600 s and exited normally with code 0. Its
    // error output goes straight to this process's stderr, and its standard output is never read.
    bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // True only if the file opened and every byte was written.
    bool writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(state.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Steps in order: generate the people, pick a port, write the configuration and the reader
    // entries, load both LDIF files with slapadd while no server runs, start slapd, then read its
    // pid. Any failed step returns false with env still empty.
    bool start(int count)
    {
        const QString generated = state.filePath(QStringLiteral("people.ldif"));
        if (!run(QStringLiteral("python3"),
                 {BenchSupport::dataFolder() + QStringLiteral("/gen_contacts.py"), QStringLiteral("--count"),
                  QString::number(count), QStringLiteral("--vdir"), state.filePath(QStringLiteral("vdir")),
                  QStringLiteral("--ldif"), generated}))
            return false;
        const QString port = QString::number(freePort());
        const QByteArray dir = state.path().toUtf8();
        // Anonymous clients may only authenticate and bound users may read everything, so the
        // benchmarks bind as the reader. sizelimit caps each search at 500 entries, and the phone
        // attributes get eq,sub indexes for the substring filters.
        const QByteArray config = "include /etc/ldap/schema/core.schema\n"
                                  "include /etc/ldap/schema/cosine.schema\n"
                                  "include /etc/ldap/schema/inetorgperson.schema\n"
                                  "include /etc/ldap/schema/nis.schema\n"
                                  "pidfile " + dir + "/slapd.pid\n"
                                  "modulepath /usr/lib/ldap\nmoduleload back_mdb\nsizelimit 500\n"
                                  "access to attrs=userPassword by anonymous auth by * none\n"
                                  "access to * by users read by * none\n"
                                  "database mdb\nmaxsize 1073741824\nsuffix \"dc=example,dc=org\"\n"
                                  "rootdn \"cn=admin,dc=example,dc=org\"\nrootpw adminpw\n"
                                  "directory " + dir + "/db\n"
                                  "index objectClass eq\nindex cn,sn,mail eq,sub\n"
                                  "index telephoneNumber,homePhone,mobile eq,sub\n";
        // The bind account the benchmarks use. It is loaded by a second slapadd, after the people.
        const QByteArray reader = "dn: ou=system,dc=example,dc=org\nobjectClass: organizationalUnit\nou: system\n\n"
                                  "dn: cn=reader,ou=system,dc=example,dc=org\nobjectClass: organizationalRole\n"
                                  "objectClass: simpleSecurityObject\ncn: reader\nuserPassword: readerpw\n";
        if (!QDir(state.path()).mkpath(QStringLiteral("db")) || !writeFile(QStringLiteral("slapd.conf"), config)
            || !writeFile(QStringLiteral("reader.ldif"), reader))
            return false;
        const QString conf = state.filePath(QStringLiteral("slapd.conf"));
        if (!run(QStringLiteral("slapadd"), {QStringLiteral("-q"), QStringLiteral("-f"), conf, QStringLiteral("-l"), generated})
            || !run(QStringLiteral("slapadd"), {QStringLiteral("-q"), QStringLiteral("-f"), conf, QStringLiteral("-l"),
                                                state.filePath(QStringLiteral("reader.ldif"))}))
            return false;
        const QString uri = QStringLiteral("ldap://127.0.0.1:") + port + QLatin1Char('/');
        // slapd detaches into the background, so run() returns once the starting process exits and
        // the server may not be listening yet.
        if (!run(QStringLiteral("/usr/sbin/slapd"), {QStringLiteral("-f"), conf, QStringLiteral("-h"), uri, QStringLiteral("-s"), QStringLiteral("0")}))
            return false;
        QFile pidFile(state.filePath(QStringLiteral("slapd.pid")));
        // The pid file marks a running server: wait up to 100 × 50 ms = 5 s for it.
        for (int i = 0; i < 100 && !pidFile.exists(); ++i)
            QThread::msleep(50);
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        pid = QString::fromLatin1(pidFile.readAll().trimmed());
        env = {{QStringLiteral("LDAP_URI"), uri},
               {QStringLiteral("LDAP_PORT"), port},
               {QStringLiteral("LDAP_BASE_DN"), QStringLiteral("dc=example,dc=org")},
               {QStringLiteral("LDAP_BIND_DN"), QStringLiteral("cn=reader,ou=system,dc=example,dc=org")},
               {QStringLiteral("LDAP_BIND_PW"), QStringLiteral("readerpw")}};
        return true;
    }

    // Port 0 lets the system choose a free port. The server closes on return, which leaves the
    // port for slapd.
    static quint16 freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    void stop()
    {
        // kill with no signal option sends SIGTERM. It only asks slapd to stop.
        if (pid.isEmpty() || !run(QStringLiteral("kill"), {pid}))
            return;
        // The database folder can only go once slapd has let go of it.
        for (int i = 0; i < 200 && QFile::exists(QStringLiteral("/proc/") + pid + QStringLiteral("/status")); ++i) {
            QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
            // A zombie has exited and let go of its files, even though nobody has reaped it yet.
            if (status.open(QIODevice::ReadOnly) && status.readAll().contains("State:\tZ"))
                break;
            QThread::msleep(25);
        }
    }
};

// Set by main() before any benchmark runs, and dereferenced by both benchmarks without a check.
Directory* g_directory = nullptr;

// The controller handed to the directory source. It offers no cached results, so every search
// reaches slapd. It ignores typed-search results, counts phone-number answers and keeps the size
// of the latest one.
class CountingController : public ContactSearchControllerInterface
{
public:
    std::optional<ContactList> cachedContactsForSearchStrings(const QStringList&, const QString&,
                                                              ContactDataSource*) override
    {
        return std::nullopt;
    }
    void addResultsFromUserInputSearch(const ContactSearchResult&, bool) override {}
    void addResultsFromPhoneNumberSearch(const ContactSearchResult& result, qint64, bool) override
    {
        ++answers;
        found = result.foundContacts.size();
    }
    int answers = 0;
    qsizetype found = 0;
};

void BM_DirectorySourceNumberSearch(benchmark::State& state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    // Points the source at the private slapd. The password does not go into the defaults; the
    // callback below returns it.
    defaults.setPersistentDomain({
        {QStringLiteral("LDAPServer"), QStringLiteral("127.0.0.1:") + g_directory->env.value(QStringLiteral("LDAP_PORT"))},
        {QStringLiteral("LDAPUserDN"), g_directory->env.value(QStringLiteral("LDAP_BIND_DN"))},
        {QStringLiteral("LDAPSearchBase"), g_directory->env.value(QStringLiteral("LDAP_BASE_DN"))},
        {QStringLiteral("LDAPPhoneNumberSearchVersion"), QStringLiteral("WildcardsMinusThree")},
    });
    const QString password = g_directory->env.value(QStringLiteral("LDAP_BIND_PW"));
    CountingController controller;
    KVRecordingAlertPresenter alerts;
    QObject connection;
    auto source = ContactDataSourceLDAP::createConnecting(&controller, [password] { return password; }, &alerts, &defaults);
    // Each iteration triggers one search and blocks in the event loop until the answer count
    // grows. The measured time therefore covers the whole round trip to slapd and back to the
    // controller.
    for (auto _ : state) {
        const int before = controller.answers;
        source->triggerSearchForContactsWithPhoneNumber(kNumber, 1, &connection);
        while (controller.answers == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    state.counters["found"] = double(controller.found);
}

void BM_LdapsearchProcess(benchmark::State& state)
{
    const QStringList attributes = {QStringLiteral("homephone"), QStringLiteral("homePhone"),
                                    QStringLiteral("telephonenumber"), QStringLiteral("telephoneNumber"),
                                    QStringLiteral("mobiletelephonenumber"), QStringLiteral("mobile")};
    // Built with the same pattern version as the source's defaults, so ldapsearch sends the filter
    // the source would send.
    const QString filter
        = LDAPFilter::phoneNumberFilter(attributes, *LDAPFilter::phoneNumberPattern(QStringLiteral("WildcardsMinusThree"), kNumber));
    const QStringList arguments = {QStringLiteral("-x"), QStringLiteral("-LLL"), QStringLiteral("-H"),
                                   g_directory->env.value(QStringLiteral("LDAP_URI")), QStringLiteral("-D"),
                                   g_directory->env.value(QStringLiteral("LDAP_BIND_DN")), QStringLiteral("-w"),
                                   g_directory->env.value(QStringLiteral("LDAP_BIND_PW")), QStringLiteral("-b"),
                                   g_directory->env.value(QStringLiteral("LDAP_BASE_DN")), filter,
                                   QStringLiteral("cn"), QStringLiteral("o"), QStringLiteral("mail"),
                                   QStringLiteral("telephoneNumber"), QStringLiteral("homePhone"), QStringLiteral("mobile")};
    qsizetype found = 0;
    // A new ldapsearch process per iteration: the time includes starting it, binding and
    // searching.
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("ldapsearch"), arguments);
        process.waitForFinished(30000);
        // With -LLL every entry starts with "dn: ", and only the first one is not preceded by a
        // newline. For example, three entries give two "\ndn: " matches, plus 1 makes 3.
        found = process.readAllStandardOutput().count("\ndn: ") + 1;
    }
    state.counters["found"] = double(found);
}

// Each benchmark keeps iterating for at least 3 s.
BENCHMARK(BM_DirectorySourceNumberSearch)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LdapsearchProcess)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Runs before the directory starts, so a bad flag or --help leaves without generating data. It
    // also strips the benchmark flags from argv.
    benchmark::Initialize(&argc, argv);
    Directory directory;
    if (!directory.start(10000)) {
        std::fprintf(stderr, "bench_ldap_search: cannot start the directory\n");
        return 1;
    }
    g_directory = &directory;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must come before directory goes out of scope and its temporary folder with the database is
    // removed.
    directory.stop();
    return 0;
}
