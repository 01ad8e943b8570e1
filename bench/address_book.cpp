// The address book over a large vdir (one vCard file per person, as
// vdirsyncer and khard keep them): loading, a caller look-up, a two-word
// typed search and the memory the cards take; and, on the same folder, the
// same look-ups with khard for comparison.
//
//   bench_address_book [--vdir DIR] [--no-khard] [benchmark flags]
//
// Without --vdir the folder is made once with the project's generator
// (gen_contacts.py --count 50000 --seed 4711) under $TMPDIR.

#include "contacts/AddressBook.h"
#include "BenchSupport.h"
#include "contacts/ContactDataSourceAB.h"
#include "dial/ContactSearchController.h"

#include "KVFoundation/NotificationCenter.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using BenchSupport::germanLine;
using BenchSupport::residentBytes;

QString g_vdir;
bool g_runKhard = true;
double g_khardPhoneSeconds = 0;
double g_khardListSeconds = 0;
double g_ownLookupSeconds = 0;
double g_ownSearchSeconds = 0;

const QString kSignalledNumber = QStringLiteral("+49301234567");
const QStringList kTypedWords { QStringLiteral("andrea"), QStringLiteral("voigt") };

// The book and source shared by the look-up benchmarks, loaded once. Beside
// the generated folder, one more folder holds a single card with the number
// in the bracketed long-distance notation "(030) 123 45 67".
struct LoadedBook
{
    QTemporaryDir extraFolder;
    std::unique_ptr<AddressBook> book;
    std::shared_ptr<ContactDataSourceAB> source;
    std::unique_ptr<KVTelephonyConnection> line;
    qint64 residentDelta = 0;
};

LoadedBook& loadedBook()
{
    static LoadedBook loaded = [] {
        LoadedBook l;
        const qint64 before = residentBytes();
        QFile extra(l.extraFolder.path() + QStringLiteral("/bracketed.vcf"));
        if (extra.open(QIODevice::WriteOnly))
            extra.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brackets;Bea;;;\r\nFN:Bea Brackets\r\n"
                        "TEL;TYPE=WORK:(030) 123 45 67\r\nUID:bracketed\r\nEND:VCARD\r\n");
        extra.close();
        l.book = std::make_unique<AddressBook>(QStringList { g_vdir, l.extraFolder.path() });
        l.source = ContactDataSource::create<ContactDataSourceAB>(l.book.get());
        l.book->isAvailable();
        l.residentDelta = residentBytes() - before;
        l.line = std::make_unique<KVTelephonyConnection>(germanLine(), nullptr);
        return l;
    }();
    return loaded;
}

void BM_Load(benchmark::State& state)
{
    int cards = 0;
    for (auto _ : state) {
        AddressBook book({ g_vdir });
        cards = int(book.people().size());
        benchmark::DoNotOptimize(cards);
    }
    state.counters["cards"] = cards;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_ResidentMemory(benchmark::State& state)
{
    LoadedBook& loaded = loadedBook();
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.residentDelta);
    state.counters["resident_MB"] = double(loaded.residentDelta) / (1024 * 1024);
    state.counters["process_resident_MB"] = double(residentBytes()) / (1024 * 1024);
}
BENCHMARK(BM_ResidentMemory)->Iterations(1);

// What a Delivered event costs: the prefix-free form on the line, the index
// look-up, the found cards made into contacts.
void BM_NumberLookup(benchmark::State& state)
{
    LoadedBook& loaded = loadedBook();
    qsizetype found = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const QString digits = loaded.line->noPrefixesNumberForNumber(kSignalledNumber);
        found = loaded.source->contactsWithNumberSuffix(digits).size();
        benchmark::DoNotOptimize(found);
    }
    g_ownLookupSeconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.counters["found"] = double(found);
    if (found != 4)
        state.SkipWithError("not all four cards with the planted number were found");
}
BENCHMARK(BM_NumberLookup)->Unit(benchmark::kMicrosecond);

// A Delivered event's number through the search controller: the number search
// on the address book's search thread until the notification with the found
// contacts has been posted on the main thread (a new controller each time, so
// that the cache does not answer).
void BM_ControllerNumberSearch(benchmark::State& state)
{
    LoadedBook& loaded = loadedBook();
    QObject observer;
    qsizetype found = -1;
    NotificationCenter::defaultCenter().addObserver(&observer,
        ContactSearchController::kPhoneNumberSearchResultsAvailableNotification, nullptr,
        [&found](const KVNotification& n) {
            found = n.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>().size();
        });
    for (auto _ : state) {
        ContactSearchController controller;
        controller.setTheAddressBookContactDataSource(loaded.source);
        controller.setupDataSources();
        found = -1;
        controller.searchForContactsWithPhoneNumber(kSignalledNumber, 1, loaded.line.get());
        while (found <= 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    NotificationCenter::defaultCenter().removeObserver(&observer);
    state.counters["found"] = double(found);
}
BENCHMARK(BM_ControllerNumberSearch)->Unit(benchmark::kMicrosecond);

void BM_TypedSearch(benchmark::State& state)
{
    LoadedBook& loaded = loadedBook();
    qsizetype found = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        found = loaded.source->contactsForPersonsMatchingStrings(kTypedWords).size();
        benchmark::DoNotOptimize(found);
    }
    g_ownSearchSeconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.counters["found"] = double(found);
    if (found == 0)
        state.SkipWithError("the typed search found nothing");
}
BENCHMARK(BM_TypedSearch)->Unit(benchmark::kMicrosecond);

// --- khard on the same folder ---------------------------------------------------

QString khardConfig()
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/khard.conf");
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write("[addressbooks]\n[[bench]]\npath = " + QFile::encodeName(g_vdir)
            + "\n\n[general]\ndefault_action = list\n");
    }
    return path;
}

// Runs khard with the arguments; answers the lines it printed (-1: failed).
int runKhard(const QStringList& arguments, double* seconds)
{
    QProcess khard;
    QElapsedTimer timer;
    timer.start();
    khard.start(QStringLiteral("khard"), QStringList { QStringLiteral("-c"), khardConfig() } + arguments);
    if (!khard.waitForFinished(600000) || khard.exitStatus() != QProcess::NormalExit) {
        khard.kill();
        return -1;
    }
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    return int(khard.readAllStandardOutput().count('\n'));
}

void BM_KhardPhone(benchmark::State& state)
{
    int lines = 0;
    for (auto _ : state) {
        // khard compares numbers as written: the subscriber digits (the generator's
        // suggested query) find the planted cards that khard can find.
        lines = runKhard({ QStringLiteral("phone"), QStringLiteral("--parsable"), QStringLiteral("1234567") },
            &g_khardPhoneSeconds);
        state.SetIterationTime(g_khardPhoneSeconds);
    }
    if (lines < 0)
        state.SkipWithError("khard failed");
    state.counters["found_lines"] = lines;
}

void BM_KhardList(benchmark::State& state)
{
    int lines = 0;
    for (auto _ : state) {
        lines = runKhard(
            { QStringLiteral("list"), QStringLiteral("--parsable"), kTypedWords.join(QLatin1Char(' ')) },
            &g_khardListSeconds);
        state.SetIterationTime(g_khardListSeconds);
    }
    if (lines < 0)
        state.SkipWithError("khard failed");
    state.counters["found_lines"] = lines;
}

QString ensureVdir()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/orvane-bench/contacts-50000");
    if (QDir(dir).exists() && !QDir(dir).isEmpty())
        return dir;
    QDir().mkpath(dir);
    const QString generator = QStringLiteral(ORVANE_BENCH_DATA_DIR "/gen_contacts.py");
    std::fprintf(stderr, "generating %s with %s\n", qPrintable(dir), qPrintable(generator));
    const int status = QProcess::execute(QStringLiteral("python3"),
        { generator, QStringLiteral("--count"), QStringLiteral("50000"), QStringLiteral("--seed"),
            QStringLiteral("4711"), QStringLiteral("--vdir"), dir });
    return status == 0 ? dir : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s [--vdir DIR] [--no-khard] [benchmark flags]\n"
                        "Times loading, a number look-up and a typed search over the vCard folder, and khard "
                        "on it.\n",
                argv[0]);
            benchmark::Initialize(&argc, argv);
            return 0;
        }
        if (std::strcmp(argv[i], "--vdir") == 0 && i + 1 < argc)
            g_vdir = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--no-khard") == 0)
            g_runKhard = false;
        else
            rest.push_back(argv[i]);
    }
    if (g_vdir.isEmpty())
        g_vdir = ensureVdir();
    if (g_vdir.isEmpty()) {
        std::fprintf(stderr, "no contacts folder\n");
        return 1;
    }
    if (g_runKhard) {
        benchmark::RegisterBenchmark("BM_KhardPhone", BM_KhardPhone)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_KhardList", BM_KhardList)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    // Loaded before anything else, so that its resident memory is measured
    // on a fresh heap.
    loadedBook();
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_runKhard && g_ownLookupSeconds > 0 && g_ownSearchSeconds > 0) {
        std::printf("khard phone / number look-up: %.0fx (%.2f s / %.1f us)\n",
            g_khardPhoneSeconds / g_ownLookupSeconds, g_khardPhoneSeconds, g_ownLookupSeconds * 1e6);
        std::printf("khard list / typed search:    %.0fx (%.2f s / %.1f us)\n",
            g_khardListSeconds / g_ownSearchSeconds, g_khardListSeconds, g_ownSearchSeconds * 1e6);
    }
    return 0;
}
