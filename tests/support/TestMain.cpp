// The main of every test program: an application object for the event loop,
// and a private home so that no test reads or writes the user's own files.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef ORVANE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    OrvaneTest::isolateUserFolders();
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work the last test handed to the main thread (a source deleted through
    // the main thread's mailbox, a deferred delete) is done before the exit,
    // so that what it frees is not counted as a leak.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
