// The error window of a telephone system's response.
#include "KVTelephonyErrorPanelController.h"

#include "TestEnvironment.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(TelephonyErrorPanel, showsResponseAndRequestReadOnlyAndGoesAwayOnOK)
{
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
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return controller.isNull(); }));
    EXPECT_TRUE(window.isNull());
}

TEST(TelephonyErrorPanel, eachCallMakesItsOwnWindowAndNullTextsShowEmpty)
{
    KVTelephonyErrorPanelController first { QString(), QString() };
    KVTelephonyErrorPanelController second(QStringLiteral("error_ind FAILURE STLI"), QString());
    EXPECT_NE(first.window(), second.window());
    EXPECT_TRUE(first.serverResponseField()->text().isEmpty());
    EXPECT_EQ(second.serverResponseField()->text(), QStringLiteral("error_ind FAILURE STLI"));
}
