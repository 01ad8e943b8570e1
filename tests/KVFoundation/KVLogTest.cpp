/*
 * Tests KVLog's conditional line writing. It covers the trace-key snapshot that
 * initializeTraceDefaultsDict builds from UserDefaults, the conditions that decide whether a line
 * is written and which prefix it gets, caller descriptions, redirection of standard error into a
 * file, the repeat filter, and the peer-text and number masking of KVLogText. The fixture sets
 * TraceA to YES, TraceB to 3 and TraceOff to NO, then rebuilds the snapshot. Key lookups read the
 * snapshot, not the defaults, so every test that changes defaults rebuilds it as well. Output is
 * read through StderrCapture, whose messages leave out the time-stamp prefix; summing-up lines of
 * pending repeats appear in them only after restore.
 */
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogRepeatFilter.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/UserDefaults.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// At global scope so that its description reads "(Probe *)".
struct Probe
{
    int unused = 0;
};

namespace {

const KVTraceKey kTraceA("TraceA");
const KVTraceKey kTraceB("TraceB");
const KVTraceKey kTraceOff("TraceOff");
// No fixture gives this key a value, so it stands for an unset key.
const KVTraceKey kTraceUnset("TraceUnset");

// Counts how often a %@ argument is turned into text.
struct CountingArgument
{
    // The pointer lets every copy of the argument add to one counter owned by the test. It is
    // atomic so the counter can be read as a plain total.
    std::atomic<int>* count;
    // This runs only when a %@ argument is actually turned into text. A count of zero therefore
    // shows that failing conditions never format their arguments.
    QString description() const
    {
        ++*count;
        return QStringLiteral("counted");
    }
};

class KVLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standard();
        // TraceB has the integer 3 so that the value and threshold conditions have a number to
        // compare against.
        defaults.setPersistentDomain({{QStringLiteral("TraceA"), QStringLiteral("YES")},
                                      {QStringLiteral("TraceB"), 3},
                                      {QStringLiteral("TraceOff"), QStringLiteral("NO")}});
        KVLog::initializeTraceDefaultsDict();
    }
    void TearDown() override
    {
        UserDefaults::standard().setPersistentDomain({});
        KVLog::initializeTraceDefaultsDict();
    }
};

struct ConditionCase
{
    const char* name;
    KVLogCondition condition;
    // The prefix the condition writes before the caller text, empty for always.
    QString prefix;
};

// Each condition passes with the fixture's defaults. The prefix tells the condition kind: "=" for
// a value, ">=" for a threshold, "+" between keys for all-of, and "/" for any-of. Any-of lists
// only the keys that are on, so TraceOff is left out.
QList<ConditionCase> passingConditions()
{
    return {
        {"always", KVLogCondition::always(), QString()},
        {"traceKey", KVLogCondition::traceKey(kTraceA), QStringLiteral("TraceA: ")},
        {"traceKeyValue", KVLogCondition::traceKeyValue(kTraceB, 3), QStringLiteral("TraceB=3: ")},
        {"traceKeyThreshold", KVLogCondition::traceKeyThreshold(kTraceB, 2), QStringLiteral("TraceB>=2: ")},
        {"anyTraceKeyOf", KVLogCondition::anyTraceKeyOf({kTraceOff, kTraceA, kTraceB}),
         QStringLiteral("TraceA/TraceB: ")},
        {"allTraceKeysOf", KVLogCondition::allTraceKeysOf({kTraceA, kTraceB}), QStringLiteral("TraceA+TraceB: ")},
        {"anyTraceKey", KVLogCondition::anyTraceKey(), QStringLiteral("Trace: ")},
    };
}

struct CallerCase
{
    const char* name;
    KVLogCaller caller;
    QString description; // with the trailing blank, empty without a caller
};

// Every caller form x condition x result form x argument form: 84 entries,
// each producing exactly the text of its row.
TEST_F(KVLogTest, everyCombinationProducesItsText)
{
    Probe probe;
    const QList<CallerCase> callers = {
        {"no caller", KVLogCaller::none(), QString()},
        {"self", KVLogCaller::self(&probe, "run"),
         QStringLiteral("-[(Probe *)") + QString::asprintf("%p", static_cast<void*>(&probe)) + QStringLiteral(" run] ")},
        {"function", KVLogCaller::function("main"), QStringLiteral("main() ")},
    };
    // %@ takes "x", %d takes 5, and %% becomes one percent sign.
    const QString message = QStringLiteral("value x and 5%");
    int combinations = 0;
    for (const CallerCase& caller : callers) {
        for (const ConditionCase& condition : passingConditions()) {
            const QString expected = condition.prefix + caller.description + message;
            SCOPED_TRACE(std::string(caller.name) + " / " + condition.name);
            // This holds the same arguments for the logStringv and logv variants, so both calling
            // forms can be compared.
            const KVFormatArgs args{QStringLiteral("x"), 5};

            // logString returns the line without writing it. The bool is the always-flag, and
            // false makes every call produce nothing.
            EXPECT_EQ(KVLog::logString(caller.caller, true, condition.condition, "value %@ and %d%%",
                                       QStringLiteral("x"), 5),
                      expected);
            EXPECT_EQ(KVLog::logStringv(caller.caller, true, condition.condition, "value %@ and %d%%", args),
                      expected);
            {
                StderrCapture capture;
                // The two calls write the same line one after the other. After restore, the repeat
                // filter shows them as the line and its "(repeated 1 time)" summing-up line.
                KVLog::log(caller.caller, true, condition.condition, "value %@ and %d%%", QStringLiteral("x"), 5);
                KVLog::logv(caller.caller, true, condition.condition, "value %@ and %d%%", args);
                // The second, identical line is summed up.
                EXPECT_EQ(capture.occurrencesOf(expected), 2);
                capture.restore();
                EXPECT_EQ(capture.messages(), QStringList({expected, expected + QStringLiteral(" (repeated 1 time)")}));
            }
            combinations += 4;
        }
    }
    EXPECT_EQ(combinations, 84);
}

TEST_F(KVLogTest, writtenLineCarriesTimeStampProcessAndThread)
{
    StderrCapture capture;
    KVLog::logWithFormat("hello %@", QStringLiteral("world"));
    capture.restore();
    // A written line has a date, a time with milliseconds, the process name, "[process id:thread
    // id]", the message and a newline. logPrefix carries only the process id and ends in ": ".
    static const QRegularExpression line(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] hello world\n$)"));
    EXPECT_TRUE(line.match(capture.text()).hasMatch()) << capture.text().toStdString();
    static const QRegularExpression prefix(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+\]: $)"));
    EXPECT_TRUE(prefix.match(KVLog::logPrefix()).hasMatch()) << KVLog::logPrefix().toStdString();
}

TEST_F(KVLogTest, failingConditionsWriteNothingAndNeverFormatTheArguments)
{
    // traceKey also takes a pointer to a key, and a null pointer counts as a failing condition.
    const KVTraceKey* missingKey = nullptr;
    const QList<ConditionCase> failing = {
        {"key off", KVLogCondition::traceKey(kTraceOff), {}},
        {"key unset", KVLogCondition::traceKey(kTraceUnset), {}},
        {"missing key", KVLogCondition::traceKey(missingKey), {}},
        {"value differs", KVLogCondition::traceKeyValue(kTraceB, 2), {}},
        {"threshold above", KVLogCondition::traceKeyThreshold(kTraceB, 4), {}},
        {"any-of, none on", KVLogCondition::anyTraceKeyOf({kTraceOff, kTraceUnset}), {}},
        {"any-of, empty", KVLogCondition::anyTraceKeyOf({}), {}},
        {"all-of, one off", KVLogCondition::allTraceKeysOf({kTraceA, kTraceOff}), {}},
        {"all-of, empty", KVLogCondition::allTraceKeysOf({}), {}},
    };
    // This must stay at zero across every failing call below, including those with the always-flag
    // false.
    std::atomic<int> formatted{0};
    StderrCapture capture;
    for (const ConditionCase& c : failing) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVLog::logString(KVLogCaller::none(), true, c.condition, "%@", CountingArgument{&formatted}),
                  std::nullopt);
        // KV_FUNCTION supplies the calling function as caller. A caller does not make a failing
        // condition write.
        KVLog::log(KV_FUNCTION, true, c.condition, "%@", CountingArgument{&formatted});
    }
    // The always-flag false and a missing format.
    EXPECT_EQ(KVLog::logString(KVLogCaller::none(), false, KVLogCondition::always(), "%@",
                               CountingArgument{&formatted}),
              std::nullopt);
    // TraceA is on, but the false flag still suppresses the line and its formatting.
    KVLog::logAlways(false, KVLogCondition::traceKey(kTraceA), "%@", CountingArgument{&formatted});
    // A null format produces no line, whatever the condition and flag.
    EXPECT_EQ(KVLog::logString(KVLogCaller::none(), true, KVLogCondition::always(), nullptr), std::nullopt);
    KVLog::logWithFormat(nullptr);
    EXPECT_EQ(KVLog::logAlwaysString(false, QStringLiteral("text")), std::nullopt);
    KVLog::logAlwaysText(false, QStringLiteral("text"));
    KVLog::logCallerText(KV_FUNCTION, false, QStringLiteral("text"));
    capture.restore();
    EXPECT_EQ(formatted.load(), 0);
    EXPECT_EQ(capture.text(), QString());
}

TEST_F(KVLogTest, anyTraceKeyNeedsOneActivatedKey)
{
    // This domain replaces the fixture's, so TraceA is no longer set. TraceOff is NO and EnableX
    // is not a trace key, so no key is active and anyTraceKey fails.
    UserDefaults::standard().setPersistentDomain({{QStringLiteral("TraceOff"), QStringLiteral("NO")},
                                                  {QStringLiteral("EnableX"), QStringLiteral("YES")}});
    KVLog::initializeTraceDefaultsDict();
    EXPECT_FALSE(KVLog::aTraceDefaultValueHasBeenActivated());
    EXPECT_EQ(KVLog::logStringForTraceKey(kTraceA, "x"), std::nullopt);
    EXPECT_EQ(KVLog::logString(KVLogCaller::none(), true, KVLogCondition::anyTraceKey(), "x"), std::nullopt);
}

TEST_F(KVLogTest, valueRulesOfTraceKeys)
{
    struct Row
    {
        // The value stored for the key.
        QVariant value; // invalid = not set
        // Whether the key should then count as enabled.
        bool on;
        // The integer value the key should then report.
        qint32 integer;
    };
    // Strings: "yes" in any case is on with integer 0, and other words are off. Numeric text is
    // read from its leading digits after blanks, so "  -12abc" gives −12, and values past the
    // range are clamped to 2147483647. Numbers: nonzero is on; 2.7 is cut to 2 and on, while 0.5
    // is cut to 0 and off. A list is off.
    const QList<Row> rows = {
        {QVariant(), false, 0},
        {QStringLiteral("yes"), true, 0},
        {QStringLiteral("YES"), true, 0},
        {QStringLiteral("true"), false, 0},
        {QStringLiteral("Y"), false, 0},
        {QStringLiteral("no"), false, 0},
        {QStringLiteral("0"), false, 0},
        {QString(), false, 0},
        {QStringLiteral("1"), true, 1},
        {QStringLiteral("  -12abc"), true, -12},
        {QStringLiteral("99999999999"), true, 2147483647},
        {2, true, 2},
        {-1, true, -1},
        {0, false, 0},
        {0.5, false, 0},
        {2.7, true, 2},
        {true, true, 1},
        {false, false, 0},
        {QVariantList{1}, false, 0},
    };
    const KVTraceKey key("TraceValue");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString() + " of type " + (row.value.typeName() ? row.value.typeName() : "none"));
        // Each row overwrites the single key and rebuilds the snapshot, so rows do not affect one
        // another.
        UserDefaults::standard().setObject(row.value, QStringLiteral("TraceValue"));
        KVLog::initializeTraceDefaultsDict();
        EXPECT_EQ(key.isEnabled(), row.on);
        EXPECT_EQ(KVLog::traceKeyIsEnabled(QStringLiteral("TraceValue")), row.on);
        EXPECT_EQ(key.integerValue(), row.integer);
        EXPECT_EQ(KVLog::activatedTraceDefaultsKeys().contains(QStringLiteral("TraceValue")), row.on);
        // A value test against 0 and a threshold of 0 or less pass for an unset key.
        if (!row.value.isValid()) {
            // An unset key has the integer 0, so a value test against 0 passes, and so does any
            // threshold of 0 or less.
            EXPECT_TRUE(KVLog::logStringv(KVLogCaller::none(), true, KVLogCondition::traceKeyValue(key, 0), "x", {}));
            EXPECT_TRUE(
                KVLog::logStringv(KVLogCaller::none(), true, KVLogCondition::traceKeyThreshold(key, -3), "x", {}));
            EXPECT_EQ(KVLog::logStringv(KVLogCaller::none(), true, KVLogCondition::traceKeyThreshold(key, 0), "x", {}),
                      QStringLiteral("TraceValue>=0: x"));
        }
    }
}

TEST_F(KVLogTest, onlyNamesBeginningWithTraceCount)
{
    // The prefix "Trace" must match exactly. Both keys here are left out of the snapshot
    // completely, not just treated as off.
    UserDefaults::standard().setPersistentDomain({{QStringLiteral("traceLDAP"), QStringLiteral("YES")},
                                                  {QStringLiteral("TRACELDAP"), QStringLiteral("YES")}});
    KVLog::initializeTraceDefaultsDict();
    const KVTraceKey lower("traceLDAP");
    EXPECT_FALSE(lower.isEnabled());
    EXPECT_FALSE(KVLog::traceKeyIsEnabled(QStringLiteral("traceLDAP")));
    EXPECT_FALSE(KVLog::aTraceDefaultValueHasBeenActivated());
    EXPECT_TRUE(KVLog::traceDefaultsDict().isEmpty());
}

TEST_F(KVLogTest, anyOfAndAllOfWithTwoKeys)
{
    const KVTraceKey ldap("TraceLDAP");
    const KVTraceKey verbose("TraceLDAPVerbose");
    // The lambdas re-evaluate the condition on every call, so they pick up each rebuild of the
    // snapshot.
    auto anyOf = [&] {
        return KVLog::logStringv(KVLogCaller::none(), true, KVLogCondition::anyTraceKeyOf({ldap, verbose}), "m", {});
    };
    auto allOf = [&] {
        return KVLog::logStringv(KVLogCaller::none(), true, KVLogCondition::allTraceKeysOf({ldap, verbose}), "m", {});
    };
    UserDefaults::standard().setPersistentDomain({{QStringLiteral("TraceLDAP"), QStringLiteral("YES")},
                                                  {QStringLiteral("TraceLDAPVerbose"), QStringLiteral("NO")}});
    KVLog::initializeTraceDefaultsDict();
    // Any-of names only the key that is on, and all-of fails while TraceLDAPVerbose is NO.
    EXPECT_EQ(anyOf(), QStringLiteral("TraceLDAP: m"));
    EXPECT_EQ(allOf(), std::nullopt);
    // Setting one key keeps TraceLDAP, but the change counts only after the rebuild below.
    UserDefaults::standard().setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAPVerbose"));
    KVLog::initializeTraceDefaultsDict();
    EXPECT_EQ(anyOf(), QStringLiteral("TraceLDAP/TraceLDAPVerbose: m"));
    EXPECT_EQ(allOf(), QStringLiteral("TraceLDAP+TraceLDAPVerbose: m"));
}

TEST_F(KVLogTest, changedKeyTakesEffectOnlyWhenTheSnapshotIsRebuilt)
{
    // The key object reads the snapshot, so setting the default alone changes none of these
    // answers until the rebuild.
    const KVTraceKey late("TraceLate");
    EXPECT_FALSE(late.isEnabled());
    UserDefaults::standard().setObject(QStringLiteral("YES"), QStringLiteral("TraceLate"));
    EXPECT_FALSE(late.isEnabled());
    EXPECT_FALSE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceLate")));
    EXPECT_FALSE(KVLog::activatedTraceDefaultsKeys().contains(QStringLiteral("TraceLate")));
    KVLog::initializeTraceDefaultsDict();
    EXPECT_TRUE(late.isEnabled());
    EXPECT_TRUE(KVLog::activatedTraceDefaultKeys().contains(QStringLiteral("TraceLate")));
}

TEST_F(KVLogTest, registeredDefaultsCountForTheSnapshot)
{
    // Registered defaults count as values when the snapshot is built.
    UserDefaults::standard().registerDefaults({{QStringLiteral("TraceRegistered"), QStringLiteral("YES")}});
    KVLog::initializeTraceDefaultsDict();
    EXPECT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceRegistered")));
    // TearDown clears only the persistent domain. Registering NO here keeps the key from staying
    // on in later tests.
    UserDefaults::standard().registerDefaults({{QStringLiteral("TraceRegistered"), QStringLiteral("NO")}});
}

TEST_F(KVLogTest, percentSignsInTheMessageAreWrittenUnchanged)
{
    StderrCapture capture;
    // Argument text and plain text are written as given and never read as a format. A %% inside an
    // argument stays two percent signs.
    KVLog::logWithFormat("%@", QStringLiteral("100% sure %d %@"));
    KVLog::logText(QStringLiteral("50% %s"));
    KVLog::logForTraceKey(kTraceA, "%@", QStringLiteral("%%"));
    capture.restore();
    EXPECT_EQ(capture.messages(),
              QStringList({QStringLiteral("100% sure %d %@"), QStringLiteral("50% %s"), QStringLiteral("TraceA: %%")}));
}

TEST_F(KVLogTest, plainTextMembers)
{
    // Empty text gives nullopt.
    EXPECT_EQ(KVLog::logStringText(QStringLiteral("t")), QStringLiteral("t"));
    EXPECT_EQ(KVLog::logStringText(QString()), std::nullopt);
    EXPECT_EQ(KVLog::logCallerString(KVLogCaller::function("f"), true, QStringLiteral("t")), QStringLiteral("f() t"));
    // Empty text gives nullopt even with a caller and the flag set.
    EXPECT_EQ(KVLog::logCallerString(KVLogCaller::classObject(QStringLiteral("C"), "m"), true, QString()),
              std::nullopt);
    StderrCapture capture;
    KVLog::logCallerText(KVLogCaller::classObject(QStringLiteral("C"), "m"), true, QStringLiteral("t"));
    capture.restore();
    EXPECT_EQ(capture.messages(), QStringList({QStringLiteral("+[C m] t")}));
}

TEST(KVLogCallerTest, descriptions)
{
    Probe probe;
    // %p gives the same address text that the caller descriptions use.
    const QString address = QString::asprintf("%p", static_cast<void*>(&probe));
    const struct
    {
        KVLogCaller caller;
        QString text;
    } rows[] = {
        {KVLogCaller::self(&probe, "setTxtInfo"), QStringLiteral("-[(Probe *)") + address + QStringLiteral(" setTxtInfo]")},
        {KVLogCaller::self(&probe, nullptr), QStringLiteral("-[(Probe *)") + address + QStringLiteral(" <<no method>>]")},
        {KVLogCaller::instance(&probe, QStringLiteral("BJServer"), "m"),
         QStringLiteral("-[(BJServer *)") + address + QStringLiteral(" m]")},
        {KVLogCaller::classObject(QStringLiteral("C"), "make"), QStringLiteral("+[C make]")},
        {KVLogCaller::classObject(QStringLiteral("C"), ""), QStringLiteral("+[C <<no method>>]")},
        {KVLogCaller::unknownObject(&probe, "m"), QStringLiteral("?[") + address + QStringLiteral(" m]")},
        {KVLogCaller::unknownObject(&probe, nullptr), QStringLiteral("?[") + address + QStringLiteral(" <<no method>>]")},
        {KVLogCaller::self(static_cast<Probe*>(nullptr), "m"), QStringLiteral("[<<no instance>> m]")},
        {KVLogCaller::noInstance(nullptr), QStringLiteral("[<<no instance>> <<no method>>]")},
        {KVLogCaller::function("main"), QStringLiteral("main()")},
        {KVLogCaller::function(""), QStringLiteral("<<no function name>>()")},
        {KVLogCaller::function(nullptr), QStringLiteral("<<no function name>>()")},
        {KVLogCaller::function("-[C sel:]"), QStringLiteral("-[C sel:]")},
        {KVLogCaller::function("dir/sub/-[C sel:]"), QStringLiteral("-[C sel:]")},
        {KVLogCaller::function("a/b"), QStringLiteral("a/b()")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.caller.description(), row.text);
}

TEST(KVLogCallerTest, qobjectCallersNameTheirDynamicClass)
{
    QObject object;
    const KVLogCaller caller = KVLogCaller::self(&object, "m");
    // For a QObject the caller reports the class from its meta-object, so the test expects
    // "QObject".
    EXPECT_EQ(caller.className(), QStringLiteral("QObject"));
    EXPECT_EQ(caller.method(), QStringLiteral("m"));
}

TEST(KVLogFileOutputTest, standardErrorAppendsToTheFileUntilCleared)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.log"));
    const QString second = dir.filePath(QStringLiteral("second.log"));
    {
        QFile existing(first);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept\n");
    }
    StderrCapture original;
    // Setting a path redirects standard error itself and appends after the file's content. Raw
    // writes to descriptor 2 therefore also end up in the file.
    KVLog::setOptionalLogFilePath(first);
    EXPECT_EQ(KVLog::optionalLogFilePath(), first);
    KVLog::logWithFormat("into the first file");
    ::write(STDERR_FILENO, "raw\n", 4);
    // Clearing puts back the standard error that was saved when the path was set, so later lines
    // reach the original capture again.
    KVLog::clearLogFilePath();
    EXPECT_EQ(KVLog::optionalLogFilePath(), QString());
    KVLog::logWithFormat("back on the initial standard error");
    // Setting a path again saves a fresh copy of the (restored) standard error.
    KVLog::setOptionalLogFilePath(second);
    KVLog::logWithFormat("into the second file");
    KVLog::clearLogFilePath();
    KVLog::logWithFormat("back again");
    original.restore();

    QFile firstFile(first);
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    const QString firstText = QString::fromUtf8(firstFile.readAll());
    EXPECT_TRUE(firstText.startsWith(QStringLiteral("kept\n")));
    EXPECT_TRUE(firstText.contains(QStringLiteral("into the first file\n")));
    EXPECT_TRUE(firstText.endsWith(QStringLiteral("raw\n")));
    EXPECT_FALSE(firstText.contains(QStringLiteral("back")));
    QFile secondFile(second);
    ASSERT_TRUE(secondFile.open(QIODevice::ReadOnly));
    const QString secondText = QString::fromUtf8(secondFile.readAll());
    EXPECT_TRUE(secondText.contains(QStringLiteral("into the second file")));
    EXPECT_FALSE(secondText.contains(QStringLiteral("back")));
    // The original capture sees only the lines written while no file was set.
    EXPECT_EQ(original.messages(),
              QStringList({QStringLiteral("back on the initial standard error"), QStringLiteral("back again")}));
}

TEST(KVLogFileOutputTest, clearingWithoutAFileChangesNothing)
{
    StderrCapture capture;
    // With no file set, clearing leaves standard error as it is.
    KVLog::clearLogFilePath();
    KVLog::logWithFormat("still here");
    capture.restore();
    EXPECT_EQ(capture.messages(), QStringList({QStringLiteral("still here")}));
}

TEST_F(KVLogTest, linesFromManyThreadsStayWholeWhileTheSnapshotIsRebuilt)
{
    StderrCapture capture;
    std::atomic<bool> stop{false};
    // Rebuilding the snapshot in a loop races against the writers. Every line must still come out
    // whole and filtered by TraceA.
    std::thread rebuilder([&] {
        while (!stop)
            KVLog::initializeTraceDefaultsDict();
    });
    std::vector<std::thread> writers;
    // 4 threads × 200 lines give 800 lines. Each line has its own numbers, so the repeat filter
    // merges none of them.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                KVLog::logForTraceKey(kTraceA, "thread %d line %d %@", t, i, QString(40, u'x'));
        });
    }
    for (auto& w : writers)
        w.join();
    stop = true;
    rebuilder.join();
    capture.restore();
    const QStringList messages = capture.messages();
    ASSERT_EQ(messages.size(), 800);
    static const QRegularExpression whole(QStringLiteral(R"(^TraceA: thread \d line \d+ x{40}$)"));
    for (const QString& m : messages)
        ASSERT_TRUE(whole.match(m).hasMatch()) << m.toStdString();
}

} // namespace

TEST(KVLogRepeatFilterTest, repeatsWithinTheWindowAreCountedAndSummedUpOnce)
{
    qint64 now = 0;
    // The filter reads time only from this function. Capturing now by reference lets each step
    // move the clock forward.
    KVLogRepeatFilter filter([&] { return now; });
    const struct
    {
        qint64 at;
        const char* message;
        QStringList written;
    } steps[] = {
        {0, "A", {QStringLiteral("A")}},
        {10, "A", {}},
        {20, "B", {QStringLiteral("B")}},
        {30, "A", {}},
        {999, "B", {}},
        // A's window has passed, B's (from 20) has not.
        {1000, "C", {QStringLiteral("A (repeated 2 times)"), QStringLiteral("C")}},
        {1020, "A", {QStringLiteral("B (repeated 1 time)"), QStringLiteral("A")}},
        // A window without repeats ends without a line.
        {2500, "D", {QStringLiteral("D")}},
        {2600, "D", {}},
        // Separators are layout: always written.
        {2610, "-----", {QStringLiteral("-----")}},
        {2620, "-----", {QStringLiteral("-----")}},
    };
    for (const auto& step : steps) {
        now = step.at;
        EXPECT_EQ(filter.filter(QString::fromLatin1(step.message)), step.written) << step.at;
    }
    // flush writes the pending counts. D's window then starts again, so the next D is written in
    // full.
    EXPECT_EQ(filter.flush(), QStringList{QStringLiteral("D (repeated 1 time)")});
    EXPECT_EQ(filter.filter(QStringLiteral("D")), QStringList{QStringLiteral("D")});
}

TEST(KVLogRepeatFilterTest, manyDistinctMessagesEndTheOldestWindowsEarly)
{
    // The clock never moves, so windows here can end only because of the limit on tracked
    // messages.
    KVLogRepeatFilter filter([] { return qint64(0); });
    filter.filter(QStringLiteral("first"));
    filter.filter(QStringLiteral("first"));
    // "first" plus kMaximumTrackedMessages − 1 numbers fill the table up to its limit.
    for (int i = 1; i < KVLogRepeatFilter::kMaximumTrackedMessages; ++i)
        filter.filter(QString::number(i));
    // The next message ends the window of "first" at once.
    EXPECT_EQ(filter.filter(QStringLiteral("one more")),
              QStringList({QStringLiteral("first (repeated 1 time)"), QStringLiteral("one more")}));
    // The window of "first" has ended, so it is written in full again.
    EXPECT_EQ(filter.filter(QStringLiteral("first")), QStringList{QStringLiteral("first")});
}

TEST(KVLogRepeatFilterTest, aTightLoopWritesItsLineOnceWithTheCount)
{
    StderrCapture capture;
    // 500 identical lines in a row, with the same text each time.
    for (int i = 0; i < 500; ++i)
        KVLog::logWithFormat("(Office) connection died. Will try to reconnect.");
    KVLog::logWithFormat("another line");
    EXPECT_EQ(capture.messages(),
              QStringList({QStringLiteral("(Office) connection died. Will try to reconnect."),
                           QStringLiteral("another line")}));
    EXPECT_EQ(capture.occurrencesOf(QStringLiteral("connection died")), 500);
    capture.restore();
    // After restore the count appears: 499 repeats after the first line.
    EXPECT_TRUE(capture.messages().contains(
        QStringLiteral("(Office) connection died. Will try to reconnect. (repeated 499 times)")));
}

// Peer text and numbers in log lines: cut with the full length noted, and
// with "LogDialledNumbers" NO only the last three digits of a number shown.
TEST(KVLogTextTest, peerTextIsCutAndNumbersCanBeMasked)
{
    // 10 + 60000 = 60010 characters, the length that the note reports.
    const QString longLine = QStringLiteral("Delivered ") + QString(60000, u'7');
    // Only long digit runs are masked here. "12" and the two "201" groups stay, while the
    // ten-digit run keeps only its last three digits.
    const QString stli = QStringLiteral("Delivered 12 201 0301234567 201");
    const QString number = QStringLiteral("+49 30 1234567");
    struct Row
    {
        const char* logDialledNumbers; // nullptr: unset
        QString text;
        bool isNumber;
        QString written;
    } rows[] = {
        { nullptr, stli, false, stli },
        { nullptr, number, true, number },
        { "YES", number, true, number },
        { "NO", number, true, QStringLiteral("+xx xx xxxx567") },
        { "NO", QStringLiteral("201"), true, QStringLiteral("201") },
        { "NO", stli, false, QStringLiteral("Delivered 12 201 xxxxxxx567 201") },
        { nullptr, longLine, false,
            longLine.left(KVPeerText::kPeerTextLimit) + QStringLiteral(" ... (60010 characters)") },
        // The length note keeps its digits.
        { "NO", longLine, false,
            QStringLiteral("Delivered ") + QString(KVPeerText::kPeerTextLimit - 13, u'x') + QStringLiteral("777")
                + QStringLiteral(" ... (60010 characters)") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.left(40).toStdString());
        // Each row sets the argument domain afresh. An empty map leaves LogDialledNumbers unset,
        // which shows numbers in full.
        UserDefaults::standard().setArgumentDomain(row.logDialledNumbers
                ? QVariantMap { { QStringLiteral("LogDialledNumbers"), QString::fromLatin1(row.logDialledNumbers) } }
                : QVariantMap());
        const std::optional<QString> line = row.isNumber
            ? KVLog::logStringWithFormat("%@", KVLoggedNumber { row.text })
            : KVLog::logStringWithFormat("%@", KVPeerText { row.text });
        EXPECT_EQ(line, row.written);
    }
    // The argument domain is emptied so the setting does not carry over into later tests.
    UserDefaults::standard().setArgumentDomain({});
}
