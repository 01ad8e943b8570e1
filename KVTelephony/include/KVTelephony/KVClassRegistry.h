#pragma once

// Classes looked up by name: the framework's replacement for creating an
// object from a class name. The connection states are registered here by the
// framework, connection classes by their plug-in modules (see KVOrvanePlugin).
// Thread-safe.

#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class KVTELEPHONY_EXPORT KVClassRegistry
{
public:
    // Makes a new object of the class, or null when the class cannot be made
    // without arguments (a connection class, for instance).
    using Factory = std::function<QObject*()>;

    // Answers false (and keeps the first) when the name is already taken.
    static bool registerClass(const QString& className, Factory factory);
    static bool hasClass(const QString& className);
    // A new object owned by the caller; null for an unknown class, a class
    // that cannot be made without arguments, or a factory that failed.
    static QObject* create(const QString& className);
    static QStringList classNames();
};
