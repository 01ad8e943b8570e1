// The assertion handler every thread starts with (log, then raise), the
// always-raising operations with an exception name, and handlers installed
// for one thread or for the whole process.

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/AssertionHandler.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

// Records each failure as "name: description" and returns. While it is installed, a failed check
// does not raise, and the code after the check runs.
class CountingHandler : public AssertionHandler
{
public:
    void handleFailureInMethod(const KVLogCaller& caller, const char*, int, const QString& description) override
    {
        seen << caller.method() + QStringLiteral(": ") + description;
    }
    void handleFailureInFunction(const char* function, const char*, int, const QString& description) override
    {
        seen << QString::fromUtf8(function) + QStringLiteral(": ") + description;
    }
    QStringList seen;
};

// Each offset counts the lines down to the assertion it names below. Adding or removing a line in
// between breaks the expected log text.
constexpr int kPositiveLine = __LINE__ + 6;
constexpr int kSmallLine = __LINE__ + 12;
struct Checker
{
    int checkPositive(int value)
    {
        KV_ASSERT(value > 0, "value %d is not positive", value);
        return value * 2;
    }
};

int checkSmall(int value)
{
    KV_CASSERT(value < 10, "value %d is too large", value);
    return value;
}

} // namespace

// With no handler installed, each failure writes one stderr line and throws a KVException. A
// method shows as "-[… checkPositive]" and a free function as "checkSmall()", each followed by the
// file name and line.
TEST(AssertionHandler, theDefaultLogsTheFailureAndRaises)
{
    StderrCapture capture;
    Checker checker;
    EXPECT_EQ(checker.checkPositive(2), 4);
    try {
        checker.checkPositive(-1);
        FAIL() << "no exception";
    } catch (const KVException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("NSInternalInconsistencyException"));
        EXPECT_EQ(e.reason(), QStringLiteral("value -1 is not positive"));
    }
    EXPECT_THROW(checkSmall(12), KVException);
    capture.restore();
    const QStringList lines = capture.messages();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("*** Assertion failure in -[")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" checkPositive], AssertionHandlerTest.cpp:%1").arg(kPositiveLine)))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("*** Assertion failure in checkSmall(), AssertionHandlerTest.cpp:%1").arg(kSmallLine));
}

// The operations that take an exception name bypass the installed handler, whose list stays empty,
// yet they still log and throw. The folder is dropped from the file path, and the format fills %@
// with "X", %d with 1 and %% with one %.
TEST(AssertionHandler, theOperationsWithAnExceptionNameAlwaysRaiseIt)
{
    CountingHandler installed;
    AssertionHandler::setCurrentHandler(&installed);
    StderrCapture capture;
    try {
        AssertionHandler::handleFailureInMethodWithExceptionName(QStringLiteral("connect"),
            QStringLiteral("KVTelephonyConnection"), false, QStringLiteral("/src/KVTelephonyConnection.cpp"), 42,
            QString::fromLatin1(KVMustOverrideMethodException), QStringLiteral("%@ must override %d%%"),
            { QStringLiteral("X"), 1 });
        FAIL() << "no exception";
    } catch (const KVException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("KVMustOverrideMethodException"));
        EXPECT_EQ(e.reason(), QStringLiteral("X must override 1%"));
    }
    EXPECT_THROW(AssertionHandler::handleFailureInFunctionWithExceptionName(QStringLiteral("main"),
                     QStringLiteral("main.cpp"), 7, QStringLiteral("E"), QStringLiteral("d")),
        KVException);
    capture.restore();
    // Reset so that later tests start again from the default handler.
    AssertionHandler::setCurrentHandler(nullptr);
    EXPECT_TRUE(installed.seen.isEmpty());
    EXPECT_EQ(capture.messages(),
        QStringList({ QStringLiteral("*** Assertion failure in -[KVTelephonyConnection connect], "
                                     "KVTelephonyConnection.cpp:42"),
            QStringLiteral("*** Assertion failure in main(), main.cpp:7") }));
}

// The main thread has its own handler and the worker thread has none, so the worker's failure goes
// to the process handler.
TEST(AssertionHandler, aThreadsOwnHandlerWinsOverTheProcessHandler)
{
    CountingHandler mainThread;
    CountingHandler process;
    AssertionHandler::setCurrentHandler(&mainThread);
    AssertionHandler::setProcessHandler(&process);
    Checker checker;
    // Returns 0 because the counting handler returns and the method goes on to compute value * 2.
    EXPECT_EQ(checker.checkPositive(0), 0); // no raise: the program goes on
    QThread* worker = QThread::create([] { checkSmall(99); });
    worker->start();
    // Waits up to ten seconds for the worker thread.
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    AssertionHandler::setCurrentHandler(nullptr);
    AssertionHandler::setProcessHandler(nullptr);
    EXPECT_EQ(mainThread.seen, QStringList { QStringLiteral("checkPositive: value 0 is not positive") });
    EXPECT_EQ(process.seen, QStringList { QStringLiteral("checkSmall: value 99 is too large") });
    // With both handlers cleared, the default handler raises again.
    EXPECT_THROW(checkSmall(11), KVException);
}
