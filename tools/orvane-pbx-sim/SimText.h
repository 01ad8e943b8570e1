#pragma once

#include <QByteArray>
#include <QString>

// Bytes shown on one output line and typed back: \n \r \t \0 \\ and \xNN.
namespace SimText {

QString escape(const QByteArray& bytes);
// Decodes the escapes; other characters become their UTF-8 bytes. On a bad
// escape the error is set and the bytes decoded so far are returned.
QByteArray unescape(const QString& text, QString* error);

} // namespace SimText
