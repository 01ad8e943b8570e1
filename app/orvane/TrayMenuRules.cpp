/*
 * Plain functions behind the tray menu's rules: whether a fixed item shows in a given State, which
 * items the connections submenu gets, and which favourite contacts and numbers are listed. They
 * take plain facts and return plain values without touching any widget, so TrayMenu only has to
 * turn their results into actions.
 */
#include "orvane/TrayMenuRules.h"

#include "KVFoundation/KVLocalization.h"

#include <algorithm>

namespace TrayMenuRules {

bool isShown(const Item& item, const State& state)
{
    switch (item.when) {
    case When::Always:
        return true;
    case When::WhileGrey:
        return state.grey;
    case When::WithConnection:
        return state.hasConnection;
    case When::WithoutConnection:
        return !state.hasConnection;
    case When::WithDataProtectionPage:
        return state.hasDataProtectionPage;
    }
    // Reached only for a When value outside the listed cases; such an item is hidden.
    return false;
}

QList<ConnectionItem> connectionItems(const QList<ConnectionFacts>& connections)
{
    QList<ConnectionItem> items;
    // Counts the shortcuts given out so far and grows only for active connections, so shortcuts
    // follow active rank, not list position. For example, facts [inactive X, active Y, active Z]
    // give Y Ctrl+1, Z Ctrl+2 and X none.
    int shortcuts = 0;
    for (qsizetype i = 0; i < connections.size(); ++i) {
        const ConnectionFacts& facts = connections.at(i);
        // An unnamed connection gets no item; index keeps each item's original position for the
        // caller.
        if (facts.name.isEmpty())
            continue;
        ConnectionItem item;
        item.index = i;
        item.title = facts.connecting
            ? KVLocalizedFormat("Orvane", "%@ (Connecting...)", "%@ (Connecting...)", facts.name)
            : facts.name;
        item.checked = facts.isDefault;
        // Only connected connections can be chosen; a connecting one shows its suffix but stays
        // disabled.
        item.enabled = facts.connected;
        if (facts.active && shortcuts < 9)
            item.shortcut = QKeySequence(QStringLiteral("Ctrl+%1").arg(++shortcuts));
        items << item;
    }
    return items;
}

QList<Favourite> favourites(const ContactList& contacts)
{
    ContactList sorted;
    // Null pointers are dropped before sorting, because the comparator dereferences both sides.
    for (const ContactPtr& contact : contacts)
        if (contact)
            sorted << contact;
    // stable_sort keeps contacts that compare equal in their input order.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const ContactPtr& a, const ContactPtr& b) { return a->caseInsensitiveCompare(*b) < 0; });
    QList<Favourite> result;
    for (const ContactPtr& contact : sorted) {
        const QString description = contact->descriptionOfContact();
        if (description.isEmpty())
            continue;
        Favourite favourite { description, {} };
        for (quint64 i = 0; i < contact->numbersCount(); ++i) {
            const std::optional<PhoneNumber> number = contact->numberAtIndex(i);
            if (!number || number->isFaxNumber())
                continue;
            // Each number gets its own copy, so selecting an index changes neither the caller's
            // contact nor the other entries.
            ContactPtr selected = contact->copy();
            selected->setIndexOfSelectedNumber(i);
            favourite.numbers << FavouriteNumber {
                kvFormat(QStringLiteral("%@: %@"), number->localizedNumberType(), number->number()), selected };
        }
        // A contact with no numbers, or only fax numbers, is left out.
        if (favourite.numbers.isEmpty())
            continue;
        std::stable_sort(favourite.numbers.begin(), favourite.numbers.end(),
            [](const FavouriteNumber& a, const FavouriteNumber& b) {
                return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
            });
        result << favourite;
    }
    return result;
}

} // namespace TrayMenuRules
