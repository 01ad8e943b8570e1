// The dial window over a real address book (a temporary vCard folder, searched
// on its background threads) and a real Telbrix line to orvane-pbx-sim:
// typing, the completion list, the keys, calling, the call history, the
// window's frame rules, the call points window, and screenshots of each kept
// under <build>/test-artifacts/dial (on the X display when the test script
// provides one).

#include "dial/CallPointsWindow.h"
#include "dial/CalledContactsHistory.h"
#include "dial/CompletionWindow.h"
#include "dial/ContactSearchController.h"
#include "dial/DialWindowController.h"
#include "dial/KVTextField.h"
#include "dial/PhoneIconView.h"

#include "connections/DialRequestQueue.h"
#include "connections/KVConnectionManager.h"
#include "contacts/AddressBook.h"
#include "contacts/CallTracker.h"
#include "contacts/ContactDataSourceAB.h"
#include "core/PreferencesManager.h"
#include "support/AddressBookTestSupport.h"
#include "support/PbxSimProcess.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QClipboard>
#include <QLabel>
#include <QToolButton>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace AddressBookTestSupport;
using namespace std::chrono_literals;

namespace {

// Before the application object exists: the X display of the test script
// when there is one.
const bool kOnXDisplay = [] {
    // Namespace-scope constants are set up before main builds the QApplication, so this
    // immediately invoked lambda sets DISPLAY and QT_QPA_PLATFORM early enough to choose the
    // platform plugin. An unset or empty ORVANE_TEST_DISPLAY leaves the environment as it is.
    const QByteArray display = qgetenv("ORVANE_TEST_DISPLAY");
    if (display.isEmpty())
        return false;
    // Forcing the xcb platform puts every window of the test on that X server, where the whole
    // screen can be captured.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// Plugin identifier passed as pluginIdentifier when the fixture adds its line.
const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");

QString artifactPath(const QString& name)
{
    // ORVANE_TEST_ARTIFACTS_DIR replaces the default of the build folder's test-artifacts; the
    // dial subfolder is appended in both cases.
    const QString dir = qEnvironmentVariable("ORVANE_TEST_ARTIFACTS_DIR",
                            OrvaneTest::buildDir() + QStringLiteral("/test-artifacts"))
        + QStringLiteral("/dial");
    // mkpath creates any missing parent folders on each call and does nothing when the folder
    // already exists.
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The window itself; on the X display the whole screen, so that the
// completion list (a window of its own) shows with the dial window.
QImage screenshot(QWidget* window, const QString& name)
{
    // Gives pending paints, moves and resizes time to land before the capture.
    QTest::qWait(200);
    const QString path = artifactPath(name);
    // On the X display the external import tool captures the root window, so separate top-level
    // windows such as the completion list appear in the same image.
    if (kOnXDisplay) {
        QProcess import;
        import.start(QStringLiteral("/usr/bin/import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
        // A run that times out after 20 seconds or exits non-zero yields a null QImage, which the
        // tests check with isNull.
        if (import.waitForFinished(20000) && import.exitCode() == 0)
            return QImage(path);
        return QImage();
    }
    // Without the X display only this widget is rendered. The image is returned even if saving it
    // fails.
    const QImage image = window->grab().toImage();
    image.save(path);
    return image;
}

// Each test builds its own temporary folder, address book, search, preferences, call tracker,
// history, simulator process and line, then shows the dial window with the field focused.
class DialWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Searches depend on this address book. "Ann" matches Ann Lee and Anna Berg, which with
        // the typed-text row gives 3 rows. "Person" matches the 11 numbered cards, giving 12 rows.
        // Ann Lee's numbers are in WORK, CELL, HOME order, and the tests rely on that order.
        QByteArray cards = card(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                               { QStringLiteral("WORK:030 1234567"), QStringLiteral("CELL:0171 5550101"),
                                   QStringLiteral("HOME:030 7654321") },
                               QStringLiteral("Acme"))
            + card(QStringLiteral("anna"), QStringLiteral("Anna"), QStringLiteral("Berg"),
                { QStringLiteral("WORK:+49 (0)89 123456") });
        // arg with width 2 and fill '0' makes Nr01 to Nr11, and each card gets the number 040 1001
        // to 040 1011.
        for (int i = 1; i <= 11; ++i)
            cards += card(QStringLiteral("p%1").arg(i), QStringLiteral("Person"), QStringLiteral("Nr%1").arg(i, 2, 10, QChar(u'0')),
                { QStringLiteral("WORK:040 %1").arg(1000 + i) });
        // A fatal assertion in SetUp skips the test body, so no test runs against a missing
        // address book.
        ASSERT_TRUE(writeFile(m_folder.filePath(QStringLiteral("book/all.vcf")), cards));
        m_book = std::make_unique<AddressBook>(QStringList { m_folder.filePath(QStringLiteral("book")) });
        m_search = std::make_unique<ContactSearchController>();
        // The data source has to be set before setupDataSources runs.
        m_search->setTheAddressBookContactDataSource(ContactDataSource::create<ContactDataSourceAB>(m_book.get()));
        m_search->setupDataSources();

        // The argument domain pins CentralConfigurationPaths to an empty list for this run.
        m_defaults.setArgumentDomain({ { QStringLiteral("CentralConfigurationPaths"), QVariantList() } });
        m_store = std::make_unique<PreferencesManager>(
            m_defaults, QStringLiteral("org.orvane.Orvane"), m_folder.filePath(QStringLiteral("data")));
        // The tracker writes into the preferences store in the temporary data folder. Each test
        // therefore starts with no points.
        m_tracker = std::make_unique<CallTracker>(*m_store, m_defaults, CallTracker::Clock(), false);
        // load runs on a fresh temporary folder, so every test starts with an empty history.
        m_history = std::make_unique<CalledContactsHistory>(historyStore(), m_defaults);
        m_history->load();

        // The simulator has to be running first, because the line's configuration reads its port.
        ASSERT_TRUE(m_sim.start());
        m_manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
        // The line is configured with device code 201, the same code the MonitorStart wait below
        // looks for.
        m_line = m_manager.addConnectionForDescription(QVariantMap { { QStringLiteral("pluginIdentifier"), kTelbrix },
            { QStringLiteral("configuration"),
                QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") },
                    { QStringLiteral("isActive"), QStringLiteral("YES") },
                    { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
                    { QStringLiteral("port"), QString::number(m_sim.port()) },
                    { QStringLiteral("countryCode"), QStringLiteral("49") },
                    { QStringLiteral("areaCode"), QStringLiteral("30") },
                    { QStringLiteral("companyCode"), QStringLiteral("1234") },
                    { QStringLiteral("deviceCode"), QStringLiteral("201") },
                    { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
                    { QStringLiteral("connectionID"), QStringLiteral("D0000000-0000-4000-8000-000000000201") } } } });
        // A null result means the plugin did not provide a connection, and setup stops here.
        ASSERT_NE(m_line, nullptr);
        // Waits until the simulator has logged monitoring for device 201, so calls made by a test
        // reach a line that is ready. A negative result fails setup.
        ASSERT_GE(m_sim.waitForOutput(QStringLiteral("MonitorStart 201")), 0);
        // The lambda reads m_line at each dial rather than copying the pointer once.
        m_queue = std::make_unique<DialRequestQueue>([this] { return m_line; });

        m_controller = std::make_unique<DialWindowController>(parts());
        m_window = m_controller->dialWindow();
        // Moving before the window is shown gives it a known starting place on screen.
        m_window->move(80, 60);
        m_controller->showDialWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // Keys, and the menu validation that follows the focus, start from the number field.
        field()->setFocus();
    }

    void TearDown() override
    {
        // The controller holds lambdas that capture this and raw pointers into the fixture, so it
        // goes first, while the line still exists. The connections are disconnected after it.
        m_controller.reset();
        m_manager.disconnectAllConnections();
    }

    DialWindowController::Parts parts()
    {
        DialWindowController::Parts parts;
        parts.defaults = &m_defaults;
        parts.searchController = m_search.get();
        parts.history = m_history.get();
        parts.alerts = &m_alerts;
        // m_lineGone lets a test simulate having no default connection without removing the line
        // from the manager.
        parts.defaultConnection = [this] { return m_lineGone ? nullptr : m_line; };
        parts.dial = [this](const QString& number, DialWindowController::Completion done) {
            m_queue->dial(number, std::move(done));
        };
        // Every placed call is passed to the tracker. One call gives a number 10000 points and two
        // give 20000.
        parts.noteCall = [this](const QString& number) { m_tracker->noteCallForNumber(number); };
        return parts;
    }

    CalledContactsStore historyStore() const
    {
        // The same file backs the controller's history and any second history a test loads to
        // check what was stored.
        return CalledContactsStore(m_folder.filePath(QStringLiteral("data/CalledContacts30.data")));
    }
    KVTextField* field() const { return m_controller->dialWindow()->numberInputText(); }
    ContactTableView* completion() const { return m_controller->completionTableView(); }

    // Types into the field as a user does and waits until the address book's
    // answer for the whole text is in the completion list.
    void type(const QString& text, int expectedRows)
    {
        // keyClicks sends one key at a time, so several searches may start. Waiting for the
        // expected row count makes sure the answer for the whole text has arrived. The failure
        // message prints the count that was actually seen.
        QTest::keyClicks(field(), text);
        ASSERT_TRUE(OrvaneTest::waitFor(
            [&] { return m_controller->isCompletionWindowVisible() && completion()->contactModel()->rowCount() == expectedRows; },
            10s))
            << "rows: " << completion()->contactModel()->rowCount();
        // Leaves time for the completion window to resize to its new rows.
        QTest::qWait(50);
    }
    QStringList makeCallRequests() const
    {
        QStringList calls;
        // requestsOfClient is not const, hence the const_cast. Only the MakeCall requests are
        // kept, so other traffic from the line does not count.
        for (const QString& request : const_cast<PbxSimProcess&>(m_sim).requestsOfClient(1))
            if (request.startsWith(QLatin1String("MakeCall")))
                calls << request;
        return calls;
    }
    QString historyTop() const
    {
        // An empty history gives an empty string rather than touching first().
        return m_history->calledContacts().isEmpty() ? QString() : m_history->calledContacts().first()->name();
    }

    // Members are built in declaration order. The folder therefore exists before the defaults file
    // path inside it is used, and m_defaults exists before the manager takes its address.
    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    std::unique_ptr<AddressBook> m_book;
    std::unique_ptr<ContactSearchController> m_search;
    std::unique_ptr<PreferencesManager> m_store;
    std::unique_ptr<CallTracker> m_tracker;
    std::unique_ptr<CalledContactsHistory> m_history;
    KVRecordingAlertPresenter m_alerts;
    PbxSimProcess m_sim;
    KVConnectionManager m_manager { &m_defaults };
    KVTelephonyConnection* m_line = nullptr;
    bool m_lineGone = false;
    std::unique_ptr<DialRequestQueue> m_queue;
    std::unique_ptr<DialWindowController> m_controller;
    DialWindow* m_window = nullptr;
};

} // namespace

TEST_F(DialWindowTest, TypingANamePickingTheSecondNumberWithTheArrowKeysAndReturnCallsIt)
{
    const QImage collapsed = screenshot(m_window, QStringLiteral("dial-window-collapsed.png"));
    EXPECT_FALSE(collapsed.isNull());
    EXPECT_TRUE(m_controller->isCollapsed());
    // The window starts collapsed at exactly the collapsed height from the metrics.
    EXPECT_EQ(m_window->height(), m_controller->metrics().collapsedHeight);

    type(QStringLiteral("Ann"), 3);
    // The typed text first, selected; then the matching people.
    EXPECT_EQ(completion()->selectedRow(), 0);
    EXPECT_EQ(completion()->contactAtRow(0)->name(), QStringLiteral("Ann"));
    EXPECT_EQ(completion()->contactAtRow(1)->name(), QStringLiteral("Ann Lee"));
    const QRect fieldFrame(field()->mapToGlobal(QPoint(0, 0)), field()->size());
    // QRect::bottom is top + height - 1, hence the + 1 for "directly under".
    EXPECT_EQ(m_controller->completionWindow()->geometry().top(), fieldFrame.bottom() + 1) << "right under the field";
    // As high as its three rows.
    EXPECT_EQ(m_controller->completionWindow()->height(), 3 * m_controller->metrics().lineHeight + 2 * completion()->frameWidth());
    EXPECT_FALSE(screenshot(m_controller->completionWindow(), QStringLiteral("dial-window-completion.png")).isNull());

    // Down selects row 1 (Ann Lee), and Right moves that contact from its WORK number to its CELL
    // number.
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Right);
    const ContactPtr ann = completion()->contactAtRow(1);
    EXPECT_EQ(ann->selectedNumberString(), QStringLiteral("0171 5550101"));
    QTest::keyClick(field(), Qt::Key_Return);

    EXPECT_FALSE(m_controller->isCompletionWindowVisible());
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !makeCallRequests().isEmpty(); }, 10s));
    // The request is matched on the digits 1715550101 only, so the test does not depend on how the
    // full dialled string is formatted.
    EXPECT_TRUE(makeCallRequests().first().contains(QLatin1String("1715550101"))) << makeCallRequests().join(u'|').toStdString();
    EXPECT_EQ(m_controller->lastCalledContact(), ann);
    EXPECT_EQ(m_window->calledNumberDisplayText()->text(), ann->localizedTypeOfSelectedNumber() + QStringLiteral(": 0171 5550101"));
    // One call gives the dialled number 10000 points.
    EXPECT_EQ(m_tracker->pointsForNumber(QStringLiteral("0171 5550101")), 10000);

    // At the top of the history, with the number chosen, also after a restart.
    CalledContactsHistory afterRestart(historyStore(), m_defaults);
    afterRestart.load();
    ASSERT_FALSE(afterRestart.calledContacts().isEmpty());
    EXPECT_EQ(afterRestart.calledContacts().first()->name(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(afterRestart.calledContacts().first()->selectedNumberString(), QStringLiteral("0171 5550101"));
}

TEST_F(DialWindowTest, ReturnOnARowWithoutDigitsBeepsAndCallsNothing)
{
    // Nobody matches "zzz", so the only row is the typed text, which has no digits.
    type(QStringLiteral("zzz"), 1);
    QTest::keyClick(field(), Qt::Key_Return);
    // Allows time for a dial request to reach the simulator if one had been sent, so that the
    // empty check means something.
    QTest::qWait(300);
    EXPECT_TRUE(makeCallRequests().isEmpty());
    EXPECT_TRUE(m_history->calledContacts().isEmpty());
    EXPECT_TRUE(m_controller->isCompletionWindowVisible());
    // Escape closes the list; Return then searches again and opens it.
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(m_controller->isCompletionWindowVisible());
    // With the list closed, Return starts a new search instead of dialling.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return m_controller->isCompletionWindowVisible(); }, 5s));
}

TEST_F(DialWindowTest, CompletionListShowsEightOfTwelveRowsAndOpensAboveTheFieldNearTheBottom)
{
    type(QStringLiteral("Person"), 12);
    const int border = 2 * completion()->frameWidth();
    const int lineHeight = m_controller->metrics().lineHeight;
    // Twelve results still give a list only 8 rows high.
    EXPECT_EQ(m_controller->completionWindow()->height(), 8 * lineHeight + border);
    // Down walks the list, stopping at its end; Up stops at row 0.
    for (int i = 0; i < 14; ++i)
        QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(completion()->selectedRow(), 11);
    for (int i = 0; i < 14; ++i)
        QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(completion()->selectedRow(), 0);

    QTest::keyClick(field(), Qt::Key_Escape);
    // Clearing the field makes the next "Person" a new search of the whole text.
    field()->clear();
    const QRect screen = m_window->screen()->availableGeometry();
    // This leaves 20 points below the window, less than the list's full 8-row height. The list
    // must open above the field.
    m_window->move(80, screen.bottom() - m_window->frameGeometry().height() - 20);
    QTest::qWait(100);
    type(QStringLiteral("Person"), 12);
    const QRect fieldFrame(field()->mapToGlobal(QPoint(0, 0)), field()->size());
    // The list ends at the row just above the field's top edge.
    EXPECT_EQ(m_controller->completionWindow()->geometry().bottom(), fieldFrame.top() - 1) << "above the field";
}

TEST_F(DialWindowTest, ASecondCallOnABusyLineIsRefusedButRemembered)
{
    // Marking the line connected makes it look busy.
    m_line->setCallState(KVCallStateConnected);
    StderrCapture log;
    // The extra spaces are collapsed and trimmed: the history stores "030 999".
    m_controller->makeCallToNumber(QStringLiteral("  030   999 "));
    QTest::qWait(300);
    // A refused call logs exactly one line and sends no MakeCall, but it still goes into the
    // history.
    EXPECT_EQ(log.occurrencesOf(QStringLiteral("outbound call ongoing - not dialing")), 1);
    EXPECT_TRUE(makeCallRequests().isEmpty());
    EXPECT_EQ(historyTop(), QStringLiteral("030 999"));

    // With this default set, a second call on the busy line goes out, and exactly one MakeCall
    // arrives.
    m_defaults.setBool(true, QStringLiteral("AllowSecondCallOnActiveConnection"));
    m_controller->makeCallToNumber(QStringLiteral("030 888"));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return makeCallRequests().size() == 1; }, 10s));
}

TEST_F(DialWindowTest, DialsAnInternationalNumberWithoutTheErroneousZero)
{
    QSignalSpy placed(m_controller.get(), &DialWindowController::callPlaced);
    bool dialled = false;
    // The "(0)" after the country code is dropped. The signal and the tracker both use "+49 89
    // 123456", and the dialled request never contains 49089.
    m_controller->makeCallToNumber(QStringLiteral("+49 (0)89 123456"), [&](bool ok) { dialled = ok; });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return placed.count() == 1; }, 10s));
    EXPECT_TRUE(dialled);
    EXPECT_EQ(placed.first().first().toString(), QStringLiteral("+49 89 123456"));
    EXPECT_EQ(m_tracker->pointsForNumber(QStringLiteral("+49 89 123456")), 10000);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !makeCallRequests().isEmpty(); }, 10s));
    EXPECT_FALSE(makeCallRequests().first().contains(QLatin1String("49089"))) << makeCallRequests().first().toStdString();
}

TEST_F(DialWindowTest, WithoutALineTheUserIsToldAndTheCallIsStillInTheHistory)
{
    // The default connection now returns null. The completion runs before makeCallToNumber
    // returns, which is why answered is checked right away with no wait.
    m_lineGone = true;
    bool answered = false, dialled = true;
    m_controller->makeCallToNumber(QStringLiteral("030 777"), [&](bool ok) { answered = true; dialled = ok; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(dialled);
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().messageText, QStringLiteral("Connection Error"));
    EXPECT_EQ(m_alerts.alerts().first().informativeText, QStringLiteral("No connection selected for calling."));
    EXPECT_EQ(historyTop(), QStringLiteral("030 777"));
}

TEST_F(DialWindowTest, ExpandsToTheStoredLinesSnapsWhileResizingAndKeepsTheTopEdge)
{
    // Four calls give the history four rows, enough for the line counts used below.
    for (int i = 1; i <= 4; ++i)
        m_controller->makeCallToNumber(QStringLiteral("030 55%1").arg(i));
    const DialWindowMetrics& m = m_controller->metrics();
    // One stored line makes the expanded height expandedHeight(1).
    m_defaults.setInteger(1, QStringLiteral("CalledContactListDisplayLineCount"));
    m_controller->toggleDialWindowState(true); // the menu item: expand
    EXPECT_FALSE(m_controller->isCollapsed());
    // Expanded is stored as DialWindowState false.
    EXPECT_FALSE(m_defaults.boolForKey(QStringLiteral("DialWindowState")));
    EXPECT_EQ(m_controller->toggleHistoryTitle(), QStringLiteral("Hide Call History"));
    EXPECT_EQ(m_window->height(), m.expandedHeight(1));

    // Three lines and half a line snap down to three. The wait covers snapping that happens after
    // the resize. The new count of 3 is stored.
    m_window->resize(m_window->width(), m.expandedHeight(3) + m.lineHeight / 2);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_window->height() == m.expandedHeight(3); }, 5s))
        << m_window->height();
    EXPECT_EQ(m_defaults.integerForKey(QStringLiteral("CalledContactListDisplayLineCount")), 3);
    // Shrinking to one line snaps the window, but the stored count stays 3.
    m_window->resize(m_window->width(), m.expandedHeight(1));
    QTest::qWait(100);
    EXPECT_EQ(m_defaults.integerForKey(QStringLiteral("CalledContactListDisplayLineCount")), 3)
        << "one line is not stored";
    m_window->resize(m_window->width(), m.expandedHeight(4));
    QTest::qWait(100);
    EXPECT_FALSE(screenshot(m_window, QStringLiteral("dial-window-expanded.png")).isNull());

    // Moved while expanded, then collapsed: the top edge stays.
    m_window->move(140, 200);
    QTest::qWait(100);
    // Collapsing keeps this top edge and changes only the height.
    const int top = m_window->geometry().top();
    m_window->windowFrameSwitch()->click(); // the triangle: collapse
    EXPECT_TRUE(m_controller->isCollapsed());
    EXPECT_EQ(m_window->geometry().top(), top);
    EXPECT_EQ(m_window->height(), m.collapsedHeight);
    EXPECT_EQ(m_controller->toggleHistoryTitle(), QStringLiteral("Show Call History"));
}

TEST_F(DialWindowTest, HistoryRowsCallOnDoubleClickAndClearAndCopyFollowTheFocus)
{
    // The simulator's line keeps each call: calls follow one another here.
    m_defaults.setBool(true, QStringLiteral("AllowSecondCallOnActiveConnection"));
    // Afterwards 030 222 is row 0 and 030 111 is row 1.
    m_controller->makeCallToNumber(QStringLiteral("030 111"));
    m_controller->makeCallToNumber(QStringLiteral("030 222"));
    // false means expanded, as with the stored DialWindowState.
    m_controller->setDialWindowState(false);
    ContactTableView* history = m_controller->calledContactsTableView();
    EXPECT_EQ(history->selectedRow(), 0);
    // While the number field has the focus, Clear is disabled and Copy is enabled.
    EXPECT_FALSE(m_controller->validateMenuItem(DialWindowController::Action::Clear));
    EXPECT_TRUE(m_controller->validateMenuItem(DialWindowController::Action::Copy));
    history->setFocus();
    // Lets the focus change reach the controller before the menu item is validated again.
    QTest::qWait(50);
    history->selectRow(1);
    EXPECT_TRUE(m_controller->validateMenuItem(DialWindowController::Action::Clear));
    // Copy takes the number of the selected history row, 030 111.
    m_controller->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("030 111"));
    // Return on a history row calls its number again and moves it to the top. The check after
    // Delete shows this takes no second row.
    QTest::keyClick(history, Qt::Key_Return);
    EXPECT_EQ(historyTop(), QStringLiteral("030 111"));
    // Three MakeCall requests: the two direct calls and the one from the history row.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return makeCallRequests().size() == 3; }, 10s)) << makeCallRequests().join(u'|').toStdString();
    history->setFocus();
    // Row 1 is now 030 222. Deleting it leaves only 030 111.
    history->selectRow(1);
    QTest::keyClick(history, Qt::Key_Delete);
    ASSERT_EQ(m_history->calledContacts().size(), 1);
    EXPECT_EQ(historyTop(), QStringLiteral("030 111"));
}

TEST_F(DialWindowTest, CallPointsWindowListsTheNumbersByPointsAndFollowsTheTracker)
{
    // The window takes its numbers and points from the tracker, and the contact names from the
    // current history.
    CallPointsWindow window(m_tracker.get(), [this] { return m_history->calledContacts(); });
    window.move(480, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.table()->rowCount(), 0);
    // Down then Return with no Right calls Ann Lee's first number, 030 1234567, which gets 10000
    // points.
    type(QStringLiteral("Ann"), 3);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Return);
    // Two calls to the same number give it 20000 points, so it sorts above Ann Lee's number.
    m_controller->makeCallToNumber(QStringLiteral("030 4711"));
    m_controller->makeCallToNumber(QStringLiteral("030 4711"));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return window.table()->rowCount() == 2 && window.callList().first().points == 20000; }, 10s));
    EXPECT_EQ(window.callList().at(0).number, QStringLiteral("030 4711"));
    EXPECT_EQ(window.callList().at(1).number, QStringLiteral("030 1234567"));
    EXPECT_EQ(window.callList().at(1).points, 10000);
    // Column 2 shows the name of the history contact that the number belongs to.
    EXPECT_EQ(window.table()->item(1, 2)->text(), QStringLiteral("Ann Lee"));
    EXPECT_FALSE(screenshot(&window, QStringLiteral("call-points-window.png")).isNull());
}

TEST_F(DialWindowTest, OpensWhereItWasLeftAndOnTheScreen)
{
    m_window->move(210, 170);
    QTest::qWait(800); // the place is written once the window rests
    const QPoint place = m_window->geometry().topLeft();
    // Destroying the controller and building a new one reads the stored position again.
    m_controller.reset();
    m_controller = std::make_unique<DialWindowController>(parts());
    EXPECT_EQ(m_controller->dialWindow()->geometry().topLeft(), place);

    // A place on a screen that is gone: centred on the screen there is.
    m_defaults.setString(QStringLiteral("-5000 -5000"), QStringLiteral("DialWindowPosition"));
    m_controller.reset();
    m_controller = std::make_unique<DialWindowController>(parts());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(m_controller->dialWindow()->geometry().topLeft()));
}
