/*
 * Connects a TrayMenu to the running application. It fills the menu's Sources with lambdas over
 * the connection manager, the address book and the autostart entry. It also installs a command for
 * each fixed item except Status Panel and Quit. This object owns the help and autostart objects
 * and is a child of the menu. The lambdas capture this object or the raw HelpCommands pointer, so
 * they stay valid only while this object lives.
 */
#include "orvane/TrayCommands.h"

#include "connections/KVConnectionManager.h"
#include "contacts/ContactDataSourceAB.h"
#include "orvane/AutostartEntry.h"
#include "orvane/HelpCommands.h"
#include "orvane/OrvaneApplication.h"
#include "orvane/OrvaneServices.h"
#include "orvane/TrayMenu.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"

using Command = TrayMenuRules::Command;

TrayCommands::TrayCommands(TrayMenu* menu, OrvaneApplication* application, OrvaneServices& services)
    : QObject(menu), m_menu(menu), m_help(std::make_unique<HelpCommands>()),
      m_autostart(std::make_unique<AutostartEntry>())
{
    TrayMenu::Sources sources;
    KVConnectionManager* manager = &services.connectionManager();
    // The list is read at each call, so every rebuild sees the connections as they are now.
    sources.connections = [manager] { return manager->connectionList().connections(); };
    sources.defaultConnection = [manager] { return manager->defaultConnection(); };
    sources.chooseDefault = [manager](KVTelephonyConnection* connection) {
        manager->setDefaultConnection(connection);
        // The new default is saved at once, so the choice is kept.
        manager->saveConnectionConfigurations();
    };
    // The address book may be null; then every group yields an empty list and the favourites
    // submenu is left out.
    const std::shared_ptr<ContactDataSourceAB> addressBook = services.addressBookSource();
    sources.groupContacts = [addressBook](const QString& group) {
        return addressBook ? addressBook->contactsFromGroupWithName(group) : ContactList();
    };
    sources.callContact = [application](const ContactPtr& contact) { application->callContact(contact); };
    sources.hasDataProtectionPage = [this] { return m_help->hasDataProtectionPage(); };
    sources.autostartEnabled = [this] { return m_autostart->isEnabled(); };
    menu->setSources(sources);

    menu->setCommand(Command::Dial, [application] { application->showDialWindow(); });
    menu->setCommand(Command::CallPoints, [application] { application->showCallPointsWindow(); });
    menu->setCommand(Command::Preferences, [application] { application->showPreferencesWindow(); });
    // Both commands open the preferences window; their items' rules exclude each other, so only
    // one of the two shows at a time.
    menu->setCommand(Command::SetUpConnection, [application] { application->showPreferencesWindow(); });
    menu->setCommand(Command::Autostart, [this] { toggleAutostart(); });
    // The raw pointer stays valid as long as m_help, which this object owns.
    HelpCommands* help = m_help.get();
    menu->setCommand(Command::Help, [help] { help->openHelpURL(); });
    menu->setCommand(Command::ReleaseNotes, [help] { help->openReleaseNotesURL(); });
    menu->setCommand(Command::DataProtection, [help] { help->openDataProtectionInfoURL(); });
    menu->setCommand(Command::Acknowledgements, [help] { help->showAcknowledgementsPanel(); });
    menu->setCommand(Command::Feedback, [help] { help->sendFeedback(); });
}

TrayCommands::~TrayCommands() = default;

void TrayCommands::toggleAutostart()
{
    // The new state is the opposite of what the entry reports now.
    const bool enable = !m_autostart->isEnabled();
    QString error;
    if (!m_autostart->setEnabled(enable, &error))
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot %s the autostart entry %@: %@",
            enable ? "write" : "remove", m_autostart->path(), error);
    // The menu is rebuilt whether or not the change worked, so the check mark shows the entry's
    // real state read through autostartEnabled.
    m_menu->rebuild();
}
