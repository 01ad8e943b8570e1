// The main of every test program, and its composition root: an application
// object for the event loop, a private home so that no test reads or writes
// the user's own files, and the process-wide services every test may reach
// (the main-thread hand-off, the settings). Services of the application
// itself are built by the tests that need them (OrvaneServices).
#include "support/TestEnvironment.h"

#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#ifdef ORVANE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <memory>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    OrvaneTest::isolateUserFolders();
    TestApplication app(argc, argv);
    KVMainThread::initialize();
    const std::unique_ptr<UserDefaults> settings = UserDefaults::makeStandard();
    UserDefaults::setStandard(settings.get());
    const int status = RUN_ALL_TESTS();
    // Work the last test handed to the main thread (a source deleted through
    // the main thread's mailbox, a deferred delete) is done before the exit,
    // so that what it frees is not counted as a leak.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    UserDefaults::setStandard(nullptr);
    return status;
}
