// The tray menu's rules as tables (connections with their shortcuts, the
// favourite contacts, the items shown per state), the menu built from them,
// and the smaller entry points: the selected text, the autostart entry and
// the feedback mail.

#include "controller/AppController.h"
#include "orvane/AutostartEntry.h"
#include "orvane/HelpCommands.h"
#include "orvane/SelectionText.h"
#include "orvane/TrayMenu.h"
#include "orvane/TrayMenuRules.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TrayMenuRules;

namespace {

// Builds a shared address-book contact, passing the name both as the first and as the fourth
// constructor argument, then adds the numbers in the given order; an empty list gives a contact
// with no numbers.
ContactPtr contact(const QString& name, const QList<PhoneNumber>& numbers)
{
    auto result = std::make_shared<Contact>(name, QString(), QString(), name, ContactSourceAddressBook);
    for (const PhoneNumber& number : numbers)
        result->addNumber(number);
    return result;
}

// Keeps only visible, non-separator actions in menu order, so hidden items and separators drop out
// of the comparisons; a submenu counts by its own title, not by its contents.
QStringList titles(const QMenu* menu)
{
    QStringList result;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible())
            result << action->text();
    return result;
}

// Returns the first action whose text matches exactly, or nullptr, whether or not it is visible,
// so a nullptr result means the item is absent rather than hidden.
QAction* item(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

// Flags are not set per field name here except for the three set below; the other connections
// differ from the inserted "Old line" only in their boolean flags.
TEST(TrayMenuRules, connectionItemsGetTheirStateAndTheFirstNineActiveOnesAShortcut)
{
    QList<ConnectionFacts> connections;
    for (int i = 1; i <= 10; ++i)
        connections << ConnectionFacts { QStringLiteral("Line %1").arg(i), true, false, true, false };
    // An inactive and an unnamed connection among them.
    connections.insert(2, ConnectionFacts { QStringLiteral("Old line"), false, false, false, false });
    connections.insert(4, ConnectionFacts { QString(), true, false, true, false });
    connections[0].isDefault = true;
    connections[1].connecting = true;
    connections[1].connected = false;

    const QList<ConnectionItem> items = connectionItems(connections);
    // Eleven items from twelve connections: only the unnamed connection is dropped, the inactive
    // one stays as a disabled item.
    ASSERT_EQ(items.size(), 11);
    struct Expected
    {
        const char* title;
        bool checked;
        bool enabled;
        const char* shortcut;
    };
    const Expected expected[] {
        { "Line 1", true, true, "Ctrl+1" },
        { "Line 2 (Connecting...)", false, false, "Ctrl+2" },
        { "Old line", false, false, "" },
        { "Line 3", false, true, "Ctrl+3" },
        { "Line 4", false, true, "Ctrl+4" },
        { "Line 5", false, true, "Ctrl+5" },
        { "Line 6", false, true, "Ctrl+6" },
        { "Line 7", false, true, "Ctrl+7" },
        { "Line 8", false, true, "Ctrl+8" },
        { "Line 9", false, true, "Ctrl+9" },
        { "Line 10", false, true, "" },
    };
    // The expected table has exactly eleven rows, matching the size asserted above; each failure
    // message names the row's title.
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].title, QLatin1String(expected[i].title));
        EXPECT_EQ(items[i].checked, expected[i].checked) << expected[i].title;
        EXPECT_EQ(items[i].enabled, expected[i].enabled) << expected[i].title;
        // A connection without a shortcut yields a key sequence whose text is empty.
        EXPECT_EQ(items[i].shortcut.toString(), QLatin1String(expected[i].shortcut)) << expected[i].title;
    }
    // The index points at the connection itself, past the unnamed one.
    EXPECT_EQ(items[4].index, 5);
}

TEST(TrayMenuRules, favouritesAreSortedWithoutFaxNumbersAndContactsWithOnlyFaxNumbers)
{
    // Four contacts: one with only fax numbers, one without a name, and two named ones listed out
    // of order, one of them with a fax number among its others.
    const ContactList group {
        contact(QStringLiteral("zoe Zander"), { PhoneNumber(QStringLiteral("+49 30 9"), kNumberTypeWork) }),
        contact(QStringLiteral("Faxonly GmbH"), { PhoneNumber(QStringLiteral("+49 30 1"), kNumberTypeWorkFax),
                                                    PhoneNumber(QStringLiteral("+49 30 2"), kNumberTypeOtherFax) }),
        contact(QStringLiteral("Anna Becker"), { PhoneNumber(QStringLiteral("+49 170 5"), kNumberTypeMobile),
                                                   PhoneNumber(QStringLiteral("+49 30 3"), kNumberTypeHomeFax),
                                                   PhoneNumber(QStringLiteral("+49 30 4"), kNumberTypeHome) }),
        contact(QString(), { PhoneNumber(QStringLiteral("+49 30 7"), kNumberTypeWork) }),
    };
    const QList<Favourite> entries = favourites(group);
    QStringList entryTitles;
    for (const Favourite& entry : entries)
        entryTitles << entry.title;
    // On failure the message lists the titles that were produced, joined by bars.
    ASSERT_EQ(entries.size(), 2) << entryTitles.join(u'|').toStdString();
    EXPECT_EQ(entries[0].title, QStringLiteral("Anna Becker"));
    // Only the two named contacts with a non-fax number remain, Anna Becker first, though zoe
    // Zander comes first in the group.
    EXPECT_EQ(entries[1].title, QStringLiteral("zoe Zander"));
    ASSERT_EQ(entries[0].numbers.size(), 2);
    // Anna Becker's fax number is gone and the two left come out home before mobile, although the
    // mobile number was added first.
    EXPECT_EQ(entries[0].numbers[0].title, QStringLiteral("home phone: +49 30 4"));
    EXPECT_EQ(entries[0].numbers[1].title, QStringLiteral("mobile phone: +49 170 5"));
    // Each number item dials its own number, on a copy of the contact.
    EXPECT_EQ(entries[0].numbers[1].contact->selectedNumberString(), QStringLiteral("+49 170 5"));
    EXPECT_EQ(entries[0].numbers[0].contact->selectedNumberString(), QStringLiteral("+49 30 4"));
    // The number item's contact is not the group's shared contact, so selecting a number for
    // dialling leaves the group entry untouched.
    EXPECT_NE(entries[0].numbers[0].contact, group[2]);
}

TEST(TrayMenuRules, fixedItemsShowOnlyInTheirState)
{
    // Looks through the fixed item table for any item of the command shown in the state, ignoring
    // the item keyed "Menu: Status Panel", so the StatusPanel cases test the other StatusPanel
    // item.
    const auto shown = [](Command command, const State& state) {
        for (const Item& item : kItems)
            if (item.command == command && isShown(item, state) && QLatin1String(item.key) != QLatin1String("Menu: Status Panel"))
                return true;
        return false;
    };
    struct Case
    {
        Command command;
        State state;
        bool expected;
    };
    // The first state flag is grey; the second switches between Preferences and SetUpConnection,
    // the third alone brings in DataProtection, and Dial stays shown while grey.
    const Case cases[] {
        { Command::StatusPanel, { true, true, false }, true }, // "Why is the app icon grey?"
        { Command::StatusPanel, { false, true, false }, false },
        { Command::Preferences, { false, true, false }, true },
        { Command::Preferences, { false, false, false }, false },
        { Command::SetUpConnection, { false, false, false }, true },
        { Command::SetUpConnection, { false, true, false }, false },
        { Command::DataProtection, { false, true, false }, false },
        { Command::DataProtection, { false, true, true }, true },
        { Command::Dial, { true, false, false }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.command, c.state), c.expected) << int(c.command) << " grey=" << c.state.grey;
}

TEST(TrayMenu, followsTheStatusAndRunsTheChosenItems)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Empties the shared standard defaults so settings from other tests do not change the menu;
    // they are emptied again at the end.
    defaults.setPersistentDomain({});
    AppController::Parts parts;
    parts.defaults = &defaults;
    AppController controller(parts);
    TrayMenu tray(&controller, defaults);
    QStringList ran;
    // Each command appends its own integer value, so the test can check which items ran and how
    // often.
    for (Command command : { Command::StatusPanel, Command::Dial, Command::Preferences, Command::SetUpConnection,
             Command::Quit })
        tray.setCommand(command, [&ran, command] { ran << QString::number(int(command)); });

    KVTelephonyConnection office({ { QStringLiteral("name"), QStringLiteral("Office") },
                                     { QStringLiteral("connectionID"), QStringLiteral("C0000000-0000-4000-8000-000000000001") } },
        nullptr);
    QList<KVTelephonyConnection*> connections;
    ContactList chosen;
    TrayMenu::Sources sources;
    // The sources read the local list by reference, so appending a connection later is seen
    // without calling setSources again.
    sources.connections = [&] { return connections; };
    // QList::value returns nullptr on an empty list, so there is no default connection while the
    // list is empty.
    sources.defaultConnection = [&] { return connections.value(0); };
    // Only the group "Team" has a member, the one the favourites category is set to below.
    sources.groupContacts = [](const QString& group) {
        return group == QLatin1String("Team")
            ? ContactList { contact(QStringLiteral("Jonas Weber"), { PhoneNumber(QStringLiteral("+49 170 1"), kNumberTypeMobile) }) }
            : ContactList {};
    };
    sources.callContact = [&](const ContactPtr& c) { chosen << c; };
    tray.setSources(sources);

    // Grey, no connection, no favourites shown.
    EXPECT_EQ(titles(tray.menu()),
        (QStringList { QStringLiteral("Orvane status: not active"), QStringLiteral(">>> Why is the app icon grey?"),
            QStringLiteral("Dial…"), QStringLiteral("Status Panel"), QStringLiteral("Set up a telephone connection…"),
            QStringLiteral("Quit") }))
        << titles(tray.menu()).join(u'|').toStdString();
    // Triggering the item must run only the SetUpConnection command.
    item(tray.menu(), QStringLiteral("Set up a telephone connection…"))->trigger();
    EXPECT_EQ(ran, QStringList { QString::number(int(Command::SetUpConnection)) });

    // Active with a line and favourites: no grey item, the line and the favourites appear.
    connections << &office;
    // Turns the favourites on and points them at the "Team" group, which is what groupContacts
    // answers for.
    defaults.setBool(true, QStringLiteral("DisplayFavoriteCategoryInDock"));
    defaults.setString(QStringLiteral("Team"), QStringLiteral("FavoritesCategory"));
    controller.setSettingsAreValidated(true, QString());
    // No rebuild is called between these state changes and reading the menu below.
    controller.setActiveConnectionsAreConnected(true, QStringLiteral("Office: connected"));
    const QStringList active = titles(tray.menu());
    EXPECT_FALSE(active.contains(QStringLiteral(">>> Why is the app icon grey?"))) << active.join(u'|').toStdString();
    EXPECT_TRUE(active.contains(QStringLiteral("Preferences…")));
    EXPECT_FALSE(active.contains(QStringLiteral("Set up a telephone connection…")));
    QAction* lines = item(tray.menu(), QStringLiteral("Telephone Connections"));
    ASSERT_TRUE(lines && lines->menu());
    EXPECT_EQ(titles(lines->menu()), QStringList { QStringLiteral("Office") });
    // Office is checked because defaultConnection answers with the first connection in the list.
    EXPECT_TRUE(lines->menu()->actions().first()->isChecked());
    QAction* favourites = item(tray.menu(), QStringLiteral("Favourites"));
    ASSERT_TRUE(favourites && favourites->menu());
    QAction* jonas = item(favourites->menu(), QStringLiteral("Jonas Weber"));
    ASSERT_TRUE(jonas && jonas->menu());
    // A favourite has a submenu of its numbers, and the first one hands a contact to callContact.
    jonas->menu()->actions().first()->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->selectedNumberString(), QStringLiteral("+49 170 1"));

    // The favourites follow the switch.
    defaults.setBool(false, QStringLiteral("DisplayFavoriteCategoryInDock"));
    // Changing the switch in the defaults is followed by an explicit rebuild before the menu is
    // read again.
    tray.rebuild();
    // item ignores visibility, so nullptr here means the Favourites item was removed, not just
    // hidden.
    EXPECT_EQ(item(tray.menu(), QStringLiteral("Favourites")), nullptr);
    defaults.setPersistentDomain({});
}

TEST(SelectionText, readsTextAndNamesWhatIsMissingOtherwise)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case
    {
        const char* name;
        std::function<void()> fill;
        QString text;
        QString error;
    };
    // Plain text comes back trimmed; an image or an empty clipboard reports a missing string,
    // while text that is only blanks reports a different error.
    const Case cases[] {
        { "text", [&] { clipboard->setText(QStringLiteral("  +49 30 1234567\n")); }, QStringLiteral("+49 30 1234567"), {} },
        { "image", [&] {
             QImage image(4, 4, QImage::Format_RGB32);
             image.fill(Qt::red);
             clipboard->setImage(image);
         },
            {}, QStringLiteral("Pasteboard does not contain a string.") },
        { "nothing", [&] { clipboard->clear(); }, {}, QStringLiteral("Pasteboard does not contain a string.") },
        { "blanks", [&] { clipboard->setText(QStringLiteral(" \n ")); }, {},
            QStringLiteral("Error in retrieving string from pasteboard.") },
    };
    for (const Case& c : cases) {
        c.fill();
        const SelectionText::Result result = SelectionText::read(clipboard);
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    // Clears the shared clipboard so no case leaves content behind for other tests.
    clipboard->clear();
}

TEST(AutostartEntry, isWrittenAtomicallyRemovedAndRespectsTheSessionsSwitch)
{
    QTemporaryDir folder;
    // The autostart folder does not exist yet, and the program path contains a space.
    AutostartEntry entry(folder.filePath(QStringLiteral("autostart")), QStringLiteral("/opt/My Apps/orvane"));
    EXPECT_FALSE(entry.isEnabled());
    QString error;
    ASSERT_TRUE(entry.setEnabled(true, &error)) << error.toStdString();
    EXPECT_TRUE(entry.isEnabled());
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The path with the space is written quoted on the Exec line.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/My Apps/orvane\"\n")) << text.toStdString();
    file.close();

    // Switched off in the session's settings: off here too.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appending Hidden=true to the written entry is enough for isEnabled to report false.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(entry.isEnabled());

    ASSERT_TRUE(entry.setEnabled(false, &error));
    // Disabling deletes the entry file, and disabling again with no file there still succeeds.
    EXPECT_FALSE(QFile::exists(entry.path()));
    EXPECT_TRUE(entry.setEnabled(false, &error));

    // A folder that cannot be made is reported.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // A regular file sits where a parent folder would have to be, so the autostart folder cannot
    // be created under it.
    AutostartEntry blocked(blocker.fileName() + QStringLiteral("/autostart"));
    EXPECT_FALSE(blocked.setEnabled(true, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(HelpCommands, theFeedbackMailCarriesTheVersionInItsSubject)
{
    // The same version is passed twice and shows up in the subject as "1.2.0 (1.2.0)", with spaces
    // and parentheses percent-encoded.
    EXPECT_EQ(HelpCommands::feedbackMailLink(QStringLiteral("1.2.0"), QStringLiteral("1.2.0")),
        QByteArray("mailto:feedback@orvane.org?subject=Orvane%201.2.0%20%281.2.0%29%20Feedback%20%28%29"
                   "&body=Please%20do%20not%20change%20the%20subject%20of%20this%20email."));
    QList<QUrl> opened;
    // The opener records every URL it is given and reports success, so no mail program is started.
    HelpCommands help([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // Sending feedback must open exactly one mailto URL.
    help.sendFeedback();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened.first().path(), QStringLiteral("feedback@orvane.org"));
    // Without a localised page the data-protection item stays away.
    EXPECT_FALSE(help.hasDataProtectionPage());
}
