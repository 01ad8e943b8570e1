#pragma once

// The command line of orvane-numbers: which line, which number, which formats.
// Parsing is kept apart from running so that every rule of the arguments is in
// one place.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

struct NumbersRequest
{
    QVariantMap line;       // the connection configuration to convert for
    QString number;
    qint32 from = 0;        // 0: detect
    qint32 to = 10;
    qint32 expected = 0;
    bool detect = false;
    bool all = false;
    bool trace = false;
};

struct NumbersParseResult
{
    std::optional<NumbersRequest> request;
    QString error;          // set when request is empty and it is not help/version
    bool help = false;
    bool version = false;
    QString helpText;
};

// Parses the arguments (argv without the program name is arguments.mid(1)).
NumbersParseResult parseNumbersCommandLine(const QStringList& arguments);

// A format by its short name ("international", "dialable-external", ...),
// its value ("12") or its full description; nullopt when it is none of these.
std::optional<qint32> numberFormatForArgument(const QString& text);
// The short name of a format ("international", "noprefixes-international").
QString shortNameOfNumberFormat(qint32 format);
// The destination formats that --all lists, in order.
QList<qint32> destinationFormatsForAll();
