#pragma once

// The rules of the tray menu, kept as data so that they read (and are tested)
// as tables: which fixed item shows in which state, which connection item is
// checked, enabled and has a shortcut, which favourite contacts and numbers
// appear.

#include "contacts/Contact.h"

#include "KVFoundation/KVLocalization.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <array>

namespace TrayMenuRules {

// The fixed items, each run by a command the application installs; an item
// without a command is not shown.
enum class Command {
    StatusPanel,
    Dial,
    CallPoints,
    Preferences,
    SetUpConnection,
    Autostart,
    Help,
    ReleaseNotes,
    DataProtection,
    Acknowledgements,
    Feedback,
    Quit,
};

enum class When {
    Always,
    // The application icon is grey (not initialised and active).
    WhileGrey,
    // At least one connection is configured, or none.
    WithConnection,
    WithoutConnection,
    // A data-protection page is known.
    WithDataProtectionPage,
};

// Where a fixed item goes: after the status lines, in the middle block (with
// the subsystems' own commands) or in the help block.
enum class Block { Top, Windows, Help };

struct Item
{
    Command command;
    const char* key;
    const char* english;
    // A standard name of the desktop's icon theme, or nullptr.
    const char* icon;
    When when;
    Block block;
};

// l10n-table Orvane
inline constexpr std::array kItems {
    Item { Command::StatusPanel, "Why is the app icon grey?", ">>> Why is the app icon grey?", "dialog-information", When::WhileGrey, Block::Top },
    Item { Command::Dial, "Menu: Dial", "Dial…", "call-start", When::Always, Block::Top },
    Item { Command::StatusPanel, "Menu: Status Panel", "Status Panel", "dialog-information", When::Always, Block::Windows },
    Item { Command::CallPoints, "Menu: Call Points", "Call Points", nullptr, When::Always, Block::Windows },
    Item { Command::Preferences, "Menu: Preferences", "Preferences…", "preferences-system", When::WithConnection, Block::Windows },
    Item { Command::SetUpConnection, "Menu: Set up a telephone connection", "Set up a telephone connection…", "preferences-system", When::WithoutConnection, Block::Windows },
    Item { Command::Autostart, "Menu: Start at login", "Start Orvane when I log in", nullptr, When::Always, Block::Windows },
    Item { Command::Help, "Menu: Help", "Orvane Help", "help-contents", When::Always, Block::Help },
    Item { Command::ReleaseNotes, "KVReleaseNotesMenuTitle", "Release Notes", nullptr, When::Always, Block::Help },
    Item { Command::DataProtection, "Datenschutz", "Data Protection", nullptr, When::WithDataProtectionPage, Block::Help },
    Item { Command::Acknowledgements, "Menu: Acknowledgements", "Acknowledgements", "help-about", When::Always, Block::Help },
    Item { Command::Feedback, "Menu: Send Feedback", "Send Feedback…", "mail-send", When::Always, Block::Help },
};

// The item's text in the user's language.
inline QString itemText(const Item& item)
{
    return KVLocalized("Orvane", item.key, item.english);
}

struct State
{
    bool grey = true;
    bool hasConnection = false;
    bool hasDataProtectionPage = false;
};

bool isShown(const Item& item, const State& state);

// --- connections ------------------------------------------------------------

struct ConnectionFacts
{
    QString name;
    bool active = false;
    bool connecting = false;
    bool connected = false;
    bool isDefault = false;
};

struct ConnectionItem
{
    // Index into the facts the item stands for.
    qsizetype index = 0;
    QString title;
    bool checked = false;
    bool enabled = false;
    // Ctrl+1 to Ctrl+9 for the first nine active connections.
    QKeySequence shortcut;
};

// One item per connection with a name, in list order.
QList<ConnectionItem> connectionItems(const QList<ConnectionFacts>& connections);

// --- favourites -------------------------------------------------------------

struct FavouriteNumber
{
    // "type: number".
    QString title;
    // A copy of the contact with this number selected.
    ContactPtr contact;
};

struct Favourite
{
    QString title;
    QList<FavouriteNumber> numbers;
};

// Contacts sorted case-insensitively; one entry per contact with a
// description and at least one number that is not a fax number, its numbers
// sorted case-insensitively by title.
QList<Favourite> favourites(const ContactList& contacts);

} // namespace TrayMenuRules
