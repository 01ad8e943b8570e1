#pragma once

// Telephone-number links: "tel:", "callto:", "call:" and the product's own
// scheme ("orvane:"). The contact dial action writes the contact's name in
// front of the number ("orvane:Dr.%20A%20B:%20+49%2030%201234-567"), so the
// number is what the number extraction takes from the percent-decoded text
// after the first colon: it drops everything up to the last colon, and keeps
// only the dial characters and a leading "+". URI schemes are compared
// without regard to case ("TEL:" is a tel link).

#include <QString>

class TelephoneNumberLink
{
public:
    // Whether the link has one of the four schemes.
    static bool isTelephoneNumberLink(const QString& url);
    // The number to dial; empty when the link is none of the four schemes or
    // holds no number.
    static QString numberOfLink(const QString& url);
};
