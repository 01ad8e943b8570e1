#pragma once

// The contact dial action on this desktop: address books open tel: links
// themselves, and orvane-dial hands a contact's number to Orvane as an
// orvane: link, so nothing is copied into an address-book program at start.
// What is left of the installation step is to say in the log which program
// the desktop gives orvane: links to (the desktop entry registers Orvane as
// x-scheme-handler/orvane).

#include <QString>

class ContactsDialAction
{
public:
    // The desktop entry the desktop opens links of the scheme with; empty
    // when it knows none.
    static QString handlerOfScheme(const QString& scheme);
    // The start-up step (with "InstallContactsPlugin" on): one log line.
    static void logLinkHandler();
};
