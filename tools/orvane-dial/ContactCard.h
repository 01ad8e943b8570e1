#pragma once

// The parts of a contact that the dial action needs (the name parts, the
// organisation and the telephone numbers in card order), read from the first
// vCard (3.0 or 4.0) of a text: folded lines are joined, escapes undone, a
// property's group ("item1.TEL") and parameters ignored, and a vCard 4.0
// "tel:" URI value taken as its number.

#include <QString>
#include <QStringList>

struct ContactCard
{
    QString title; // the name prefix ("Dr.")
    QString firstName;
    QString middleName;
    QString lastName;
    QString suffix;
    QString organization;
    QStringList numbers;

    // False when the text holds no vCard.
    static bool parse(const QString& text, ContactCard* card);
};
