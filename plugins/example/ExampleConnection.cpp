#include "example/ExampleConnection.h"

#include "example/ExampleProtocol.h"

std::optional<QStringList> ExampleConnection::missingMandatoryConnectionSettings()
{
    QStringList missing;
    if (server().isEmpty())
        missing << QStringLiteral("server");
    if (port().isEmpty())
        missing << QStringLiteral("port");
    return missing;
}

bool ExampleConnection::makeCallTo(const QString& number)
{
    // As the user would dial it on the telephone: with the line's prefixes.
    const QString dialable = dialableNumberForNumber(number);
    return !dialable.isEmpty() && writeString(QStringLiteral("DIAL %1\n").arg(dialable));
}

bool ExampleConnection::clearCall()
{
    return writeString(QStringLiteral("DROP\n"));
}

void ExampleConnection::handleReceivedData()
{
    // Numbers go out in international form ("+49301234567"), whatever form
    // the telephone system signals; "own" is the user's own line.
    const QString own = internationalNumber();
    while (const std::optional<QString> line = firstLineFromReadBuffer()) {
        const ExampleMessage message = parseExampleLine(*line);
        switch (message.kind) {
        case ExampleMessage::Kind::Ring:
            setCallState(KVCallStateAlerting);
            handleDeliveredCallWithAlertingDevice(own, internationalNumberForNumber(message.number), own);
            break;
        case ExampleMessage::Kind::Talk:
            setCallState(KVCallStateConnected);
            handleEstablishedCallWithAnsweringDevice(own, internationalNumberForNumber(message.number), own);
            break;
        case ExampleMessage::Kind::Idle:
            setCallState(KVCallStateNone);
            handleConnectionClearedForMonitoredDevice(own);
            break;
        case ExampleMessage::Kind::Unknown: // anything else is ignored
            break;
        }
    }
}
