#pragma once

// What a source that searches by the number without the line's prefixes
// gives its background search for a caller: the number reduced on the call's
// telephone line (a national "030 1234567" on a Berlin line becomes
// "301234567"). Main thread only: it reads the call's connection.

#include "contacts/ContactSearch.h"

class QObject;

PhoneNumberSearch callerNumberSearchWithoutPrefixes(const QString& phoneNumber, qint64 callID, QObject* connection);
