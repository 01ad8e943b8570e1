// The Logging window driven as a user drives it: check boxes clicked, rows
// added, named and removed with the buttons, the window closed; and its view
// of the log file following what is appended.

#include "diagnostics/LiveLogView.h"
#include "diagnostics/LoggingController.h"

#include "support/LoggingTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using LoggingTest::clickCheckBox;
using LoggingTest::kCategories;

QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* candidate : window->findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

void clickRow(QTableWidget* table, int row)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
        table->visualItemRect(table->item(row, LoggingController::NameColumn)).center());
}

class LoggingControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As an earlier session of the window left it: every category on,
        // and TraceLDAP set by hand.
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setPersistentDomain({});
        defaults.setObject(QVariantList { true, true, true }, QStringLiteral("LoggingCategoryActivation"));
        defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAP"));
        LoggingConfiguration(defaults, kCategories).writeBack();
        KVLog::initializeTraceDefaultsDict();
        m_window = std::make_unique<LoggingController>(defaults, kCategories);
        m_window->openLoggingPanel();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_table = m_window->tableView();
    }
    void TearDown() override { UserDefaults::standard().setPersistentDomain({}); }

    std::unique_ptr<LoggingController> m_window;
    QTableWidget* m_table = nullptr;
};

} // namespace

// Unticking "User interface" and closing: its keys go off, except the one
// "Calls" names too, and the running program logs by the new keys at once.
TEST_F(LoggingControllerTest, untickingACategoryAndClosingSwitchesItsKeysOffAtOnce)
{
    ASSERT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceGUILayout")));
    clickCheckBox(m_table, 2);
    EXPECT_EQ(m_table->item(2, LoggingController::StateColumn)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceGUILayout"))); // not before closing
    m_window->close();

    const UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("LoggingCategoryActivation")),
        (QVariantList { true, true, false }));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("TraceGUILayout")), QVariant(false));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("TraceCallerIDGhostWindow")), QVariant(true));
    EXPECT_FALSE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceGUILayout")));
    EXPECT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceCallerIDGhostWindow")));
    EXPECT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceInboundCalls")));
}

TEST_F(LoggingControllerTest, theBaseCategoryCannotBeSwitchedOff)
{
    EXPECT_FALSE(m_table->item(0, LoggingController::StateColumn)->flags() & Qt::ItemIsEnabled);
    clickCheckBox(m_table, 0);
    EXPECT_EQ(m_table->item(0, LoggingController::StateColumn)->checkState(), Qt::Checked);
    m_window->close();
    EXPECT_EQ(UserDefaults::standard().objectForKey(QStringLiteral("TraceCallState")), QVariant(true));
}

TEST_F(LoggingControllerTest, removingARowRemovesItsKeyAtOnceAndCategoriesCannotBeRemoved)
{
    QPushButton* remove = button(m_window.get(), QStringLiteral("Remove"));
    ASSERT_NE(remove, nullptr);
    clickRow(m_table, 1);
    EXPECT_FALSE(remove->isEnabled());
    ASSERT_EQ(m_table->item(3, LoggingController::NameColumn)->text(), QStringLiteral("LDAP"));
    clickRow(m_table, 3);
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(m_table->rowCount(), 3);
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("TraceLDAP")).isValid());
    EXPECT_FALSE(remove->isEnabled());
}

// A new row is named by typing; a typed "Trace" prefix is dropped, and the
// key is on after closing.
TEST_F(LoggingControllerTest, anAddedRowNamedByTypingBecomesATraceKey)
{
    QTest::mouseClick(button(m_window.get(), QStringLiteral("Add Trace Key")), Qt::LeftButton);
    ASSERT_EQ(m_table->rowCount(), 5);
    auto* editor = m_table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the new row's name is not being edited";
    QTest::keyClicks(editor, QStringLiteral("TraceSearchCache"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over from the event loop.
    EXPECT_TRUE(OrvaneTest::waitFor(
        [&] { return m_table->item(4, LoggingController::NameColumn)->text() == QStringLiteral("SearchCache"); }));
    // A second row left empty stores nothing.
    QTest::mouseClick(button(m_window.get(), QStringLiteral("Add Trace Key")), Qt::LeftButton);
    QTest::mouseClick(button(m_window.get(), QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(UserDefaults::standard().objectForKey(QStringLiteral("TraceSearchCache")), QVariant(true));
    EXPECT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceSearchCache")));
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("Trace")).isValid());
}

TEST_F(LoggingControllerTest, categoryRowsAndSingleKeysHaveTheirOwnRowColour)
{
    const QColor category = m_table->item(1, LoggingController::NameColumn)->background().color();
    const QColor single = m_table->item(3, LoggingController::NameColumn)->background().color();
    EXPECT_EQ(category, m_window->palette().alternateBase().color());
    EXPECT_EQ(single, m_window->palette().base().color());
    EXPECT_NE(category, single);
    EXPECT_FALSE(m_table->item(1, LoggingController::NameColumn)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(m_table->item(3, LoggingController::NameColumn)->flags() & Qt::ItemIsEditable);
}

// The view shows the end of the log and follows it; "Copy" puts the lines on
// the clipboard and "Open Log Folder" asks the desktop to show the folder.
TEST_F(LoggingControllerTest, theLogViewFollowsTheFileAndCopiesIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("orvane.log"));
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    for (int i = 0; i < 3000; ++i)
        log.write(QStringLiteral("old line %1\n").arg(i).toUtf8());
    int opened = 0;
    m_window->setLogFolderOpener([&opened] { ++opened; });
    m_window->setLogFile(path);
    LiveLogView* view = m_window->logView();
    EXPECT_EQ(view->blockCount(), LiveLogView::kMaximumLines);
    EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("old line 2999")));

    log.write("new line <b>one</b>\nhalf a li");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return view->toPlainText().endsWith(QStringLiteral("<b>one</b>")); }));
    log.write("ne\n");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return view->toPlainText().endsWith(QStringLiteral("half a line")); }));

    QTest::mouseClick(button(m_window.get(), QStringLiteral("Copy")), Qt::LeftButton);
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith(QStringLiteral("new line <b>one</b>\nhalf a line")));
    QTest::mouseClick(button(m_window.get(), QStringLiteral("Open Log Folder")), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    // A file started again from the beginning is read from its start.
    ASSERT_TRUE(log.resize(0));
    log.write("after the restart\n");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return view->toPlainText() == QStringLiteral("after the restart"); }))
        << view->toPlainText().right(200).toStdString();
}
