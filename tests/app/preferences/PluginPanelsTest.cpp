// The plug-ins' advanced panels as the settings window shows them: built
// from the bundles' user-interface files, bound to the connection being
// edited (one view for every connection of a plug-in), the Tiptel device
// choice from the serial devices (a configured device that is gone stays
// listed, marked missing) and the warning after a major system upgrade.

#include "preferences/AdvancedPanelView.h"

#include "connections/KVConnectionManager.h"
#include "tiptel/ZEZeduzeAdvancedConfigPanelController.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVAdvancedConfigurationPanelController.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString tiptelPanelFile()
{
    // Resolved against the source tree rather than the build tree, so both Tiptel tests read the
    // .ui file straight from plugins/tiptel.
    return OrvaneTest::sourceDir() + QStringLiteral("/plugins/tiptel/TiptelAdvancedConfigurationPanel.ui");
}

// Creates or truncates the file and writes the bytes. A failed ASSERT_TRUE here returns only from
// this helper, not from the calling test, so a failed write also shows up later as a failure in
// the caller.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // There is no explicit close: the QFile destructor flushes and closes the file when the
    // function returns, so the file is complete before the caller uses it.
    file.write(content);
}

} // namespace

TEST(TelbrixPanel, oneViewFollowsTheConnectionBeingEdited)
{
    KVConnectionManager manager;
    // Loads the plug-ins from the build tree, so the Telbrix bundle has to be built before this
    // test can find it.
    manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
    KVOrvanePlugin* telbrix = manager.pluginWithBundleIdentifier(QStringLiteral("org.orvane.plugin.telbrix"));
    ASSERT_NE(telbrix, nullptr);
    QVariantMap base = telbrix->defaultConfiguration();
    // Both connections start from the plug-in's defaults with isActive set to NO. Only the first
    // one then gets autoOriginate YES and format 10, so the two differ in exactly those two keys.
    base.insert(QStringLiteral("isActive"), QStringLiteral("NO"));
    QVariantMap withFormat = base;
    withFormat.insert(QStringLiteral("autoOriginate"), QStringLiteral("YES"));
    withFormat.insert(QStringLiteral("standardNumberSignallingFormat"), QStringLiteral("10"));
    std::unique_ptr<KVTelephonyConnection> first(telbrix->createConnection(withFormat));
    std::unique_ptr<KVTelephonyConnection> second(telbrix->createConnection(base));
    ASSERT_TRUE(first && second);
    // Each connection's display configuration is refreshed before any view binds to it. The checks
    // at the end read displayConfiguration, which is where the panel's edits are expected to land.
    first->updateDisplayConfiguration();
    second->updateDisplayConfiguration();

    // The view is made once, from the plug-in's single advancedViewController. After the rebinding
    // below, the same autoOriginate and format widget pointers are checked again, so the view must
    // reload its widgets rather than be rebuilt.
    telbrix->advancedViewForConnection(first.get());
    std::unique_ptr<AdvancedPanelView> view(AdvancedPanelView::create(telbrix->advancedViewController()));
    ASSERT_NE(view, nullptr);
    auto* autoOriginate = view->findChild<QCheckBox*>(QStringLiteral("autoOriginate"));
    auto* format = view->findChild<QComboBox*>(QStringLiteral("standardNumberSignallingFormat"));
    ASSERT_TRUE(autoOriginate && format);
    EXPECT_TRUE(autoOriginate->isChecked());
    // The check compares the item data (the stored value), not the text shown in the combo box.
    EXPECT_EQ(format->currentData().toString(), QStringLiteral("10"));

    // Rebinding to the second connection with no new view refreshes the existing widgets. The box
    // comes out unchecked, and the format shows 12, the value that comes with the plug-in's
    // default configuration.
    telbrix->advancedViewForConnection(second.get());
    EXPECT_FALSE(autoOriginate->isChecked());
    EXPECT_EQ(format->currentData().toString(), QStringLiteral("12"));
    autoOriginate->click();
    format->setCurrentIndex(format->findData(QStringLiteral("11")));
    // setCurrentIndex by itself does not emit activated, because Qt emits that signal only for
    // user interaction. The signal is emitted by hand so the panel reacts as it would to a user's
    // choice.
    Q_EMIT format->activated(format->currentIndex());
    // Both edits reach only the connection bound last. The first connection still holds 10, so
    // rebinding leaves nothing of the new binding behind in the connection bound before.
    EXPECT_EQ(second->displayConfiguration().value(QStringLiteral("autoOriginate")).toString(), QStringLiteral("YES"));
    EXPECT_EQ(second->displayConfiguration().value(QStringLiteral("standardNumberSignallingFormat")).toString(),
        QStringLiteral("11"));
    EXPECT_EQ(first->displayConfiguration().value(QStringLiteral("standardNumberSignallingFormat")).toString(),
        QStringLiteral("10"));
}

TEST(TiptelPanel, listsTheSerialDevicesAndKeepsAMissingOneSelected)
{
    QTemporaryDir folder;
    // The controller gets this folder through TiptelPanelEnvironment, so the device list depends
    // only on the two empty files written here.
    const QString byId = folder.filePath(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString phone = byId + QStringLiteral("/usb-Tiptel_290-if00-port0");
    writeFile(phone, QByteArray());
    writeFile(byId + QStringLiteral("/usb-FTDI_FT232R-if00-port0"), QByteArray());
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));

    // The configured /dev/ttyUSB9 is not among the listed files, which makes it the missing-device
    // case.
    QVariantMap configuration { { QStringLiteral("serialDeviceName"), QStringLiteral("/dev/ttyUSB9") } };
    // The controller gets a pointer to the caller's map and writes choices back into it, as the
    // final check shows. The second environment field, an os-release path in the next test, is
    // left empty here.
    ZEZeduzeAdvancedConfigPanelController controller(tiptelPanelFile(), &configuration,
        TiptelPanelEnvironment { &defaults, QString(), byId });
    controller.loadWindowIfNeeded();
    // Only the first two entries are compared, and the expected order follows the file names
    // alphabetically. Anything listed after them does not affect this check.
    ASSERT_EQ(controller.devicePaths().mid(0, 2),
        QStringList({ byId + QStringLiteral("/usb-FTDI_FT232R-if00-port0"), phone }));

    std::unique_ptr<AdvancedPanelView> view(AdvancedPanelView::create(&controller));
    ASSERT_NE(view, nullptr);
    auto* devices = view->findChild<QComboBox*>(QStringLiteral("serialDeviceName"));
    ASSERT_NE(devices, nullptr);
    // The missing device stays selected, and only its displayed text gets missingMark appended.
    // The item data keeps the plain path, and opening the view leaves the configuration value
    // unchanged.
    EXPECT_EQ(devices->currentText(), QStringLiteral("/dev/ttyUSB9") + AdvancedPanelView::missingMark());
    EXPECT_EQ(devices->currentData().toString(), QStringLiteral("/dev/ttyUSB9"));
    EXPECT_EQ(configuration.value(QStringLiteral("serialDeviceName")).toString(), QStringLiteral("/dev/ttyUSB9"));
    // With an empty os-release path in the environment, the system-version warning label stays
    // hidden.
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("theOSVersionWarning"))->isHidden());
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("theUSBWebpageNotice"))->text().contains(QStringLiteral("href=")));

    // Choosing the telephone's device stores its stable name.
    devices->setCurrentIndex(devices->findData(phone));
    // The same manual activated emission as in the Telbrix test. The value stored afterwards is
    // the full by-id path of the chosen file.
    Q_EMIT devices->activated(devices->currentIndex());
    EXPECT_EQ(configuration.value(QStringLiteral("serialDeviceName")).toString(), phone);
}

TEST(TiptelPanel, warnsAfterAMajorSystemUpgradeOnly)
{
    QTemporaryDir folder;
    const QString osRelease = folder.filePath(QStringLiteral("os-release"));
    // The running system is given only as this os-release file with NAME and VERSION_ID. The
    // expected warning text names the stored version, not the running one.
    writeFile(osRelease, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    struct Case
    {
        // The empty string never reaches defaults: the loop skips setString for it, so that case
        // has no stored key at all.
        QString stored;   // "TiptelHighestWorkingOsVersion"; empty: absent
        bool warns;
    };
    // Against a running version 12, only the older 11 warns. An equal major version, 12 with a
    // minor part (12.4), a newer 13, or no stored value at all gives no warning.
    const Case cases[] = {
        { QString(), false },
        { QStringLiteral("Debian GNU/Linux 12"), false },
        { QStringLiteral("Debian GNU/Linux 12.4"), false },
        { QStringLiteral("Debian GNU/Linux 11"), true },
        { QStringLiteral("Debian GNU/Linux 13"), false },
    };
    for (const Case& test : cases) {
        // Each case writes its own defaults file, named from the hash of its stored string, so a
        // value stored by one case is not picked up by the next.
        UserDefaults defaults(folder.filePath(QStringLiteral("defaults-%1.plist").arg(qHash(test.stored))));
        // UserDefaults::setString takes the value first and the key second, the same order as
        // elsewhere in these tests.
        if (!test.stored.isEmpty())
            defaults.setString(test.stored, QStringLiteral("TiptelHighestWorkingOsVersion"));
        QVariantMap configuration;
        ZEZeduzeAdvancedConfigPanelController controller(tiptelPanelFile(), &configuration,
            TiptelPanelEnvironment { &defaults, osRelease, folder.filePath(QStringLiteral("none")) });
        controller.loadWindowIfNeeded();
        // Streaming the stored string into the failure message tells you which row of the table
        // failed.
        EXPECT_EQ(!controller.usbDriverUpdateWarning().isEmpty(), test.warns) << test.stored.toStdString();
        // The exact wording is checked only in the warning case, because the other cases expect an
        // empty warning.
        if (test.warns)
            EXPECT_EQ(controller.usbDriverUpdateWarning(),
                QStringLiteral("You have last connected to the phone using an older operating system version: "
                               "Debian GNU/Linux 11\nYou may have to update the phone's USB driver."));
    }
}
