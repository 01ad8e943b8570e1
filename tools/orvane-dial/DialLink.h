#pragma once

// The contact dial action: hands a contact's telephone number, labelled with
// the contact's name, to Orvane as a link of Orvane's own scheme
// ("orvane:Dr.%20A%20B%20C:%20+49%2030%201234-567"), which the desktop
// delivers to the program registered for it.

#include "orvane-dial/ContactCard.h"

#include <QString>

class DialLink
{
public:
    // The label: title, first, middle and last name, suffix and
    // organisation, each trimmed, the non-empty ones joined by blanks.
    static QString label(const ContactCard& card);
    // "label: number", or the number alone without a label; percent-encoded
    // as a URL path (":" stays, a blank becomes "%20").
    static QString encodedText(const ContactCard& card, const QString& number);
    // The link text: the scheme, ":" and the encoded text.
    static QString linkText(const QString& scheme, const ContactCard& card, const QString& number);
    // The number, trimmed; empty when the contact offers none to dial (the
    // action is then not offered).
    static QString dialableNumber(const QString& number);
};
