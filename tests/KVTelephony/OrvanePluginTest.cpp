// The plug-in base class, its bundle, the advanced panel controller and the
// registries of classes by name.
#include "support/TestEnvironment.h"
#include "support/StderrCapture.h"

#include "KVTelephony/KVAdvancedConfigurationPanelController.h"
#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVClassRegistry.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVPropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

// Shorthand that turns a UTF-8 literal into a QString; every key and value in these tests goes
// through it.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Panel controller whose loadWindow makes a bare QObject carrying a height property of 120. The
// test can then read initialHeightOfAdvancedViewContainer without a real form.
class PanelWithView : public KVAdvancedConfigurationPanelController
{
public:
    using KVAdvancedConfigurationPanelController::KVAdvancedConfigurationPanelController;

protected:
    void loadWindow() override
    {
        // The view is parented to the controller, so Qt destroys it together with the controller.
        auto* view = new QObject(this);
        view->setProperty("height", 120.0);
        // Once the view is handed to the base class, the plug-in can return it from
        // advancedViewForConnection.
        setAdvancedView(view);
    }
};

// Plug-in subclass that names its connection class and counts the advanced panel controllers it is
// asked to build. The count shows whether the base class builds a new controller for each
// connection or reuses one.
class TelbrixLikePlugin : public KVOrvanePlugin
{
public:
    using KVOrvanePlugin::KVOrvanePlugin;
    QString pluginName() const override { return q("Telbrix"); }
    QString connectionClassName() const override { return q("PluginTestConnection"); }
    // Each call increments controllersMade and returns a new PanelWithView bound to the given
    // configuration map.
    KVAdvancedConfigurationPanelController* createAdvancedConfigurationPanelController(
        const QString& nibPath, QVariantMap* configuration) override
    {
        ++controllersMade;
        return new PanelWithView(nibPath, configuration);
    }
    // Reads 1 after several panel requests only if the base class kept its first controller.
    int controllersMade = 0;
};

class PluginTestConnection : public KVTelephonyConnection
{
public:
    using KVTelephonyConnection::KVTelephonyConnection;
};
// Registers the class under its own name. The name PluginTestConnection returned by
// connectionClassName then resolves to this class in createConnection.
KV_REGISTER_CONNECTION_CLASS(PluginTestConnection);

} // namespace

TEST(OrvanePlugin, InformationDictionaryEntries)
{
    // The capabilities map mixes a real bool with the text NO. The connection below must read
    // usesServer as true and the text NO under usesPort as false.
    const QVariantMap info{{q("CFBundleIdentifier"), q("org.orvane.plugin.telbrix")},
                           {q("CFBundleShortVersionString"), q("2.1")},
                           {q("KVConnectionDefaults"), QVariantMap{{q("port"), q("4711")}}},
                           {q("KVPluginCapabilities"), QVariantMap{{q("usesServer"), true}, {q("usesPort"), q("NO")}}}};
    // The bundle is built from an empty path and this dictionary, so nothing is read from disk.
    TelbrixLikePlugin plugin{KVBundle(QString(), info)};
    // The version string joins pluginName and CFBundleShortVersionString: "Telbrix" and "2.1" give
    // "Telbrix (plugin: 2.1)".
    EXPECT_EQ(plugin.pluginTypeAndVersionString(), q("Telbrix (plugin: 2.1)"));
    EXPECT_EQ(plugin.pluginIdentifier(), q("org.orvane.plugin.telbrix"));
    QVariantMap defaults = plugin.defaultConfiguration();
    defaults.insert(q("name"), q("changed")); // a copy: the bundle keeps its own
    EXPECT_EQ(plugin.defaultConfiguration(), (QVariantMap{{q("port"), q("4711")}}));

    // The connection takes its capability flags from the plug-in. The bundle has no panel file, so
    // hasAdvancedPanel is false.
    KVTelephonyConnection connection({{q("name"), q("Office")}}, &plugin);
    EXPECT_TRUE(connection.usesServer());
    EXPECT_FALSE(connection.usesPort());
    EXPECT_FALSE(connection.hasAdvancedPanel());
    EXPECT_EQ(connection.extendedPluginType(), q("Telbrix"));
    // The error text quotes the name from the connection's description, here Office.
    EXPECT_EQ(connection.connectionErrorString(),
              q("Could not connect to telephony server or device. Please check the settings of the connection "
                "'Office'."));

    // A plug-in with an empty information dictionary and no overrides gets the generic name and
    // empty defaults and capabilities. It needs no authorization and has no panel path.
    KVOrvanePlugin bare{KVBundle(QString(), {})};
    EXPECT_EQ(bare.pluginName(), q("Generic Plugin"));
    EXPECT_TRUE(bare.defaultConfiguration().isEmpty());
    EXPECT_TRUE(bare.capabilities().isEmpty());
    EXPECT_FALSE(bare.needsAuthorization());
    EXPECT_TRUE(bare.pathToAdvancedConfigurationPanel().isEmpty());
}

// In the base class connectionClassName is a null string, so createConnection returns null. The
// complaint goes to stderr, where the capture collects it.
TEST(OrvanePlugin, MissingConnectionClassNameIsReportedAsAFailedAssertion)
{
    KVOrvanePlugin plugin{KVBundle(QString(), {})};
    StderrCapture capture;
    EXPECT_TRUE(plugin.connectionClassName().isNull());
    EXPECT_EQ(plugin.createConnection({}), nullptr);
    capture.restore();
    EXPECT_TRUE(capture.text().contains(q("KVOrvanePlugin:109")));
    EXPECT_TRUE(capture.text().contains(q("You must overwrite connectionClassName in your plugin subclass.")));
}

// createConnection finds the factory registered for connectionClassName and passes it the
// description and the plug-in. The result therefore has the subclass type, points back to the
// plug-in and takes its name from the map.
TEST(OrvanePlugin, CreatesConnectionsOfItsRegisteredClass)
{
    TelbrixLikePlugin plugin{KVBundle(QString(), {})};
    std::unique_ptr<KVTelephonyConnection> connection(plugin.createConnection({{q("name"), q("Desk")}}));
    ASSERT_NE(connection, nullptr);
    EXPECT_NE(dynamic_cast<PluginTestConnection*>(connection.get()), nullptr);
    EXPECT_EQ(connection->plugin(), &plugin);
    EXPECT_EQ(connection->name(), q("Desk"));
    // A second registration under a name already taken is refused and returns false.
    EXPECT_FALSE(KVOrvanePlugin::registerConnectionClass(q("PluginTestConnection"),
                                                         [](const QVariantMap&, KVOrvanePlugin*) { return nullptr; }));
    // A connection class is never taken for a connection state.
    EXPECT_EQ(KVClassRegistry::create(q("PluginTestConnection")), nullptr);
}

// The plug-in keeps one panel controller and rebinds it to whichever connection asked last. Asking
// for first, then second, gives the same view, one controller and a binding to second's display
// configuration.
TEST(OrvanePlugin, OneAdvancedPanelControllerServesEveryConnection)
{
    TelbrixLikePlugin plugin{KVBundle(QString(), {})};
    KVTelephonyConnection first({{q("name"), q("First")}}, &plugin);
    KVTelephonyConnection second({{q("name"), q("Second")}}, &plugin);
    // Both display configurations are filled before the panel is requested, so the controller has
    // a map to bind to.
    first.updateDisplayConfiguration();
    second.updateDisplayConfiguration();

    QObject* view = plugin.advancedViewForConnection(&first);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(plugin.advancedViewForConnection(&second), view);
    EXPECT_EQ(plugin.controllersMade, 1);
    KVAdvancedConfigurationPanelController* controller = plugin.advancedViewController();
    EXPECT_EQ(controller->configuration(), second.mutableDisplayConfiguration());
    // This value comes from the height property set in PanelWithView::loadWindow.
    EXPECT_DOUBLE_EQ(controller->initialHeightOfAdvancedViewContainer(), 120.0);
    EXPECT_EQ(plugin.advancedConfigurationController(), controller->configurationController());

    // Edits go to the bound connection's display configuration only.
    controller->setValue(q("server"), q("pbx.example"));
    // The edit landed in the map of the last bound connection and left the earlier one without a
    // server key.
    EXPECT_EQ(second.displayConfiguration().value(q("server")).toString(), q("pbx.example"));
    EXPECT_FALSE(first.displayConfiguration().contains(q("server")));
}

// Deleting the bound connection clears the controller's binding. Afterwards configuration is null,
// setValue has no map to write to and value returns an invalid QVariant.
TEST(OrvanePlugin, PanelBindingIsDroppedWithItsConnection)
{
    TelbrixLikePlugin plugin{KVBundle(QString(), {})};
    auto* connection = new KVTelephonyConnection({{q("name"), q("Gone")}}, &plugin);
    // Only the side effect matters here: the controller is now bound to this connection's display
    // configuration.
    plugin.advancedViewForConnection(connection);
    delete connection;
    EXPECT_EQ(plugin.advancedViewController()->configuration(), nullptr);
    plugin.advancedViewController()->setValue(q("server"), q("x")); // must not touch freed memory
    EXPECT_FALSE(plugin.advancedViewController()->value(q("server")).isValid());
}

// A bundle on disk is a folder holding Info.plist and a Resources subfolder. The plug-in reports
// the panel file under Resources by its fixed file name.
TEST(Bundle, ReadsItsInformationDictionaryFromDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(q("Test.orvaneconnection"));
    QDir().mkpath(path + q("/Resources"));
    ASSERT_TRUE(KVPropertyList::writeFile(QVariantMap{{q("CFBundleIdentifier"), q("org.orvane.plugin.test")}},
                                          path + q("/Info.plist")));
    QFile panel(path + q("/Resources/AdvancedConfigurationPanel.ui"));
    ASSERT_TRUE(panel.open(QIODevice::WriteOnly));
    // The panel file is left empty; the test checks only the path the plug-in reports.
    panel.close();

    const KVBundle bundle(path);
    EXPECT_TRUE(bundle.isValid());
    EXPECT_EQ(bundle.bundleIdentifier(), q("org.orvane.plugin.test"));
    KVOrvanePlugin plugin(bundle);
    EXPECT_EQ(plugin.pathToAdvancedConfigurationPanel(), path + q("/Resources/AdvancedConfigurationPanel.ui"));

    // The path was never created, so the bundle is invalid and carries a non-empty error text.
    const KVBundle missing(dir.filePath(q("None.orvaneconnection")));
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(missing.errorString().isEmpty());
}
