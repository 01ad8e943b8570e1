// The settings window as a new user meets it: a Telbrix line set up by
// typing into the fields, taken over by the connection manager when the
// window closes (the PBX simulator sees the monitor request), the test
// button's plain-word results, nothing stored when the application quits
// with the window open, and the "+" button with one installed type.

#include "PreferencesTestSupport.h"

#include "preferences/CallHandlingPane.h"
#include "preferences/ConnectionSettingsAuthority.h"
#include "preferences/ConnectionSettingsView.h"
#include "preferences/ConnectionTester.h"
#include "preferences/ConnectionsPane.h"

#include "support/PbxSimProcess.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Bundle identifiers the manager uses to find the two built plug-ins.
const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");
const QString kTiptel = QStringLiteral("org.orvane.plugin.tiptel");

// The shape the preferences manager stores for each connection: a plug-in identifier plus that
// connection's configuration map.
QVariantMap descriptionOf(const QString& plugin, const QVariantMap& configuration)
{
    return { { QStringLiteral("pluginIdentifier"), plugin }, { QStringLiteral("configuration"), configuration } };
}

// Returns the configuration of the first description for the plug-in, or an empty map if there is
// none, so value() then gives an empty string.
QVariantMap storedConfiguration(const PreferencesManager& preferences, const QString& plugin)
{
    for (const QVariant& description : preferences.connectionDescriptions())
        if (description.toMap().value(QStringLiteral("pluginIdentifier")).toString() == plugin)
            return description.toMap().value(QStringLiteral("configuration")).toMap();
    return {};
}

void typeInto(QLineEdit* edit, const QString& text)
{
    ASSERT_NE(edit, nullptr);
    // Clears the field with selectAll and Backspace, then types each character as a key event.
    // Unlike setText, this makes the line edit emit textEdited for every key, just as it would for
    // a user.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

using PreferencesWindow = PreferencesWindowFixture;

TEST_F(PreferencesWindow, newUserSetsUpATelbrixLineByTypingAndTheManagerConnectsItOnClose)
{
    PbxSimProcess sim;
    // The simulator's port becomes the Telbrix port typed in below, so the test button and the
    // manager reach this process.
    ASSERT_TRUE(sim.start());
    // What the window must leave alone: another setting, another connection.
    m_defaults.setString(QStringLiteral("keep me"), QStringLiteral("SomeOtherSetting"));
    m_preferences.addConnectionDescription(descriptionOf(kTiptel,
        { { QStringLiteral("name"), QStringLiteral("Desk") }, { QStringLiteral("isActive"), QStringLiteral("NO") },
            { QStringLiteral("serialDeviceName"), QStringLiteral("/dev/ttyUSB7") },
            { QStringLiteral("TiptelDialingMillisecondDelay"), 50 } }));
    registerPlugins();
    // Started before the window opens, so the existing Tiptel connection is already in the list.
    m_manager.initiateConfiguredConnections();

    PreferencesPanelController& prefs = window();
    prefs.showWindowForFirstRun();
    ConnectionsPane* pane = prefs.connectionsPane();
    ConnectionSettingsView* view = pane->settingsView();
    bool offeredTelbrix = false;
    // Has to be armed before the click, because the click does not return until the type dialog
    // closes. Telbrix must also be the first entry the dialog offers.
    answerNextDialog([&](QDialog* dialog) {
        auto* types = dialog->findChild<QComboBox*>();
        offeredTelbrix = types->findText(QStringLiteral("Telbrix")) == 0;
        types->setCurrentIndex(types->findText(QStringLiteral("Telbrix")));
        dialog->accept();
    });
    QTest::mouseClick(pane->addButton(), Qt::LeftButton);
    EXPECT_TRUE(offeredTelbrix) << "Telbrix comes first among the types";
    // The existing Tiptel connection plus the new Telbrix one; the view now shows the new one.
    ASSERT_EQ(m_manager.connectionList().count(), 2);
    ASSERT_EQ(view->connection()->plugin()->pluginIdentifier(), kTelbrix);

    EXPECT_EQ(view->tabs()->tabText(1), QStringLiteral("Server"));
    view->tabs()->setCurrentIndex(1);
    // Wrong values are flagged next to their field as they are typed.
    typeInto(view->fieldEditor(QStringLiteral("port")), QStringLiteral("70000"));
    EXPECT_TRUE(view->shownProblem(QStringLiteral("port")).contains(QStringLiteral("1 to 65535")));
    typeInto(view->fieldEditor(QStringLiteral("deviceCode")), QStringLiteral("2o1"));
    EXPECT_TRUE(view->shownProblem(QStringLiteral("deviceCode")).contains(QStringLiteral("digits")));
    // The server is still empty at this point, so it shows Required.
    EXPECT_EQ(view->shownProblem(QStringLiteral("server")), QStringLiteral("Required."));

    typeInto(view->fieldEditor(QStringLiteral("server")), QStringLiteral("127.0.0.1"));
    typeInto(view->fieldEditor(QStringLiteral("port")), QString::number(sim.port()));
    typeInto(view->fieldEditor(QStringLiteral("deviceCode")), QStringLiteral("201"));
    view->tabs()->setCurrentIndex(0);
    typeInto(view->fieldEditor(QStringLiteral("areaCode")), QStringLiteral("30"));
    typeInto(view->fieldEditor(QStringLiteral("companyCode")), QStringLiteral("1234"));
    // Back on the server tab, all three fields typed correctly must show no problem.
    view->tabs()->setCurrentIndex(1);
    for (const QString& key : { QStringLiteral("server"), QStringLiteral("port"), QStringLiteral("deviceCode") })
        EXPECT_TRUE(view->shownProblem(key).isEmpty()) << key.toStdString();

    QTest::mouseClick(view->testButton(), Qt::LeftButton);
    // The test button is disabled while the test runs, so its re-enabling marks the end. The wait
    // allows up to 20 s.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return view->testButton()->isEnabled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(view->testResult()->text(),
        QStringLiteral("connected and logged in to the telephone system at 127.0.0.1:%1").arg(sim.port()));
    // Typed values stay in memory until the window closes; the store still has no server.
    EXPECT_TRUE(storedConfiguration(m_preferences, kTelbrix).value(QStringLiteral("server")).toString().isEmpty())
        << "nothing is stored before the window closes";

    int closedNotifications = 0;
    QObject context;
    // The observer lives as long as the context object on this stack frame, and counts each close
    // notification.
    NotificationCenter::defaultCenter().addObserver(&context, QStringLiteral("PreferencesWindowClosed"), nullptr,
        [&](const KVNotification&) { ++closedNotifications; });
    prefs.close();
    // Closing stores the settings, and the manager then connects the new line: the simulator
    // receives MonitorStart with the device code 201. waitForOutput returns a non-negative value
    // once that text appears.
    EXPECT_GE(sim.waitForOutput(QStringLiteral("MonitorStart 201")), 0) << "the manager took the line over";
    EXPECT_EQ(closedNotifications, 1);
    EXPECT_EQ(m_validations, 1);

    // A fresh UserDefaults and PreferencesManager read the file again, which shows the values
    // reached the disk and not only memory.
    UserDefaults reread(defaultsPath());
    PreferencesManager stored(reread, QStringLiteral("org.orvane.Orvane"), m_root.filePath(QStringLiteral("data")));
    const QVariantMap line = storedConfiguration(stored, kTelbrix);
    EXPECT_EQ(line.value(QStringLiteral("server")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(line.value(QStringLiteral("port")).toString(), QString::number(sim.port()));
    EXPECT_EQ(line.value(QStringLiteral("deviceCode")).toString(), QStringLiteral("201"));
    // The Tiptel connection and the unrelated setting come back unchanged.
    const QVariantMap desk = storedConfiguration(stored, kTiptel);
    EXPECT_EQ(desk.value(QStringLiteral("TiptelDialingMillisecondDelay")).toInt(), 50);
    EXPECT_EQ(desk.value(QStringLiteral("serialDeviceName")).toString(), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(reread.stringForKey(QStringLiteral("SomeOtherSetting")), QStringLiteral("keep me"));
}

TEST_F(PreferencesWindow, quittingWithTheWindowOpenStoresNothing)
{
    registerPlugins();
    m_preferences.addConnectionDescription(descriptionOf(kTelbrix,
        { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("isActive"), QStringLiteral("NO") },
            { QStringLiteral("server"), QStringLiteral("pbx.example.com") } }));
    m_manager.initiateConfiguredConnections();
    PreferencesPanelController& prefs = window();
    prefs.showWindow();
    ConnectionSettingsView* view = prefs.connectionsPane()->settingsView();
    typeInto(view->fieldEditor(QStringLiteral("server")), QStringLiteral("elsewhere.example.com"));
    QStringList closed;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(&context, QStringLiteral("PreferencesWindowClosed"), nullptr,
        [&](const KVNotification&) { closed << QStringLiteral("closed"); });

    // With the shutdown flag set, closing drops the edited server, runs no validation and posts no
    // close notification.
    m_shuttingDown = true;
    prefs.close();
    EXPECT_EQ(storedConfiguration(m_preferences, kTelbrix).value(QStringLiteral("server")).toString(),
        QStringLiteral("pbx.example.com"));
    EXPECT_EQ(m_validations, 0);
    EXPECT_TRUE(closed.isEmpty());
}

TEST_F(PreferencesWindow, oneInstalledTypeIsAddedWithoutAsking)
{
    QTemporaryDir plugins;
    // The temporary plug-in folder holds only a link to the Telbrix bundle, so exactly one
    // connection type is installed.
    ASSERT_TRUE(QFile::link(OrvaneTest::buildDir() + QStringLiteral("/plugins/Telbrix.orvaneconnection"),
        plugins.filePath(QStringLiteral("Telbrix.orvaneconnection"))));
    registerPlugins(plugins.path());
    ASSERT_EQ(m_manager.availableConnectionTypeNames(), QStringList { QStringLiteral("Telbrix") });
    PreferencesPanelController& prefs = window();
    prefs.showWindow();
    bool asked = false;
    // Armed only to notice a dialog. If none appears, the timer keeps polling until the fixture is
    // torn down.
    answerNextDialog([&](QDialog* dialog) {
        asked = true;
        dialog->reject();
    });
    QTest::mouseClick(prefs.connectionsPane()->addButton(), Qt::LeftButton);
    EXPECT_FALSE(asked);
    ASSERT_EQ(m_manager.connectionList().count(), 1);
    EXPECT_EQ(prefs.connectionsPane()->connectionList()->currentRow(), 0);
    // The added connection is selected in row 0 and marked as new.
    EXPECT_TRUE(m_manager.connectionList().connections().first()->isNewConnection());
}

TEST_F(PreferencesWindow, firstOpeningMovesAnInactiveSelectionToTheNextActiveConnection)
{
    registerPlugins();
    // Three Telbrix connections named after their state. Rows 0 and 1 are inactive, row 2 is
    // active.
    for (const char* active : { "NO", "NO", "YES" })
        m_preferences.addConnectionDescription(descriptionOf(kTelbrix,
            { { QStringLiteral("name"), QString::fromLatin1(active) }, { QStringLiteral("isActive"), QString::fromLatin1(active) } }));
    m_manager.initiateConfiguredConnections();
    PreferencesPanelController& prefs = window();
    prefs.showWindow();
    // The first opening moves the selection past the inactive rows to row 2.
    EXPECT_EQ(prefs.connectionsPane()->connectionList()->currentRow(), 2);
    const QListWidgetItem* inactive = prefs.connectionsPane()->connectionList()->item(0);
    const QListWidgetItem* active = prefs.connectionsPane()->connectionList()->item(2);
    EXPECT_NE(inactive->foreground().color(), active->foreground().color()) << "inactive rows are dimmed";
}

TEST_F(PreferencesWindow, connectionTestSaysInPlainWordsWhatIsWrong)
{
    registerPlugins();
    KVOrvanePlugin* telbrix = m_manager.pluginWithBundleIdentifier(kTelbrix);
    ASSERT_NE(telbrix, nullptr);
    PbxSimProcess refusing;
    ASSERT_TRUE(refusing.start());
    // Tells the simulator to fail the session answer, so a login is refused even though the
    // connection is accepted; the simulator's reply starts with ok.
    ASSERT_TRUE(refusing.command(QStringLiteral("session-answer fail")).startsWith(QStringLiteral("ok")));
    // A port the helper reports as free, used for the refused-connection case.
    const quint16 closedPort = OrvaneTest::freeTcpPort();

    struct Case
    {
        QString server;
        QString port;
        QString expected;
    };
    // Invalid fields are reported as the field label plus its problem. A missing company code is
    // asked for as the trunk number. The reserved .invalid domain never resolves, which gives the
    // not-found case.
    const Case cases[] = {
        { QStringLiteral("127.0.0.1"), QString::number(closedPort),
            QStringLiteral("connection refused by 127.0.0.1:%1 - check server and port").arg(closedPort) },
        { QStringLiteral("127.0.0.1"), QString::number(refusing.port()),
            QStringLiteral("login refused by the telephone system") },
        { QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("Port: The port is a number from 1 to 65535.") },
        { QString(), QStringLiteral("7001"), QStringLiteral("Server: Required.") },
        { QStringLiteral("127.0.0.1"), QString::number(refusing.port()) + QStringLiteral("#nocompany"),
            QStringLiteral("please fill in first: trunk number") },
        { QStringLiteral("no-such-host.invalid"), QStringLiteral("7001"),
            QStringLiteral("the server no-such-host.invalid was not found - check the server name") },
    };
    for (const Case& test : cases) {
        // A fresh tester and spy for each case, so the finished count starts again at 0.
        ConnectionTester tester;
        QSignalSpy finished(&tester, &ConnectionTester::finished);
        QVariantMap configuration = telbrix->defaultConfiguration();
        configuration.insert(QStringLiteral("server"), test.server);
        // The text before # is the port; section returns the whole string when there is no #. The
        // #nocompany marker only decides whether companyCode is set.
        configuration.insert(QStringLiteral("port"), test.port.section(u'#', 0, 0));
        configuration.insert(QStringLiteral("deviceCode"), QStringLiteral("201"));
        if (!test.port.endsWith(QStringLiteral("#nocompany")))
            configuration.insert(QStringLiteral("companyCode"), QStringLiteral("1234"));
        tester.test(telbrix, configuration);
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return finished.count() == 1; }, std::chrono::seconds(25)))
            << test.expected.toStdString();
        // The first signal argument is false for every case here; the second is the message shown
        // to the user.
        EXPECT_FALSE(finished.first().at(0).toBool());
        EXPECT_EQ(finished.first().at(1).toString(), test.expected);
    }
}

namespace {

// The system's answer, as the polkit authority would give it.
class RecordingAuthority : public ConnectionSettingsAuthority
{
public:
    // What a non-interactive question returns; false by default, so the settings start locked.
    bool answer = false;
    // One entry per question, in the order asked.
    QList<bool> asked; // interactive or not, per question
    void checkAuthorization(bool interactive, std::function<void(bool)> done) override
    {
        asked << interactive;
        // Calls back at once. An interactive question is always granted, as if the user entered
        // the password; otherwise the result is answer.
        done(answer || interactive);
    }
};

} // namespace

TEST_F(PreferencesWindow, telbrixSettingsStayLockedUntilTheUserAuthorizes)
{
    registerPlugins();
    m_preferences.addConnectionDescription(descriptionOf(kTelbrix,
        { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("isActive"), QStringLiteral("NO") } }));
    m_preferences.addConnectionDescription(descriptionOf(kTiptel,
        { { QStringLiteral("name"), QStringLiteral("Desk") }, { QStringLiteral("isActive"), QStringLiteral("NO") } }));
    m_manager.initiateConfiguredConnections();
    RecordingAuthority authority;
    // Set before window(), which reads m_authority only when it builds the controller.
    m_authority = &authority;
    PreferencesPanelController& prefs = window();
    prefs.showWindow();
    ConnectionsPane* pane = prefs.connectionsPane();
    ConnectionSettingsView* view = pane->settingsView();
    ASSERT_EQ(view->connection()->plugin()->pluginIdentifier(), kTelbrix);
    // Opening the window with Telbrix selected asks once, non-interactively. With answer false,
    // the server field is disabled and the lock button is shown.
    EXPECT_EQ(authority.asked, QList<bool> { false }) << "asked once, without a password dialog";
    EXPECT_FALSE(pane->selectedConnectionSettingsAreUnlocked());
    EXPECT_FALSE(view->fieldEditor(QStringLiteral("server"))->isEnabled());
    EXPECT_FALSE(pane->lockButton()->isHidden());

    // The telephone's plug-in asks for nothing.
    pane->connectionList()->setCurrentRow(1);
    EXPECT_TRUE(pane->selectedConnectionSettingsAreUnlocked());
    EXPECT_TRUE(pane->lockButton()->isHidden());

    pane->connectionList()->setCurrentRow(0);
    // The click asks again, this time interactively, and the grant enables the server field.
    QTest::mouseClick(pane->lockButton(), Qt::LeftButton);
    EXPECT_EQ(authority.asked.last(), true) << "the click lets the desktop ask for the password";
    EXPECT_TRUE(view->fieldEditor(QStringLiteral("server"))->isEnabled());
}

TEST_F(PreferencesWindow, onlyOneConnectionStaysTheDefault)
{
    registerPlugins();
    for (const char* name : { "Office", "Home" })
        m_preferences.addConnectionDescription(descriptionOf(kTelbrix,
            { { QStringLiteral("name"), QString::fromLatin1(name) }, { QStringLiteral("isActive"), QStringLiteral("NO") },
                { QStringLiteral("isDefault"), QStringLiteral("YES") } }));
    m_manager.initiateConfiguredConnections();
    PreferencesPanelController& prefs = window();
    prefs.showWindow();
    ConnectionsPane* pane = prefs.connectionsPane();
    pane->connectionList()->setCurrentRow(1);
    auto* isDefault = pane->settingsView()->findChild<QCheckBox*>(QStringLiteral("isDefault"));
    ASSERT_NE(isDefault, nullptr);
    // Unchecked first, so the following click checks the box the way a user would; clicking an
    // already checked box would clear it.
    isDefault->setChecked(false);
    isDefault->click();
    const QList<KVTelephonyConnection*>& connections = m_manager.connectionList().connections();
    // Making the second connection the default cleared the flag on the first one.
    EXPECT_FALSE(KV::boolValue(connections.at(0)->displayConfiguration().value(QStringLiteral("isDefault"))));
    EXPECT_TRUE(KV::boolValue(connections.at(1)->displayConfiguration().value(QStringLiteral("isDefault"))));
}

TEST_F(PreferencesWindow, closingStoresTheCallHandlingChoicesAndKeepsWhatItDoesNotShow)
{
    registerPlugins();
    m_scripts = { QStringLiteral("Notify.sh") };
    // The number format is not changed in the window and should survive closing it. gone.sh is not
    // among the available scripts.
    m_defaults.setInteger(22, QStringLiteral("PhoneNumberFormatForCallScripts"));
    m_defaults.setString(QStringLiteral("gone.sh"), QStringLiteral("ActiveCallScript"));
    PreferencesPanelController& prefs = window();
    prefs.showWindow();
    prefs.showPane(PreferencesPanelController::CallHandlingPaneTag);
    QComboBox* scripts = prefs.callHandlingPane()->scriptPopup();
    // The stored script is not in the list, so the popup falls back to entry 0.
    EXPECT_EQ(scripts->currentIndex(), 0) << "a script that is no longer there shows as none";
    // The popup shows Notify without its extension, while Notify.sh is what gets stored. No
    // activated signal is emitted here, yet the check after closing expects Notify.sh to be
    // stored.
    scripts->setCurrentIndex(scripts->findText(QStringLiteral("Notify")));
    prefs.close();
    EXPECT_EQ(m_defaults.stringForKey(QStringLiteral("ActiveCallScript")), QStringLiteral("Notify.sh"));
    EXPECT_EQ(m_defaults.integerForKey(QStringLiteral("PhoneNumberFormatForCallScripts")), 22);
}
