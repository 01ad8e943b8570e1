#pragma once

// The STLI line parser: one server line at a time, as cut out of the stream.
// It decides login and error responses and turns each event line into the
// matching call event of its connection. The rules that need no connection
// (the response rule, the devices after a transfer, the call state of a
// device-information line) are static so that they can be checked alone.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class KVSTLIConnection;

class KVSTLILineParser
{
public:
    explicit KVSTLILineParser(KVSTLIConnection* connection) : m_connection(connection) {}

    void handleLine(const QString& line);

    // An error response: first word "error_ind", second word not "SUCCESS".
    static bool lineIndicatesError(const QString& line);
    // Whether an error response refuses a ClearConnection request.
    static bool answersClearConnection(const QString& errorLine, const QString& lastRequest);
    // The devices after a transfer: the list in braces that starts at word 5
    // (it may be cut into several words), each converted.
    static QStringList devicesAfterTransfer(const QStringList& words,
                                            const std::function<QString(const QString&)>& convert);
    // The call state a device-information line asks for; nullopt when the
    // line has fewer than 4 words.
    static std::optional<qint32> callStateForDeviceInformation(const QString& line);

private:
    using Handler = void (KVSTLILineParser::*)(const QStringList& words, const QString& line);
    static Handler handlerForEvent(const QString& name);
    // False (with the too-short log line) when the line has fewer words.
    bool hasWords(const QStringList& words, int minimum, const char* tooShortFormat, const QString& line) const;
    QString converted(const QStringList& words, int index) const;
    void connectionCleared(const QStringList& words, const QString& line);
    void delivered(const QStringList& words, const QString& line);
    void deviceInformation(const QStringList& words, const QString& line);
    void diverted(const QStringList& words, const QString& line);
    void established(const QStringList& words, const QString& line);
    void initiated(const QStringList& words, const QString& line);
    void originated(const QStringList& words, const QString& line);
    void queued(const QStringList& words, const QString& line);
    void transferred(const QStringList& words, const QString& line);

    KVSTLIConnection* m_connection;
};
