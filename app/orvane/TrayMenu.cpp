/*
 * Builds the tray QMenu from scratch at every rebuild: the status line, the fixed items
 * TrayMenuRules allows in the current State, the connections and favourites submenus, the other
 * subsystems' action groups and extra items, the help block, the debug submenu and Quit. Every
 * setter stores its input and then rebuilds. The menu also rebuilds before it opens and when the
 * controller's status changes. The QMenu has no parent, so the destructor deletes it. The submenus
 * of one build are deleted at the start of the next; the debug submenu and the extra items last
 * across builds.
 */
#include "orvane/TrayMenu.h"

#include "controller/AppController.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/UserDefaults.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>

#include <utility>

using namespace TrayMenuRules;

TrayMenu::TrayMenu(AppController* controller, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_controller(controller), m_defaults(defaults), m_menu(new QMenu())
{
    // Rebuilding just before the menu opens means connection states and the autostart check are
    // read fresh each time.
    connect(m_menu, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    connect(m_controller, &AppController::statusChanged, this, &TrayMenu::rebuild);
    // Builds a first menu before any sources or commands are set; the unset parts simply show
    // nothing.
    rebuild();
}

TrayMenu::~TrayMenu()
{
    delete m_menu;
}

void TrayMenu::setSources(const Sources& sources)
{
    m_sources = sources;
    rebuild();
}

void TrayMenu::setCommand(Command command, std::function<void()> action)
{
    // Inserting again for the same command replaces the earlier action.
    m_commands.insert(int(command), std::move(action));
    rebuild();
}

void TrayMenu::addActions(const QList<QAction*>& actions)
{
    // Each call adds one group, shown after its own separator.
    m_actionGroups << actions;
    rebuild();
}

void TrayMenu::addMenuAction(const QString& title, const std::function<void()>& action)
{
    // The item's parent is this object, not the menu, so clearing the menu in rebuild leaves it
    // alive for the next build.
    auto* item = new QAction(title, this);
    connect(item, &QAction::triggered, this, action);
    m_extraItems << item;
    rebuild();
}

void TrayMenu::addDebugAction(const QString& title, const std::function<void()>& action)
{
    // Created once with the menu as parent and reused; each build only adds it to the menu again.
    if (!m_debugMenu)
        m_debugMenu = new QMenu(KVLocalized("Orvane", "Debug", "Debug"), m_menu);
    QAction* item = m_debugMenu->addAction(title);
    connect(item, &QAction::triggered, this, action);
    rebuild();
}

State TrayMenu::state() const
{
    State state;
    state.grey = !m_controller->isInitializedAndActive();
    // An unset connections source counts as no connection.
    state.hasConnection = m_sources.connections && !m_sources.connections().isEmpty();
    state.hasDataProtectionPage = m_sources.hasDataProtectionPage && m_sources.hasDataProtectionPage();
    return state;
}

void TrayMenu::rebuild()
{
    m_menu->clear();
    // clear() takes the submenus' entries out of the menu but does not delete the submenus, which
    // are children of m_menu; deleting them here keeps them from piling up. std::exchange empties
    // the list in the same step.
    qDeleteAll(std::exchange(m_submenus, {}));
    const State now = state();
    // Only the first line of the status is shown, so "Ready\nTwo lines" becomes "Ready".
    QAction* status = m_menu->addAction(m_controller->userPresentableStatusString().section(u'\n', 0, 0));
    status->setEnabled(false);
    addFixedItems(Block::Top, now);
    addConnectionsMenu();
    addFavouritesMenu();
    m_menu->addSeparator();
    addFixedItems(Block::Windows, now);
    for (const QList<QAction*>& group : std::as_const(m_actionGroups)) {
        m_menu->addSeparator();
        m_menu->addActions(group);
    }
    m_menu->addActions(m_extraItems);
    m_menu->addSeparator();
    addFixedItems(Block::Help, now);
    m_menu->addSeparator();
    if (m_debugMenu)
        m_menu->addMenu(m_debugMenu);
    QAction* quit = m_menu->addAction(QIcon::fromTheme(QStringLiteral("application-exit")),
        KVLocalized("Orvane", "Quit", "Quit"));
    connect(quit, &QAction::triggered, this, [this] {
        if (const auto command = m_commands.value(int(Command::Quit)))
            command();
    });
    // Quit is always added but stays hidden until a Quit command is installed.
    quit->setVisible(m_commands.contains(int(Command::Quit)));
}

void TrayMenu::addFixedItems(Block block, const State& state)
{
    for (const Item& rule : kItems) {
        // Items keep their kItems order within the block; an item whose command was never set is
        // left out.
        if (rule.block != block || !isShown(rule, state) || !m_commands.contains(int(rule.command)))
            continue;
        QAction* item = m_menu->addAction(itemText(rule));
        if (rule.icon)
            item->setIcon(QIcon::fromTheme(QLatin1String(rule.icon)));
        if (rule.command == Command::Autostart) {
            item->setCheckable(true);
            // The check mark is read from the source at build time; with no source set the item
            // shows unchecked.
            item->setChecked(m_sources.autostartEnabled && m_sources.autostartEnabled());
        }
        // Copied into the lambda, so the item runs the command that was installed when the menu
        // was built.
        const std::function<void()> command = m_commands.value(int(rule.command));
        connect(item, &QAction::triggered, this, [command] { command(); });
    }
}

void TrayMenu::addConnectionsMenu()
{
    if (!m_sources.connections)
        return;
    const QList<KVTelephonyConnection*> connections = m_sources.connections();
    KVTelephonyConnection* defaultConnection = m_sources.defaultConnection ? m_sources.defaultConnection() : nullptr;
    QList<ConnectionFacts> facts;
    for (KVTelephonyConnection* connection : connections)
        facts << ConnectionFacts { connection->name(), connection->isActive(), connection->isConnecting(),
            connection->isConnected(), connection == defaultConnection };
    // connectionItems skips unnamed connections, so entry.index, not the item's position, points
    // into connections. For example, [A, "", B] gives items with indexes 0 and 2.
    const QList<ConnectionItem> items = connectionItems(facts);
    if (items.isEmpty())
        return;
    QMenu* submenu = m_menu->addMenu(KVLocalized("Orvane", "Menu: Connections", "Telephone Connections"));
    m_submenus << submenu;
    for (const ConnectionItem& entry : items) {
        QAction* item = submenu->addAction(entry.title);
        item->setCheckable(true);
        item->setChecked(entry.checked);
        item->setEnabled(entry.enabled);
        item->setShortcut(entry.shortcut);
        // The QPointer becomes null if the connection is destroyed while the menu is still open,
        // so a stale item does nothing.
        const QPointer<KVTelephonyConnection> connection = connections.at(entry.index);
        connect(item, &QAction::triggered, this, [this, connection] {
            if (connection && m_sources.chooseDefault)
                m_sources.chooseDefault(connection);
        });
    }
}

void TrayMenu::addFavouritesMenu()
{
    // Shown only when a group source is set and the "DisplayFavoriteCategoryInDock" setting is on;
    // the group's name is the "FavoritesCategory" setting.
    if (!m_sources.groupContacts || !m_defaults.boolForKey(QStringLiteral("DisplayFavoriteCategoryInDock")))
        return;
    const QList<Favourite> entries
        = favourites(m_sources.groupContacts(m_defaults.stringForKey(QStringLiteral("FavoritesCategory"))));
    if (entries.isEmpty())
        return;
    QMenu* submenu = m_menu->addMenu(
        QIcon::fromTheme(QStringLiteral("starred")), KVLocalized("Orvane", "Menu: Favourites", "Favourites"));
    m_submenus << submenu;
    for (const Favourite& favourite : entries) {
        QMenu* numbers = submenu->addMenu(favourite.title);
        for (const FavouriteNumber& number : favourite.numbers) {
            QAction* item = numbers->addAction(number.title);
            // This contact is a copy with this number already selected, so calling it dials this
            // number.
            const ContactPtr contact = number.contact;
            connect(item, &QAction::triggered, this, [this, contact] {
                if (m_sources.callContact)
                    m_sources.callContact(contact);
            });
        }
    }
}
