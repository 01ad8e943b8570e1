/*
 * Name parts are trimmed and blank ones skipped, so no double blanks appear; a group card without
 * name parts gets an empty name, never its FN.
 */
#include "contacts/VCardRecord.h"

QString VCardRecord::fullName() const
{
    QStringList parts;
    for (const QString* part : { &title, &firstName, &middleName, &lastName, &suffix }) {
        const QString trimmed = part->trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    if (parts.isEmpty() && !isGroup) {
        const QString fn = formattedName.trimmed();
        if (fn != organisation.trimmed())
            return fn;
    }
    return parts.join(QLatin1Char(' '));
}
