#include "contacts/CallerNumberSearch.h"

#include "KVTelephony/KVTelephonyConnection.h"

PhoneNumberSearch callerNumberSearchWithoutPrefixes(const QString& phoneNumber, qint64 callID, QObject* connection)
{
    // Without a connection the number is taken as it stands.
    const auto* line = qobject_cast<const KVTelephonyConnection*>(connection);
    return PhoneNumberSearch{phoneNumber, callID, line ? line->noPrefixesNumberForNumber(phoneNumber) : phoneNumber,
                             line ? line->name() : QString()};
}
