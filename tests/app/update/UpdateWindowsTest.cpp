// The notice of important changes and the settings page for updates, as the
// user sees them.

#include "update/MilestoneWarningWindowController.h"
#include "update/SoftwareUpdatePane.h"
#include "update/UpdateManager.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

// Loads the HTML from the source tree's share folder, so the heading is checked against the
// shipped file. Clicking Ok must both hide the modal dialog and accept it.
TEST(MilestoneWarningWindow, showsTheShippedChangesAndClosesWithOk)
{
    MilestoneWarningWindowController window(
        OrvaneTest::sourceDir() + QStringLiteral("/share/MilestoneChanges.html"));
    window.show();
    // Waits until the window is on screen, so the mouse click below reaches a shown button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isModal());
    EXPECT_TRUE(window.textView()->toPlainText().contains(QStringLiteral("Important changes in Orvane")));
    QPushButton* ok = window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

// There is one row each for no stored version, an older one and a newer one. Only the
// previous-version text changes form; the current version is shown exactly as passed to the
// manager.
TEST(SoftwareUpdatePane, showsBothVersionsAndSaysHowOrvaneIsUpdated)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    const struct
    {
        const char* previous;
        const char* current;
        const char* previousText;
    } cases[] = {
        { "", "0.2", "none: this is the first version of Orvane used on this computer" },
        { "0.1", "0.2", "0.1" },
        { "0.3", "0.2", "0.3 (newer than this one: settings it wrote are kept)" },
    };
    for (const auto& c : cases) {
        defaults.setObject(*c.previous ? QVariant(QString::fromLatin1(c.previous)) : QVariant(),
            QStringLiteral("PreviousVersion"));
        const UpdateManager manager(defaults, QString::fromLatin1(c.current), {});
        const SoftwareUpdatePane pane(manager);
        EXPECT_EQ(pane.currentVersionText(), QString::fromLatin1(c.current));
        EXPECT_EQ(pane.previousVersionText(), QString::fromLatin1(c.previousText));
        bool explained = false;
        // Any single label that mentions the package manager is enough.
        for (const QLabel* label : pane.findChildren<QLabel*>())
            explained |= label->text().contains(QStringLiteral("package manager"));
        EXPECT_TRUE(explained);
    }
}
