#pragma once

// Plug-in bundles made by a test in a folder of its own, from the small test
// modules in tests/support/modules (a fake line, a module without factory, a
// factory that answers null, one that throws) or from a bundle the project
// built.

#include <QString>
#include <QVariantMap>

namespace TestBundles {

inline const QString kFakeLineID = QStringLiteral("org.orvane.test.fakeline");

// A test module's file: "FakeLine", "NoFactory", "Null" or "Throwing".
QString modulePath(const QString& name);
// A bundle of the build tree (build/plugins/<name>.orvaneconnection).
QString builtBundlePath(const QString& name);
// The information dictionary of a bundle whose executable is "module.so".
QVariantMap bundleInfo(const QString& identifier, const QString& name);
// Makes <folder>/<bundleName>.orvaneconnection with the module copied in as
// "module.so" (no module when modulePath is empty) and the Info.plist (none
// when info is empty).
QString makeBundle(
    const QString& folder, const QString& bundleName, const QVariantMap& info, const QString& modulePath);
// Copies a whole bundle folder into another folder.
QString copyBundle(const QString& bundle, const QString& toFolder);

} // namespace TestBundles
