// The error window of a telephone system's response.
#include "connections/KVTelephonyErrorPanelController.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(TelephonyErrorPanel, showsResponseAndRequestReadOnlyAndGoesAwayOnOK)
{
    // The controller deletes itself when closed, so it is held through a QPointer that becomes
    // null once that happens.
    QPointer<KVTelephonyErrorPanelController> controller
        = KVTelephonyErrorPanelController::displayErrorPanelWithError(
            QStringLiteral("error_ind FAILURE MakeCall invalidDestination"),
            QStringLiteral("MakeCall 201 0049"));
    ASSERT_TRUE(controller);
    QPointer<QDialog> window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->serverResponseField()->text(),
        QStringLiteral("error_ind FAILURE MakeCall invalidDestination"));
    EXPECT_EQ(controller->previousRequestField()->text(), QStringLiteral("MakeCall 201 0049"));
    EXPECT_TRUE(controller->serverResponseField()->isReadOnly());
    EXPECT_TRUE(controller->previousRequestField()->isReadOnly());

    QTest::mouseClick(controller->okButton(), Qt::LeftButton);
    // Deletion happens through the event loop, so the test waits for it; the window goes away
    // together with the controller.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return controller.isNull(); }));
    EXPECT_TRUE(window.isNull());
}

// A telephone system that answers error after error: one window with the
// newest error and the count of the earlier ones, not a window per error.
// Once it is closed, the next error opens a new window with no count.
TEST(TelephonyErrorPanel, errorsWhileTheWindowIsOpenShareIt)
{
    QPointer<KVTelephonyErrorPanelController> first;
    // Every call while the window is open returns the same controller as the first call.
    for (int i = 1; i <= 300; ++i) {
        KVTelephonyErrorPanelController* shown = KVTelephonyErrorPanelController::displayErrorPanelWithError(
            QStringLiteral("error_ind FAILURE %1").arg(i), QStringLiteral("MakeCall 201 %1").arg(i));
        if (!first)
            first = shown;
        ASSERT_EQ(shown, first.data());
    }
    int panels = 0;
    // Counts the visible top-level windows named "TelephonyErrorPanel".
    for (QWidget* window : QApplication::topLevelWidgets())
        panels += window->objectName() == QLatin1String("TelephonyErrorPanel") && window->isVisible() ? 1 : 0;
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(first->serverResponseField()->text(), QStringLiteral("error_ind FAILURE 300"));
    EXPECT_EQ(first->previousRequestField()->text(), QStringLiteral("MakeCall 201 300"));
    // Of 300 errors, the newest is shown and the other 299 are counted.
    EXPECT_EQ(first->earlierErrorCount(), 299);
    EXPECT_TRUE(first->earlierErrorsLabel()->isVisible());
    EXPECT_TRUE(first->earlierErrorsLabel()->text().startsWith(QStringLiteral("299 earlier error messages")))
        << first->earlierErrorsLabel()->text().toStdString();

    QTest::mouseClick(first->okButton(), Qt::LeftButton);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return first.isNull(); }));
    QPointer<KVTelephonyErrorPanelController> next = KVTelephonyErrorPanelController::displayErrorPanelWithError(
        QStringLiteral("error_ind FAILURE again"), QString());
    EXPECT_EQ(next->earlierErrorCount(), 0);
    EXPECT_FALSE(next->earlierErrorsLabel()->isVisible());
    // Closes the panel without a click, so no window stays open for later tests.
    next->doOK();
}

TEST(TelephonyErrorPanel, eachControllerHasItsOwnWindowAndNullTextsShowEmpty)
{
    // Controllers built directly each get their own window, and null texts show as empty fields.
    KVTelephonyErrorPanelController first { QString(), QString() };
    KVTelephonyErrorPanelController second(QStringLiteral("error_ind FAILURE STLI"), QString());
    EXPECT_NE(first.window(), second.window());
    EXPECT_TRUE(first.serverResponseField()->text().isEmpty());
    EXPECT_EQ(second.serverResponseField()->text(), QStringLiteral("error_ind FAILURE STLI"));
}
