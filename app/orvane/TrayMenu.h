#pragma once

// The application's menu in the system tray: the status line, "Why is the
// app icon grey?" while it is grey, "Dial…", the connections (choosing one
// makes it the default), the favourite contacts, the windows, the support
// and help commands and "Quit". Built afresh from the rules of
// TrayMenuRules each time it opens and whenever the status changes.

#include "orvane/TrayMenuRules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class AppController;
class KVTelephonyConnection;
class QAction;
class QMenu;
class UserDefaults;

class TrayMenu : public QObject
{
    Q_OBJECT
public:
    // Where the menu's dynamic parts come from; an unset part shows nothing.
    struct Sources
    {
        std::function<QList<KVTelephonyConnection*>()> connections;
        std::function<KVTelephonyConnection*()> defaultConnection;
        // Makes the connection the default and saves the configurations.
        std::function<void(KVTelephonyConnection*)> chooseDefault;
        // The contacts of the address-book group of that name.
        std::function<ContactList(const QString& group)> groupContacts;
        // Dials the contact's selected number.
        std::function<void(const ContactPtr&)> callContact;
        std::function<bool()> hasDataProtectionPage;
        std::function<bool()> autostartEnabled;
    };

    TrayMenu(AppController* controller, UserDefaults& defaults, QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu* menu() const { return m_menu; }
    void setSources(const Sources& sources);
    void setCommand(TrayMenuRules::Command command, std::function<void()> action);
    // Commands of other subsystems, shown with the windows: a group after a
    // separator, or one item.
    void addActions(const QList<QAction*>& actions);
    void addMenuAction(const QString& title, const std::function<void()>& action);
    // The debug submenu (shown only when "DebugMode" is on).
    void addDebugAction(const QString& title, const std::function<void()>& action);

    // Builds the items for the current state.
    void rebuild();

private:
    TrayMenuRules::State state() const;
    void addFixedItems(TrayMenuRules::Block block, const TrayMenuRules::State& state);
    void addConnectionsMenu();
    void addFavouritesMenu();

    AppController* m_controller;
    UserDefaults& m_defaults;
    QMenu* m_menu;
    QMenu* m_debugMenu = nullptr;
    // The submenus of the last build (connections, favourites).
    QList<QMenu*> m_submenus;
    Sources m_sources;
    QHash<int, std::function<void()>> m_commands;
    QList<QList<QAction*>> m_actionGroups;
    QList<QAction*> m_extraItems;
};
