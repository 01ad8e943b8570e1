#pragma once

// Shared helpers of the test programs.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <QVariant>

#include <chrono>
#include <functional>
#include <ostream>

// Readable values in GoogleTest failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace OrvaneTest {

// Points HOME and the XDG folders at a fresh temporary folder (kept for the
// whole run) and the settings file into it. Called by the test main before the
// application object exists.
void isolateUserFolders();
// The temporary home of this test run.
QString testHome();

// The build tree ($ORVANE_BUILD_DIR) and the source tree ($ORVANE_SOURCE_DIR).
QString buildDir();
QString sourceDir();
// A program built by the project (build/bin/<name>).
QString programPath(const QString& name);
// A file under tests/data.
QString dataPath(const QString& relative);

// Runs the event loop until the predicate holds or the time-out passes.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A free TCP port on 127.0.0.1 (bound once and released).
quint16 freeTcpPort();

} // namespace OrvaneTest
