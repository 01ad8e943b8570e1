#pragma once

// The settings window: four panes chosen from a toolbar (Connections,
// Contacts, Call Handling, Software Update). Connection settings are edited
// in each connection's display configuration and everything is stored only
// when the window closes: the connection manager takes the connections over
// (adaptToChangedConfigurations), the other settings go into the user
// defaults and the directory password into the keyring; then the
// application checks its settings again and "PreferencesWindowClosed" is
// posted. When the application quits with the window open nothing is
// stored.

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class CallHandlingPane;
class ConnectionSettingsAuthority;
class ConnectionsPane;
class ContactsPane;
class KVAlertPresenter;
class KVConnectionManager;
class LinkHandlerChoice;
class PreferencesManager;
class QAction;
class QLabel;
class QStackedWidget;
class QToolBar;
class RingTonePlayer;
class UriSchemeHandlerRegistry;
class UserDefaults;

inline constexpr const char* kPreferencesWindowClosedNotification = "PreferencesWindowClosed";

class PreferencesPanelController : public QWidget
{
    Q_OBJECT
public:
    enum Pane { ConnectionsPaneTag = 0, ContactsPaneTag = 1, CallHandlingPaneTag = 2, SoftwareUpdatePaneTag = 3 };

    struct Parts
    {
        KVConnectionManager* manager = nullptr;
        UserDefaults* defaults = nullptr;
        PreferencesManager* preferences = nullptr;
        KVAlertPresenter* alerts = nullptr;
        ConnectionSettingsAuthority* authority = nullptr;   // null: nothing is locked
        RingTonePlayer* ringTonePlayer = nullptr;
        UriSchemeHandlerRegistry* linkRegistry = nullptr;   // null: no link handler choice
        QString applicationIdentifier = QStringLiteral("org.orvane.Orvane.desktop");
        QString applicationName = QStringLiteral("Orvane");
        std::function<bool()> applicationIsShuttingDown;
        std::function<void()> validateSettingsAndConnections;
        std::function<QStringList()> availableScriptFiles;
        QString builtInScriptFolder;
        std::function<QStringList()> addressBookGroups;
        std::function<void(const QVariantMap& caller)> showCallerID;
        std::function<QWidget*()> makeSoftwareUpdatePane;
    };

    // initWithScriptFiles:
    PreferencesPanelController(const Parts& parts, const QStringList& scriptFiles, QWidget* parent = nullptr);
    ~PreferencesPanelController() override;

    // showWindow: refreshes every connection's displayed settings and the
    // panes, shows the window and brings it forward.
    void showWindow();
    // With the explanation for a first start (no connection configured yet).
    void showWindowForFirstRun();
    void setScriptFiles(const QStringList& scriptFiles);
    void updateUserInterface();
    void showPane(Pane pane);
    Pane currentPane() const;
    bool hasBeenOpenedPreviously() const { return m_hasBeenOpenedPreviously; }

    ConnectionsPane* connectionsPane() const { return m_connections; }
    ContactsPane* contactsPane() const { return m_contacts; }
    CallHandlingPane* callHandlingPane() const { return m_callHandling; }
    QToolBar* toolbar() const { return m_toolbar; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addToolbarItem(Pane pane, const QString& label, const QString& toolTip, const char* icon);
    // windowWillClose:
    void windowWillClose();

    Parts m_parts;
    std::unique_ptr<LinkHandlerChoice> m_linkHandlers;
    QToolBar* m_toolbar;
    QStackedWidget* m_panes;
    QLabel* m_firstRunNote;
    ConnectionsPane* m_connections;
    ContactsPane* m_contacts;
    CallHandlingPane* m_callHandling;
    QList<QAction*> m_toolbarItems;
    bool m_hasBeenOpenedPreviously = false;
};
