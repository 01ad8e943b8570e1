#pragma once

// What each field of a connection's settings accepts, checked as the user
// types: a port is a number from 1 to 65535, codes and prefixes are digits
// only, a server has no blanks, and the fields the connection's plug-in
// needs are required. A problem is a short sentence shown next to the field;
// the empty text means the value can work.

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace ConnectionFieldRules {

enum class Kind { Text, Server, Port, Digits, Secret };

struct Field
{
    const char* key;          // configuration key
    const char* label;        // label text (English; see labelText())
    const char* capability;   // the plug-in capability that shows it; null: always shown
    Kind kind;
    bool required;            // required when shown
};

// The fields of the "Info" tab and of the "Server" tab, in display order.
const QList<Field>& infoFields();
const QList<Field>& serverFields();
const Field* fieldForKey(const QString& key);
// The field's label in the user's language (key "Field label: <key>").
QString labelText(const Field& field);

// The problem of a value for a field, or the empty text.
QString problemFor(const Field& field, const QString& value);
// Problems of every shown field of a configuration (key -> problem), for
// the fields whose capability the plug-in has.
QMap<QString, QString> problemsOf(const QVariantMap& configuration, const QVariantMap& capabilities);

} // namespace ConnectionFieldRules
