#pragma once

// Loads a telephony plug-in bundle: reads its information dictionary, loads
// the module named by "CFBundleExecutable" from inside the bundle, and makes
// the plug-in object with the module's one exported factory function
// ("orvane_plugin_create", see KVOrvanePlugin.h). The connection manager
// loads every bundle of the plug-in folders this way; tests load a single
// bundle the same way.
//
// Modules stay loaded for the life of the process: the connection classes
// they registered by name live in them.

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVTelephonyExport.h"

#include <QString>

#include <memory>

class KVOrvanePlugin;

class KVTELEPHONY_EXPORT KVPluginLoader
{
public:
    enum class Failure {
        None,
        // No readable Info.plist holding a dictionary.
        UnreadableBundle,
        // "CFBundleExecutable" is empty or not a plain file name: a name with
        // a path in it could make the loader run code from anywhere.
        NoModuleName,
        // The module file could not be loaded (missing, not a shared object,
        // unresolved symbols).
        ModuleNotLoaded,
        // The module exports no factory function: no principal class.
        NoFactoryFunction,
        // The factory raised an exception (its type and text in the result).
        FactoryThrew,
        // The factory answered null, or the bundle names no identifier.
        NoPlugin,
    };

    struct Result
    {
        std::unique_ptr<KVOrvanePlugin> plugin;
        Failure failure = Failure::None;
        // Why it failed, in words (the bundle's or the module loader's text,
        // or the exception's text).
        QString error;
        // For FactoryThrew: the exception's type name.
        QString exceptionName;

        bool ok() const { return failure == Failure::None; }
    };

    // Loads the module of a bundle that was read already.
    static Result load(const KVBundle& bundle);
    // Reads the bundle at the path, then loads it.
    static Result load(const QString& bundlePath);
    // The path of the bundle's module; empty when "CFBundleExecutable" is not
    // a plain file name.
    static QString modulePath(const KVBundle& bundle);
};
