#pragma once

// The STLI protocol as pure functions: one server line, as cut out of the
// stream, becomes a message value; the connection (KVSTLIConnection) applies
// it. Nothing here holds a connection or a socket, so a test or a fuzzer
// drives it with plain texts.
//
// A line is words separated by single blanks:
//
//     error_ind FAILURE MakeCall unknownDevice       an error response
//     error_ind SUCCESS STLI                         any other line answers
//     Delivered 201 1 100 00301234567 201 newCall    an event: name, monitored
//                                                    device, call, devices...
//
// Devices are kept as the server wrote them; the connection converts them to
// the international form.

#include <QString>
#include <QStringList>

#include <optional>

enum class KVSTLIEvent {
    None, // not an event line (an answer, an unknown name, a single word)
    ConnectionCleared,
    Delivered,
    DeviceInformation,
    Diverted,
    Established,
    Initiated,
    Originated,
    Queued,
    Transferred,
};

struct KVSTLIMessage
{
    QString line;
    // An error response: first word "error_ind", second word not "SUCCESS".
    bool isError = false;
    KVSTLIEvent event = KVSTLIEvent::None;
    // The event's devices as written, in the order its handler names them:
    //   ConnectionCleared  monitored, releasing
    //   Delivered          alerting, calling, called
    //   Diverted           monitored, diverting, new destination
    //   Established        answering, calling, called
    //   Initiated          monitored
    //   Originated         calling, called
    //   Queued             queue, calling, called
    //   Transferred        monitored, transferring, transferred
    // (DeviceInformation carries a call state instead: callStateForDeviceInformation.)
    // Empty when the line is too short for its event.
    QStringList devices;
    // Transferred: the devices after the transfer, as written.
    QStringList devicesAfterTransfer;
    // An event line with fewer words than its event needs: the format of the
    // log line ("(%@) received Delivered event with less than 6 parameters:
    // %@", the connection's name and the line); null otherwise.
    const char* tooShortFormat = nullptr;

    bool isTooShort() const { return tooShortFormat != nullptr; }
};

namespace KVSTLIProtocol {

KVSTLIMessage parseLine(const QString& line);

// An error response: first word "error_ind", second word not "SUCCESS".
bool lineIndicatesError(const QString& line);
// Whether an error response refuses a ClearConnection request.
bool answersClearConnection(const QString& errorLine, const QString& lastRequest);
// The devices after a transfer: the list in braces that starts at word 5 (it
// may be cut into several words).
QStringList devicesAfterTransfer(const QStringList& words);
// The call state a device-information line asks for; nullopt when the line
// has fewer than 4 words.
std::optional<qint32> callStateForDeviceInformation(const QString& line);

} // namespace KVSTLIProtocol
