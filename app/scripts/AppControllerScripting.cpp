/*
 * Every call event handler below first checks for a connection, converts its number through that
 * connection and passes the connection plus texts to runAppleScriptHandler. That method is where
 * the feature switches are read: it either queues the chosen script on the launcher or turns call
 * scripts off through switchOff. The static helpers serve the script chooser: they build the
 * folder list and turn folder contents into choosable entries whose built-in names resolve back
 * through pathToActiveCallScriptFile.
 */
#include "scripts/AppControllerScripting.h"

#include "scripts/KVAppleScriptLauncher.h"
#include "scripts/ScriptsTraceKeys.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// Read by runAppleScriptHandler, and cleared by switchOff both in the stored values and in the
// launch arguments.
const QString kProcessCalls = QStringLiteral("ProcessCalls");
// Holds either a full path or a built-in script's bare file name; pathToActiveCallScriptFile tells
// the two apart by a leading "/".
const QString kActiveCallScript = QStringLiteral("ActiveCallScript");

// Trace lines of this file appear only while the AppleScript trace key is on; the launcher's error
// lines use a separate, unconditional condition.
KVLogCondition scriptTrace()
{
    return KVLogCondition::traceKey(kTraceAppleScript);
}

QString scriptsSubfolder(const QString& folder)
{
    // An empty folder stays the null text instead of becoming a relative "Scripts", which would
    // point into the working directory; availableScriptFiles then skips it because it is not a
    // folder.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("Scripts"));
}

} // namespace

AppControllerScripting::AppControllerScripting(const Parts& parts) : m_parts(parts)
{ }

// --- the six handlers ----------------------------------------------------------------------

QString AppControllerScripting::numberForScripts(
    const QString& number, KVTelephonyConnection* connection) const
{
    // Read on every event, so a changed format applies from the next call on.
    const qint32 format = m_parts.defaults->integerForKey(QStringLiteral("PhoneNumberFormatForCallScripts"));
    return connection->numberByConvertingTo(number, format);
}

void AppControllerScripting::runAppleScriptForIncomingCallWithID(
    const QString& callID, const QString& fromNumber, KVTelephonyConnection* onConnection)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "aCallID=%@, aNumber=%@, aConnection=%@", callID, fromNumber,
        onConnection);
    // A null connection runs nothing, not even the "ProcessCalls" check; runAppleScriptHandler
    // dereferences the connection, so this test must stay in front of it.
    if (onConnection)
        runAppleScriptHandler(
            QStringLiteral("incoming"), onConnection, { numberForScripts(fromNumber, onConnection), callID });
}

void AppControllerScripting::runAppleScriptForAcceptedIncomingCallWithID(
    const QString& callID, const QString& fromNumber, KVTelephonyConnection* onConnection)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "aCallID=%@, aNumber=%@, aConnection=%@", callID, fromNumber,
        onConnection);
    if (onConnection)
        runAppleScriptHandler(QStringLiteral("acceptedIncoming"), onConnection,
            { numberForScripts(fromNumber, onConnection), callID });
}

void AppControllerScripting::runAppleScriptForFoundContact(const ContactPtr& contact, const QString& forCall,
    const QString& withNumber, KVTelephonyConnection* onConnection)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "aCallID=%@, aNumber=%@, aConnection=%@", forCall,
        withNumber, onConnection);
    if (!onConnection)
        return;
    // A null contact still runs the handler, with empty name, organisation and data source, so the
    // script always gets the same number of arguments for "contactFound".
    runAppleScriptHandler(QStringLiteral("contactFound"), onConnection,
        { numberForScripts(withNumber, onConnection), forCall, contact ? contact->name() : QString(),
            contact ? contact->organisation() : QString(),
            contact ? contact->dataSourceIdentifier() : QString() });
}

void AppControllerScripting::runAppleScriptForOutgoingCallToNumber(
    const QString& number, KVTelephonyConnection* onConnection)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "aNumber=%@, aConnection=%@", number, onConnection);
    if (onConnection)
        runAppleScriptHandler(
            QStringLiteral("outgoing"), onConnection, { numberForScripts(number, onConnection) });
}

void AppControllerScripting::runAppleScriptForAcceptedOutgoingCallToNumber(
    const QString& number, KVTelephonyConnection* onConnection)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "aNumber=%@, aConnection=%@", number, onConnection);
    if (onConnection)
        runAppleScriptHandler(
            QStringLiteral("acceptedOutgoing"), onConnection, { numberForScripts(number, onConnection) });
}

void AppControllerScripting::runAppleScriptForClearedCallOnConnection(KVTelephonyConnection* connection)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "aConnection=%@", connection);
    if (connection)
        runAppleScriptHandler(QStringLiteral("cleared"), connection, {});
}

// --- running the chosen script ----------------------------------------------------------------

void AppControllerScripting::runAppleScriptHandler(
    const QString& handler, KVTelephonyConnection* connection, const QStringList& parameters)
{
    // The connection is dereferenced here before any check, so every caller must pass a non-null
    // one.
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "handler=%@, parameters=%@", handler,
        QStringList { connection->description() } + parameters);
    // With the feature off nothing is queued and no alert is shown.
    if (!m_parts.defaults->boolForKey(kProcessCalls)) {
        KVLog::logSelf(KV_SELF, true, scriptTrace(), "Call handling via AppleScript is NOT activated");
        return;
    }
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "Call handling via AppleScript is activated");
    const QString path = pathToActiveCallScriptFile();
    // isNull, not isEmpty: pathToActiveCallScriptFile returns the null text exactly when no script
    // is chosen.
    if (path.isNull()) {
        KVLog::logSelf(KV_SELF, true, scriptTrace(), "No script was set!");
        // No script chosen switches the feature off silently, without an alert.
        switchOff();
        return;
    }
    if (!QFileInfo::exists(path)) {
        KVLog::logSelf(KV_SELF, true, scriptTrace(), "No script was found at path '%@'!", path);
        // Off before the alert: calls that arrive while it is shown must not
        // raise a second one.
        switchOff();
        KVAlert alert;
        alert.messageText = KVLocalized("Orvane", "Script not found", "Script not found");
        alert.informativeText
            = KVLocalizedFormat("Orvane", "No script was found at path '%@'. AppleScript will be disabled.",
                "No script was found at path '%@'. AppleScript will be disabled.", path);
        alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
        // Without an alert presenter the feature is still switched off; only the log tells why.
        if (m_parts.alerts)
            m_parts.alerts->runModal(alert);
        return;
    }
    // Example: connection "Office", handler "outgoing" with number "0301234" gives the arguments
    // ["Office", "0301234"].
    const QStringList arguments = QStringList { connection->name() } + parameters;
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "Calling script at %@, handler=%@, arguments=%@", path,
        handler, arguments);
    // This only appends to the launcher's queue; the script runs later, one call at a time, so
    // "completed" below means queued.
    m_parts.launcher->callScriptWithURL(QUrl::fromLocalFile(path), handler, arguments);
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "Script call completed");
}

void AppControllerScripting::switchOff()
{
    // Both stored values go, so the next event finds the feature off and no script chosen.
    m_parts.defaults->setString(QString(), kActiveCallScript);
    m_parts.defaults->setBool(false, kProcessCalls);
    // A launch argument ("-ProcessCalls YES") would outweigh the stored
    // value for the rest of the run.
    QVariantMap arguments = m_parts.defaults->argumentDomain();
    // Adding the two counts instead of using || makes both removals happen; the argument domain is
    // rewritten only when at least one key was there.
    if (arguments.remove(kProcessCalls) + arguments.remove(kActiveCallScript) > 0)
        m_parts.defaults->setArgumentDomain(arguments);
}

// --- script files ----------------------------------------------------------------------------------

QString AppControllerScripting::pathToActiveCallScriptFile() const
{
    const QString chosen = m_parts.defaults->stringForKey(kActiveCallScript);
    // An empty choice gives the null text that runAppleScriptHandler treats as "no script set".
    if (chosen.isEmpty())
        return QString();
    if (chosen.startsWith(u'/'))
        return chosen;
    // Example: "Notify.sh" becomes the built-in Scripts folder followed by "/Notify.sh".
    return pathToBuiltinScriptFiles() + u'/' + chosen;
}

QString AppControllerScripting::pathToBuiltinScriptFiles()
{
    const QString path = scriptsSubfolder(KVStandardPaths::applicationShareFolder());
    KVLog::logFunctionName(__func__, true, scriptTrace(), "Path of built in scripts: '%@'", path);
    return path;
}

QStringList AppControllerScripting::scriptFolders()
{
    // The built-in folder must stay first: availableScriptFiles lists the entries of index 0 by
    // bare name.
    QStringList folders { pathToBuiltinScriptFiles(), scriptsSubfolder(KVStandardPaths::userDataFolder()),
        scriptsSubfolder(KVStandardPaths::computerShareFolder()) };
    const QString site = KVStandardPaths::siteFolder();
    // The site folder is added only when one is configured, so the list has three or four entries.
    if (!site.isEmpty())
        folders << scriptsSubfolder(site);
    return folders;
}

QStringList AppControllerScripting::availableScriptFiles()
{
    const QStringList folders = scriptFolders();
    KVLog::logSelf(
        KV_CLASS(AppControllerScripting), true, scriptTrace(), "Searching for scripts in: %@", folders);
    QStringList scripts;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString& folder = folders.at(i);
        // Folders that do not exist, and the null texts of unset standard folders, are skipped.
        if (!QFileInfo(folder).isDir())
            continue;
        KVLog::logSelf(KV_CLASS(AppControllerScripting), true, scriptTrace(), "Reviewing: '%@'", folder);
        // Hidden and system entries are listed too so no entry is lost by its attributes; names
        // beginning with "." are then dropped by hand.
        const QStringList entries
            = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            if (name.startsWith(u'.'))
                continue;
            // Built-in entries by name, the others by full path: exactly the two forms
            // pathToActiveCallScriptFile resolves, so a chosen entry can be stored as it is.
            const QString text = i == 0 ? name : QDir(folder).filePath(name);
            KVLog::logSelf(KV_CLASS(AppControllerScripting), true, scriptTrace(),
                "   Adding        '%@ (%@)'", name, text);
            scripts << text;
        }
    }
    // Stable, so entries that differ only in case keep their folder order.
    std::stable_sort(scripts.begin(), scripts.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return scripts;
}
