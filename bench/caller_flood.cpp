// What a flood of callers costs the caller look-up, and what one card with a
// huge number of numbers costs it:
//
// - BM_DistinctCallerFlood/N: N calls, each from a number never seen before,
//   go through the contact search controller (address-book source over a
//   small folder, the search cache) until each result notification; then one
//   real caller is looked up. Counters: the CPU per flood call, the time of
//   the real caller's look-up after the flood, the resident memory the flood
//   left behind.
// - BM_LongNumberFlood: the same with numbers of 60,000 digits.
// - BM_CacheFlood/N: the search cache alone, N distinct numbers looked up
//   and added.
// - BM_CardWithManyNumbers: one card with 100,000 numbers; a look-up of its
//   last number through the address-book source.
//
//   bench_caller_flood [benchmark flags]

#include "contacts/AddressBook.h"
#include "BenchSupport.h"
#include "contacts/ContactCache2.h"
#include "contacts/ContactDataSourceAB.h"
#include "dial/ContactSearchController.h"

#include "KVFoundation/NotificationCenter.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using BenchSupport::germanLine;
using BenchSupport::residentBytes;

const QString kKnownCaller = QStringLiteral("+49301234567");

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray card(const QByteArray& uid, const QByteArray& name, const QByteArray& number)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + name + ";;;;\r\nFN:" + name + "\r\nTEL;TYPE=WORK:" + number
        + "\r\nUID:" + uid + "\r\nEND:VCARD\r\n";
}

// A folder of 100 cards, one of them the known caller.
struct SmallBook
{
    QTemporaryDir folder;
    std::unique_ptr<AddressBook> book;
    std::shared_ptr<ContactDataSourceAB> source;
    std::unique_ptr<KVTelephonyConnection> line;

    SmallBook()
    {
        for (int i = 0; i < 99; ++i) {
            const QByteArray n = QByteArray::number(i);
            writeFile(folder.filePath(QStringLiteral("c%1.vcf").arg(i)),
                card("c" + n, "Person " + n, "+49 40 55500" + n));
        }
        writeFile(folder.filePath(QStringLiteral("known.vcf")), card("known", "Anna Known", "030 1234567"));
        book = std::make_unique<AddressBook>(QStringList { folder.path() });
        source = ContactDataSource::create<ContactDataSourceAB>(book.get());
        book->isAvailable();
        line = std::make_unique<KVTelephonyConnection>(germanLine(), nullptr);
    }
};

// Looks one number up through the controller and waits until every source
// has finished with it (a cached answer comes at once). Answers the most
// contacts one notification announced.
qsizetype lookUp(ContactSearchController& controller, KVTelephonyConnection* line, const QString& number,
                 qint64 callID)
{
    QObject observer;
    qsizetype found = 0;
    NotificationCenter::defaultCenter().addObserver(&observer,
        ContactSearchController::kPhoneNumberSearchResultsAvailableNotification, nullptr,
        [&found, callID](const KVNotification& n) {
            if (n.userInfo.value(QStringLiteral("callID")).toLongLong() == callID)
                found = std::max(found, n.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>().size());
        });
    controller.searchForContactsWithPhoneNumber(number, callID, line);
    const auto busy = [&controller] {
        for (const auto& source : controller.contactDataSources()) {
            if (source->activeSearchInProgress() || !source->searchQueue().isEmpty())
                return true;
        }
        return false;
    };
    while (busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    NotificationCenter::defaultCenter().removeObserver(&observer);
    return found;
}

QString distinctNumber(int i, int digits)
{
    QString number = QStringLiteral("+1") + QString::number(2000000000LL + i);
    while (number.size() - 1 < digits)
        number += QLatin1Char('7');
    return number;
}

void runFlood(benchmark::State& state, int calls, int digits)
{
    SmallBook small;
    double realCallerMs = 0;
    qsizetype realFound = 0;
    qint64 residentGrowth = 0;
    for (auto _ : state) {
        ContactSearchController controller;
        controller.setTheAddressBookContactDataSource(small.source);
        controller.setupDataSources();
        const qint64 before = residentBytes();
        for (int i = 0; i < calls; ++i)
            lookUp(controller, small.line.get(), distinctNumber(i, digits), i + 1);
        residentGrowth = residentBytes() - before;
        QElapsedTimer timer;
        timer.start();
        realFound = lookUp(controller, small.line.get(), kKnownCaller, calls + 1);
        realCallerMs = double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["calls"] = calls;
    state.counters["real_caller_ms"] = realCallerMs;
    state.counters["real_caller_found"] = double(realFound);
    state.counters["resident_growth_MB"] = double(residentGrowth) / (1024 * 1024);
    if (realFound != 1)
        state.SkipWithError("the known caller was not found after the flood");
}

void BM_DistinctCallerFlood(benchmark::State& state)
{
    runFlood(state, int(state.range(0)), 10);
}
BENCHMARK(BM_DistinctCallerFlood)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime();

void BM_LongNumberFlood(benchmark::State& state)
{
    runFlood(state, int(state.range(0)), 60000);
}
BENCHMARK(BM_LongNumberFlood)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime();

// The cache alone: the look-up that misses and the result that is added, for
// every new number.
void BM_CacheFlood(benchmark::State& state)
{
    SmallBook small;
    const int calls = int(state.range(0));
    for (auto _ : state) {
        ContactCache2 cache;
        for (int i = 0; i < calls; ++i) {
            const QString number = distinctNumber(i, 10);
            benchmark::DoNotOptimize(cache.cachedContactsForPhoneNumberSearchString(number, small.source.get()));
            cache.addResultsFromPhoneNumberContactSearchFor({}, number, small.source.get(), true);
        }
    }
    state.counters["calls"] = calls;
}
BENCHMARK(BM_CacheFlood)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One card holding 100,000 numbers (a hostile or broken export); its last
// number calls.
void BM_CardWithManyNumbers(benchmark::State& state)
{
    QTemporaryDir folder;
    QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Many;Numbers;;;\r\nFN:Numbers Many\r\nUID:many\r\n";
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        data += "TEL;TYPE=WORK:+49 89 " + QByteArray::number(10000000 + i) + "\r\n";
    data += "END:VCARD\r\n";
    writeFile(folder.filePath(QStringLiteral("many.vcf")), data);
    AddressBook book({ folder.path() });
    auto source = ContactDataSource::create<ContactDataSourceAB>(&book);
    book.isAvailable();
    KVTelephonyConnection line(germanLine(), nullptr);
    const QString lastNumber = QStringLiteral("+4989") + QString::number(10000000 + count - 1);
    const QString firstNumber = QStringLiteral("+4989") + QString::number(10000000);
    qsizetype foundLast = 0;
    qsizetype foundFirst = 0;
    for (auto _ : state) {
        foundFirst = source->contactsWithNumberSuffix(line.noPrefixesNumberForNumber(firstNumber)).size();
        foundLast = source->contactsWithNumberSuffix(line.noPrefixesNumberForNumber(lastNumber)).size();
    }
    state.counters["first_found"] = double(foundFirst);
    state.counters["last_found"] = double(foundLast);
}
BENCHMARK(BM_CardWithManyNumbers)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s [benchmark flags]\n"
                        "Times a flood of distinct callers through the caller look-up and a card with\n"
                        "100,000 numbers.\n",
                argv[0]);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
