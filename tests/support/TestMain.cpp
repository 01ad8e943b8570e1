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
    return RUN_ALL_TESTS();
}
