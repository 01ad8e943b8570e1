// The address book over a large vdir (one vCard file per person, as
// vdirsyncer and khard keep them): loading, a caller look-up, a two-word
// typed search, one changed file, and the memory the cards take; and, on the
// same folder, the same look-ups with khard for comparison.
//
//   bench_address_book [--vdir DIR] [--no-khard] [benchmark flags]
//
// Without --vdir the folder is made once with the project's generator
// (bench/data/gen_contacts.py --count 50000 --seed 4711) under $TMPDIR.
// BM_OneFileChanged changes one card of the folder and puts it back at the
// end.

#include "BenchContacts.h"
#include "contacts/AddressBook.h"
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
#include <optional>

namespace {

using BenchSupport::germanLine;
using BenchSupport::residentBytes;

QString g_vdir;
bool g_runKhard = true;
double g_khardPhoneSeconds = 0;
double g_khardListSeconds = 0;
double g_ownLookupSeconds = 0;
double g_ownSearchSeconds = 0;
qint64 g_processResidentAfterLoad = 0;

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
        g_processResidentAfterLoad = residentBytes();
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
    // The book's share, the process right after loading it (as an
    // application that loads it once at start), and now, after the loads of
    // BM_Load.
    state.counters["resident_MB"] = double(loaded.residentDelta) / (1024 * 1024);
    state.counters["process_resident_MB"] = double(g_processResidentAfterLoad) / (1024 * 1024);
    state.counters["process_resident_now_MB"] = double(residentBytes()) / (1024 * 1024);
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

// One card of the folder gets a new number the way a sync program writes it:
// the new text goes to a hidden file that is renamed over the card. Timed
// from the rename until a number look-up finds the new number.
void BM_OneFileChanged(benchmark::State& state)
{
    LoadedBook& loaded = loadedBook();
    const QStringList names = QDir(g_vdir).entryList({ QStringLiteral("*.vcf") }, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        state.SkipWithError("no vCard file in the folder");
        return;
    }
    const QString path = g_vdir + QLatin1Char('/') + names.first();
    const QString temporary = g_vdir + QStringLiteral("/.bench-change.tmp");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the card");
        return;
    }
    const QByteArray original = file.readAll();
    file.close();
    const QByteArray hiddenName = QFile::encodeName(temporary);
    const QByteArray cardName = QFile::encodeName(path);
    const auto writeHidden = [&](const QByteArray& text) {
        QFile out(temporary);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    int version = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        const QString number = QStringLiteral("0305559%1").arg(++version, 3, 10, QLatin1Char('0'));
        QByteArray text = original;
        text.replace("END:VCARD", "TEL;TYPE=WORK:" + number.toLatin1() + "\r\nEND:VCARD");
        if (!writeHidden(text)) {
            state.SkipWithError("cannot write the new card");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        ::rename(hiddenName.constData(), cardName.constData());
        do
            found = loaded.source->contactsWithNumberSuffix(number.mid(1)).size();
        while (found == 0 && timer.elapsed() < 10000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    if (writeHidden(original))
        ::rename(hiddenName.constData(), cardName.constData());
    loaded.source->contactsWithNumberSuffix(QStringLiteral("1"));
    state.counters["found"] = double(found);
    if (found != 1)
        state.SkipWithError("the changed card was not found");
}
BENCHMARK(BM_OneFileChanged)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    int status = 0;
    const std::optional<QString> folder = BenchContacts::folderFromArguments(argc, argv, 50000, " [--no-khard]",
        "Times loading, a number look-up, a typed search and one changed file over the vCard folder, and "
        "khard on it.",
        &rest, &status, [](const char* word) {
            if (std::strcmp(word, "--no-khard") != 0)
                return false;
            g_runKhard = false;
            return true;
        });
    if (!folder)
        return status;
    g_vdir = *folder;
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
