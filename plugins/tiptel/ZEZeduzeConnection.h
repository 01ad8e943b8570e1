#pragma once

// A Tiptel desk telephone on a USB serial port (9600 bit/s, 8N1). The phone
// reports an incoming call ("A<number>:..."), an answered call ("V") and the
// end of a call ("L", "S") as framed messages; the computer dials with
// modem-style commands ("ATD<number>", "ATH") sent one character at a time.
//
// A device that goes away (the phone is unplugged) is a read error: the
// connection returns to Idle, reports the closing and tries again through the
// reconnect policy until the device is back.

#include "tiptel/TiptelDialPacer.h"
#include "tiptel/ZEZeduzeProtocol.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include <QDateTime>
#include <QPointer>
#include <QSerialPort>

#include <functional>

class ZEZeduzeConnection : public KVTelephonyConnection
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr double kDefaultDeliveredGateTime = 15.0;

    ZEZeduzeConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent = nullptr);
    ~ZEZeduzeConnection() override;

    // --- the operations of a telephony connection ------------------------------
    void connectTelephonyConnection() override;
    // Records the system version of this working connection, then the base's success.
    void connectionSucceeded() override;
    bool disconnect() override;
    bool makeCallTo(const QString& number) override;
    bool clearCall() override;
    void systemWillSleep() override;
    void systemWokeUp() override;
    std::optional<QStringList> missingMandatoryConnectionSettings() override { return QStringList(); }
    bool shouldAutoConnect() override { return true; }
    bool shouldAutoMonitorStart() override { return true; }
    bool monitorStart() override { return true; }
    bool needsReconnectForChangedConfiguration() override;

    // --- the serial line ------------------------------------------------------------
    QSerialPort* serialPort() const { return m_serialPort; }
    // Takes the port (the previous one is closed and released) and listens to it.
    void setSerialPort(QSerialPort* port);
    QString serialDeviceName() const;

    // Only the decimal digits of a number, in order.
    static QString stripNumber(const QString& number);
    // The decimal digits, "*" and "#" of a number, in order.
    static QString keepDialCharacters(const QString& number);

    // The read callback: data that arrived on the port.
    void serialPortDidReadData(QSerialPort* port, const QByteArray& data);
    // Cuts one message out of the received bytes and handles it; false when
    // no complete message is left.
    bool parseReceivedDataForMessages();
    // Applies one message (see ZEZeduzeProtocol::parseMessage).
    void handleReceivedASCIIMessage(const QString& message);
    QByteArray receivedData() const { return m_parser.buffer(); }
    void setReceivedData(const QByteArray& data) { m_parser.setBuffer(data); }

    // --- dialling state ---------------------------------------------------------------
    bool dialOperationInProgress() const { return m_pacer.isDialing(); }
    qsizetype dialCharacterCount() const { return m_pacer.count(); }
    QStringList dialCharacters() const { return m_pacer.characters(); }
    QString dialedNumber() const { return m_dialedNumber; }
    QString lastAsciiMessage() const { return m_lastAsciiMessage; }

    // --- seams for tests ------------------------------------------------------------
    // The clock of the repeated-caller gate (default: the current time).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The os-release file read by the success bookkeeping (default: the system's).
    void setOsReleasePath(const QString& path) { m_osReleasePath = path; }

private:
    void handleIncomingCallMessage(const ZEZeduzeMessage& incoming);
    void handleConnectedMessage(const ZEZeduzeMessage& connected);
    void handleSerialPortError(QSerialPort::SerialPortError error);
    void writeCharacter(const QString& character);
    void releaseSerialPort();
    bool canSendCommands(const char* what);
    QString signalledNumberInInternationalFormat(const QString& number) const;

    QPointer<QSerialPort> m_serialPort;
    ZEZeduzeFrameParser m_parser;
    QString m_lastAsciiMessage;
    QDateTime m_lastDeliveredDate;
    TiptelDialPacer m_pacer;
    QString m_dialedNumber;
    // The number of the call being dialled as the Originated event reported it.
    QString m_dialedInternationalNumber;
    Clock m_clock;
    QString m_osReleasePath;
};
