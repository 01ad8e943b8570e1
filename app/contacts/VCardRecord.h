#pragma once

// One card read from a vCard file, in plain Qt types: what the address book
// keeps in memory and what the contact conversion reads. Nothing of the
// vCard parser shows here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct VCardPhone
{
    // An address-book label (ABLabels) or a custom label as the user typed it.
    QString label;
    // The number as written in the card.
    QString number;
};

struct VCardRecord
{
    QString uid;
    QString title;
    QString firstName;
    QString middleName;
    QString lastName;
    QString suffix;
    // FN; used as the name only when the card has no name parts.
    QString formattedName;
    QString nickname;
    QString maidenName;
    QString organisation;
    QStringList emailAddresses;
    QList<VCardPhone> phones;
    // The decoded picture (JPEG, PNG, ...), empty without one.
    QByteArray photo;
    // A picture left in the card's file instead (the address book keeps no
    // pictures in memory): the file, the card's position in it (counted from
    // 0) and where the card's text lies in the file, so that only that card
    // is read again when the contact is made.
    QString photoFile;
    int photoCard = -1;
    qint64 photoCardOffset = 0;
    qint64 photoCardLength = 0;
    QStringList categories;
    // KIND:group (or the Apple server's X-ADDRESSBOOKSERVER-KIND:group) card.
    bool isGroup = false;
    // The UIDs named by the MEMBER lines of a group card.
    QStringList memberUids;

    // Title, first, middle, last name and suffix joined with single blanks;
    // a card without name parts uses its FN unless that merely repeats the
    // organisation (company cards).
    QString fullName() const;
};
