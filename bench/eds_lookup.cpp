// A caller's number and a typed search in the desktop's address books
// (Evolution Data Server) with 10,000 people, next to the vCard source on the
// same people: the generator's folder is loaded into a book of a private
// evolution-source-registry and evolution-addressbook-factory
// (tests/services/eds.sh) and read as a vCard folder.
//
//   bench_eds_lookup [--vdir DIR] [benchmark flags]
//
// Without --vdir the folder is made once with the project's generator
// (bench/data/gen_contacts.py --count 10000 --seed 4711) under $TMPDIR.

#include "contacts/AddressBook.h"
#include "BenchContacts.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/ContactDataSourceEDS.h"
#include "contacts/EDSAddressBooks.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const QString kSignalledNumber = QStringLiteral("+49301234567");
const QStringList kTypedWords { QStringLiteral("andrea"), QStringLiteral("voigt") };
// The generator plants this number in three people, in three notations.
constexpr qsizetype kPlanted = 3;

QString g_vdir;
double g_edsOpenSeconds = 0;
double g_edsLookupSeconds = 0;
double g_vcardLookupSeconds = 0;
double g_edsSearchSeconds = 0;
double g_vcardSearchSeconds = 0;


// tests/services/eds.sh in a state folder of its own.
class PrivateEDS
{
public:
    bool start()
    {
        const QString out = run({ QStringLiteral("start") });
        static const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='(.*)'$"),
            QRegularExpression::MultilineOption);
        for (auto it = exportLine.globalMatch(out); it.hasNext();) {
            const auto match = it.next();
            m_values.insert(match.captured(1), match.captured(2));
        }
        return m_values.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    QString value(const QString& name) const { return m_values.value(name); }
    QString run(const QStringList& arguments)
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESTENV_DIR"), m_state.path());
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("bash"),
            QStringList { QStringLiteral(ORVANE_SOURCE_DIR "/tests/services/eds.sh") } + arguments);
        script.waitForFinished(600000);
        const QString error = QString::fromLocal8Bit(script.readAllStandardError()).trimmed();
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(error));
        return QString::fromLocal8Bit(script.readAllStandardOutput());
    }

private:
    // Short: the bus socket lives below it.
    QTemporaryDir m_state { QStringLiteral("/tmp/orvane-bench-eds-XXXXXX") };
    QMap<QString, QString> m_values;
};

struct Sources
{
    PrivateEDS eds;
    std::shared_ptr<ContactDataSourceEDS> desktop;
    std::unique_ptr<AddressBook> folder;
    std::shared_ptr<ContactDataSourceAB> vcards;
    std::unique_ptr<KVTelephonyConnection> line;
    // The books without a contact source, for the service's own queries.
    std::unique_ptr<EDSAddressBooks> plainBooks;
    bool ready = false;
};

// Every card of the folder in one file, as the service's client adds them.
QString concatenatedCards(const QString& folder, QTemporaryDir& into)
{
    const QString path = into.filePath(QStringLiteral("all.vcf"));
    QFile all(path);
    if (!all.open(QIODevice::WriteOnly))
        return QString();
    for (const QString& name : QDir(folder).entryList({ QStringLiteral("*.vcf") }, QDir::Files, QDir::Name)) {
        QFile card(folder + QLatin1Char('/') + name);
        if (card.open(QIODevice::ReadOnly))
            all.write(card.readAll().replace("\r\n", "\n"));
    }
    return path;
}

// Made once; main() stops the service at the end.
Sources& sources()
{
    static Sources* loaded = [] {
        auto* made = new Sources;
        Sources& s = *made;
        if (!s.eds.start())
            return made;
        const QString book = s.eds.run({ QStringLiteral("book"), QStringLiteral("Bench") }).trimmed();
        QTemporaryDir scratch;
        const QString cards = concatenatedCards(g_vdir, scratch);
        const int added = int(s.eds.run({ QStringLiteral("add"), book, cards }).count(QLatin1Char('\n')));
        std::fprintf(stderr, "added %d contacts to the book %s\n", added, qPrintable(book));
        // GDBus keeps the first session bus of the process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s.eds.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toUtf8());
        QElapsedTimer timer;
        timer.start();
        s.desktop = ContactDataSourceEDS::createConnecting(nullptr);
        while (!s.desktop->isReady() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        g_edsOpenSeconds = double(timer.nsecsElapsed()) / 1e9;
        s.folder = std::make_unique<AddressBook>(QStringList { g_vdir });
        s.vcards = ContactDataSource::create<ContactDataSourceAB>(s.folder.get());
        s.folder->isAvailable();
        s.line = std::make_unique<KVTelephonyConnection>(BenchSupport::germanLine(), nullptr);
        s.ready = s.desktop->isReady() && added > 0;
        return made;
    }();
    return *loaded;
}

// Runs the search until the benchmark has its time; answers the wall time of
// one search in *seconds and the number found as a counter.
template<typename Search>
qsizetype timedSearches(benchmark::State& state, Search search, double* seconds)
{
    if (!sources().ready) {
        state.SkipWithError("the address-book service did not start");
        return 0;
    }
    qsizetype found = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        found = search();
        benchmark::DoNotOptimize(found);
    }
    *seconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.counters["found"] = double(found);
    return found;
}

// What a Delivered event costs on the search thread: the prefix-free form on
// the line, the query, the found people made into contacts.
template<typename Source>
void numberLookup(benchmark::State& state, Source& source, double* seconds)
{
    const auto search = [&source] {
        const QString digits = sources().line->noPrefixesNumberForNumber(kSignalledNumber);
        return source.contactsWithNumberSuffix(digits).size();
    };
    if (timedSearches(state, search, seconds) != kPlanted)
        state.SkipWithError("not all three people with the planted number were found");
}

template<typename Source>
void typedSearch(benchmark::State& state, Source& source, double* seconds)
{
    const auto search = [&source] { return source.contactsForPersonsMatchingStrings(kTypedWords).size(); };
    if (timedSearches(state, search, seconds) == 0)
        state.SkipWithError("the typed search found nothing");
}

void BM_EDSOpenBooks(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(g_edsOpenSeconds);
    state.counters["books"] = sources().desktop ? double(sources().desktop->addressBookNames().size()) : 0;
}
BENCHMARK(BM_EDSOpenBooks)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EDSNumberLookup(benchmark::State& state)
{
    numberLookup(state, *sources().desktop, &g_edsLookupSeconds);
}
// The work happens in the service's process: timed by the clock, not by this process's CPU time.
BENCHMARK(BM_EDSNumberLookup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_VCardNumberLookup(benchmark::State& state)
{
    numberLookup(state, *sources().vcards, &g_vcardLookupSeconds);
}
BENCHMARK(BM_VCardNumberLookup)->Unit(benchmark::kMicrosecond);

void BM_EDSTypedSearch(benchmark::State& state)
{
    typedSearch(state, *sources().desktop, &g_edsSearchSeconds);
}
BENCHMARK(BM_EDSTypedSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_VCardTypedSearch(benchmark::State& state)
{
    typedSearch(state, *sources().vcards, &g_vcardSearchSeconds);
}
BENCHMARK(BM_VCardTypedSearch)->Unit(benchmark::kMicrosecond);

// The service's own phone-number comparisons on the same book, for
// comparison: no book the service makes indexes numbers for them, so it reads
// and parses every contact.
void phoneNumberQuery(benchmark::State& state, const char* query)
{
    if (!sources().ready) {
        state.SkipWithError("the address-book service did not start");
        return;
    }
    std::unique_ptr<EDSAddressBooks>& books = sources().plainBooks;
    if (!books) {
        books = std::make_unique<EDSAddressBooks>(EDSAddressBooks::Callbacks { [] { }, [](const QString&) { }, [] { } });
        books->start();
        while (books->openBookNames().size() < sources().desktop->addressBookNames().size())
            QThread::msleep(10);
    }
    qsizetype found = 0;
    for (auto _ : state) {
        found = books->contactsMatching(QByteArray(query)).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}

void BM_EDSShortPhoneNumberQuery(benchmark::State& state)
{
    phoneNumberQuery(state, "(eqphone_short \"phone\" \"301234567\")");
}
BENCHMARK(BM_EDSShortPhoneNumberQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_EDSNationalPhoneNumberQuery(benchmark::State& state)
{
    phoneNumberQuery(state, "(eqphone_national \"phone\" \"+49301234567\")");
}
BENCHMARK(BM_EDSNationalPhoneNumberQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    int status = 0;
    const std::optional<QString> folder = BenchContacts::folderFromArguments(argc, argv, 10000, "",
        "Times a number look-up and a typed search in Evolution Data Server with the folder's people, and the "
        "vCard source on the same folder.",
        &rest, &status);
    if (!folder)
        return status;
    g_vdir = *folder;
    sources();
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_edsLookupSeconds > 0 && g_vcardLookupSeconds > 0)
        std::printf("number look-up, EDS / vCard: %.0fx (%.1f ms / %.1f us)\n",
            g_edsLookupSeconds / g_vcardLookupSeconds, g_edsLookupSeconds * 1e3, g_vcardLookupSeconds * 1e6);
    if (g_edsSearchSeconds > 0 && g_vcardSearchSeconds > 0)
        std::printf("typed search, EDS / vCard:   %.0fx (%.1f ms / %.1f us)\n",
            g_edsSearchSeconds / g_vcardSearchSeconds, g_edsSearchSeconds * 1e3, g_vcardSearchSeconds * 1e6);
    std::fflush(stdout);
    // The sources (deleted through the event loop) and the service go before
    // the application object.
    sources().desktop.reset();
    sources().vcards.reset();
    sources().plainBooks.reset();
    QCoreApplication::processEvents();
    sources().eds.run({ QStringLiteral("stop") });
    return 0;
}
