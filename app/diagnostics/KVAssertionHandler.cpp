#include "diagnostics/KVAssertionHandler.h"

#include "KVTelephony/KVAlertPresenter.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The folders at the top of the source tree; a path is shortened to begin
// with the first of them, so that the folders of the checkout (which may
// have any name, even one of these) are left out as far as they can be told
// apart.
const QStringList kSourceFolders = { QStringLiteral("KVFoundation"), QStringLiteral("KVTelephony"),
    QStringLiteral("app"), QStringLiteral("plugins"), QStringLiteral("tools"), QStringLiteral("tests"),
    QStringLiteral("bench") };

QString reportText(const QString& description, const QString& placeLine, const char* file, int line)
{
    return kvFormat("\"%@\"\n\n%@\nFile: %@\nLine: %i\n", description, placeLine,
        KVAssertionHandler::cleanPath(QString::fromUtf8(file ? file : "")), line);
}

bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

KVAssertionHandler::KVAssertionHandler(UserDefaults* defaults, KVAlertPresenter* alerts)
    : m_defaults(defaults), m_alerts(alerts)
{ }

void KVAssertionHandler::install()
{
    setCurrentHandler(this);
    setProcessHandler(this);
}

QString KVAssertionHandler::cleanPath(const QString& path)
{
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    // The last component is the file itself, never a folder to cut at.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        if (kSourceFolders.contains(components[i]))
            return QStringLiteral("...") + u'/' + components.mid(i).join(u'/');
    }
    return path;
}

void KVAssertionHandler::handleFailureInMethod(
    const KVLogCaller& caller, const char* file, int line, const QString& description)
{
    report(reportText(description, kvFormat("Method: %@", caller.method()), file, line));
}

void KVAssertionHandler::handleFailureInFunction(
    const char* function, const char* file, int line, const QString& description)
{
    report(reportText(description, kvFormat("Function: %@", QString::fromUtf8(function ? function : "")), file,
        line));
}

void KVAssertionHandler::report(const QString& text)
{
    QString oneLine = text;
    oneLine.replace(u'\n', u' ');
    KVLog::logWithFormat("Assertion fired: %@", oneLine);
    const UserDefaults& defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    if (!onMainThread() || !defaults.boolForKey(QStringLiteral("ShowAssertionDialog")))
        return;
    KVAlert alert;
    alert.style = KVAlert::Style::Critical;
    alert.messageText = KVLocalized("Orvane", "Assertion fired!", "Assertion fired!");
    alert.informativeText = text;
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
    (m_alerts ? m_alerts : KVAlertPresenter::shared())->runModal(alert);
}
