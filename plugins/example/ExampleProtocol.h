#pragma once

// The example telephone system's protocol: one line of text per message over
// TCP, a word and perhaps a number.
//
//   from the telephone system         from Orvane
//   RING 0301234567  a call rings     DIAL 0301234567  call this number
//   TALK 0301234567  the call is up   DROP             hang up
//   IDLE             the call ended
//
// Reading a line is kept apart from the connection, as a plain function, so
// that a test (or a fuzzer) can feed it any text.

#include <QString>

struct ExampleMessage
{
    enum class Kind { Unknown, Ring, Talk, Idle };

    Kind kind = Kind::Unknown;
    QString number;
};

inline ExampleMessage parseExampleLine(const QString& line)
{
    const QString word = line.section(u' ', 0, 0);
    const QString number = line.section(u' ', 1, 1);
    if (word == QLatin1String("RING") && !number.isEmpty())
        return { ExampleMessage::Kind::Ring, number };
    if (word == QLatin1String("TALK"))
        return { ExampleMessage::Kind::Talk, number };
    if (word == QLatin1String("IDLE"))
        return { ExampleMessage::Kind::Idle, QString() };
    return {};
}
