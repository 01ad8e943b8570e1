// The time from a keystroke in the dial window's input field to the
// completion list painted with that text's results, over 50,000 vCard
// people (the shared generator, seed 4711), on Qt's offscreen platform.
// Every run types a word from an empty field with the search cache emptied,
// as a user starts a new search; each of the first six keystrokes is timed
// on its own: a name and a number. The first two letters of a word include
// the address book's deliberate 0.25 s wait before it searches so short a
// word (a faster typist's next letter replaces that search).

#include "dial/CalledContactsHistory.h"
#include "dial/CompletionWindow.h"
#include "dial/ContactSearchController.h"
#include "dial/DialWindowController.h"
#include "dial/KVTextField.h"

#include "contacts/AddressBook.h"
#include "contacts/ContactDataSourceAB.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include "../BenchContacts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <map>

namespace {

constexpr int kKeystrokes = 6;

QString g_vdir;
QString g_name;
const QString kNumber = QStringLiteral("030123");

struct Window
{
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    std::unique_ptr<AddressBook> book;
    std::shared_ptr<ContactDataSourceAB> source;
    ContactSearchController search;
    std::unique_ptr<CalledContactsHistory> history;
    std::unique_ptr<DialWindowController> controller;
    int searchesInFlight = 0;
    int resultsPosted = 0;
    bool paintedSinceResults = false;
};

std::unique_ptr<Window> g_window;

Window& window()
{
    if (!g_window) {
        g_window = std::make_unique<Window>();
        Window& w = *g_window;
        w.book = std::make_unique<AddressBook>(QStringList { g_vdir });
        w.source = ContactDataSource::create<ContactDataSourceAB>(w.book.get());
        w.book->isAvailable();
        w.search.setTheAddressBookContactDataSource(w.source);
        w.search.setupDataSources();
        w.history = std::make_unique<CalledContactsHistory>(
            CalledContactsStore(w.folder.filePath(QStringLiteral("CalledContacts30.data"))), w.defaults);
        DialWindowController::Parts parts;
        parts.defaults = &w.defaults;
        parts.searchController = &w.search;
        parts.history = w.history.get();
        parts.dial = [](const QString&, DialWindowController::Completion done) { done(false); };
        w.controller = std::make_unique<DialWindowController>(parts);
        w.controller->showDialWindow();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.addObserver(QLatin1String(ContactDataSource::kUserInputSearchStartedNotification), nullptr,
            [&w](const KVNotification&) { ++w.searchesInFlight; });
        // Posted on the search thread once the main thread took the result.
        center.addObserver(QLatin1String(ContactDataSource::kUserInputSearchEndedNotification), nullptr,
            [&w](const KVNotification&) {
                QMetaObject::invokeMethod(qApp, [&w] { --w.searchesInFlight; }, Qt::QueuedConnection);
            });
        center.addObserver(QString(ContactSearchController::kUserInputSearchResultsAvailableNotification), nullptr,
            [&w](const KVNotification&) {
                ++w.resultsPosted;
                w.paintedSinceResults = false;
            });
        QObject::connect(w.controller->completionTableView(), &ContactTableView::painted,
            [&w](int) { w.paintedSinceResults = true; });
    }
    return *g_window;
}

// Keystroke -> results of every source in -> the list painted with them.
double timeKeystroke(Window& w, QChar key)
{
    w.resultsPosted = 0;
    QElapsedTimer timer;
    timer.start();
    // A key event with its text, as the window system delivers a typed letter.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(key));
    QApplication::sendEvent(w.controller->dialWindow()->numberInputText(), &press);
    QApplication::sendEvent(w.controller->dialWindow()->numberInputText(), &release);
    // Words shorter than three letters are searched after the source's short
    // delay (0.25 s): their results count only once that search is in.
    while (w.searchesInFlight > 0 || w.resultsPosted == 0 || !w.paintedSinceResults
        || w.source->searchRequestDelayTimerIsActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(timer.nsecsElapsed()) / 1e9;
}

std::map<QString, std::array<std::vector<double>, kKeystrokes>> g_samples;

// With emptyCache every run searches the address book afresh; without, the
// search cache answers and only the dial window's own work is timed.
void typeWord(benchmark::State& state, const QString& word, bool emptyCache)
{
    Window& w = window();
    KVTextField* field = w.controller->dialWindow()->numberInputText();
    auto& samples = g_samples[word + (emptyCache ? QString() : QStringLiteral(" (cached)"))];
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < kKeystrokes && i < word.size(); ++i) {
            const double seconds = timeKeystroke(w, word.at(i));
            samples[size_t(i)].push_back(seconds);
            total += seconds;
        }
        state.SetIterationTime(total / kKeystrokes);
        state.PauseTiming();
        w.controller->closeCompletionWindow();
        field->clear();
        if (emptyCache)
            w.search.contactCache().removeEntriesOfDataSource(w.source.get());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::vector<double> all;
    for (int i = 0; i < kKeystrokes; ++i) {
        std::vector<double> s = samples[size_t(i)];
        if (s.empty())
            continue;
        std::sort(s.begin(), s.end());
        state.counters[QStringLiteral("k%1_p50_ms").arg(i + 1).toStdString()] = s[s.size() / 2] * 1e3;
        state.counters[QStringLiteral("k%1_p99_ms").arg(i + 1).toStdString()] = s[size_t(double(s.size() - 1) * 0.99)] * 1e3;
        all.insert(all.end(), s.begin(), s.end());
    }
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
        state.counters["p50_ms"] = all[all.size() / 2] * 1e3;
        state.counters["p99_ms"] = all[size_t(double(all.size() - 1) * 0.99)] * 1e3;
    }
    state.counters["rows"] = w.search.currentUserInputSearchResultsCount();
}

void BM_KeystrokeName(benchmark::State& state)
{
    typeWord(state, g_name, true);
}
BENCHMARK(BM_KeystrokeName)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_KeystrokeNumber(benchmark::State& state)
{
    typeWord(state, kNumber, true);
}
BENCHMARK(BM_KeystrokeNumber)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_KeystrokeNameCached(benchmark::State& state)
{
    typeWord(state, g_name, false);
}
BENCHMARK(BM_KeystrokeNameCached)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// A name of the generated people: the first six letters of the family name
// of the person with the planted number (the same for every run of the
// generator with seed 4711).
QString plantedName(Window& w)
{
    const ContactList found = w.source->contactsWithNumberSuffix(QStringLiteral("301234567"));
    for (const ContactPtr& contact : found) {
        const QString last = contact->name().section(u' ', -1);
        if (last.size() >= kKeystrokes)
            return last.left(kKeystrokes);
    }
    return QStringLiteral("Schmid");
}

void printSummary()
{
    std::printf("\nkeystroke -> completion list painted (ms), median / 99th percentile\n");
    for (const auto& [word, samples] : g_samples) {
        std::printf("%-17s", qPrintable(word));
        for (int i = 0; i < kKeystrokes; ++i) {
            std::vector<double> s = samples[size_t(i)];
            if (s.empty())
                continue;
            std::sort(s.begin(), s.end());
            std::printf("  %s: %.1f / %.1f", qPrintable(word.left(i + 1)), s[s.size() / 2] * 1e3,
                s[size_t(double(s.size() - 1) * 0.99)] * 1e3);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> rest;
    int status = 0;
    const std::optional<QString> folder = BenchContacts::folderFromArguments(argc, argv, 50000, "",
        "Times each of the first six keystrokes of a name and of a number in the dial window, until the "
        "completion list is painted with the results.",
        &rest, &status);
    if (!folder)
        return status;
    g_vdir = *folder;
    g_name = plantedName(window());
    std::fprintf(stderr, "typing the name '%s' and the number '%s'\n", qPrintable(g_name), qPrintable(kNumber));
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    g_window.reset();
    return 0;
}
