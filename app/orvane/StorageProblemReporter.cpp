/*
 * Tells the user about storage problems: a settings file that could not be read at start, later
 * saves of the settings that fail, and a keyring that is not available.
 * keepBrokenSettingsFileAside() and brokenSettingsText() are static and work before any reporter
 * exists. observe() subscribes to the settings and preferences notifications and posts each
 * reaction to the main thread. There a status hint is set or cleared on the controller, and tell()
 * prints a notice line when headless or shows a modal warning otherwise. The destructor removes
 * the observers.
 */
#include "orvane/StorageProblemReporter.h"

#include "controller/AppController.h"
#include "controller/HeadlessOutput.h"
#include "core/PreferencesManager.h"

#include "KVTelephony/KVAlertPresenter.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <cstdio>

namespace {

// Each problem owns one status-hint key, so a new message replaces the old one under that key;
// settingsSaved() sets empty text under the settings key to take its hint down.
const QString kSettingsHint = QStringLiteral("settings");
const QString kKeyringHint = QStringLiteral("keyring");

QString text(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

} // namespace

StorageProblemReporter::BrokenSettingsFile StorageProblemReporter::keepBrokenSettingsFileAside(UserDefaults& defaults)
{
    BrokenSettingsFile file;
    // A readable file gives the default-constructed record, which reportBrokenSettingsFile() then
    // skips.
    if (!defaults.domainFileWasBroken())
        return file;
    file.path = defaults.domainFilePath();
    file.reason = defaults.brokenDomainFileReason();
    // keptAs stays empty when the file could not be moved, and the text then says where the file
    // still is.
    file.keptAs = defaults.keepBrokenDomainFileAside();
    return file;
}

QString StorageProblemReporter::brokenSettingsText(const BrokenSettingsFile& file)
{
    // With keptAs empty the middle sentence reads "It could not be moved aside and stays at
    // <path>."; otherwise it names the new path.
    const QString where = file.keptAs.isEmpty()
        ? kvFormat(text("Settings file broken: not moved", "It could not be moved aside and stays at %@."), file.path)
        : kvFormat(text("Settings file broken: kept as", "It was kept as %@."), file.keptAs);
    return kvFormat(text("Settings file broken: text",
                         "The settings file %@ could not be read (%@). %@ Orvane started with the default settings."),
                    file.path, file.reason, where);
}

StorageProblemReporter::StorageProblemReporter(
    AppController* status, KVAlertPresenter* alerts, bool headless, QObject* parent)
    : QObject(parent), m_status(status), m_alerts(alerts), m_headless(headless)
{ }

StorageProblemReporter::~StorageProblemReporter()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void StorageProblemReporter::tell(const QString& title, const QString& message)
{
    // Headless: one notice line on stdout, flushed at once so a program reading the pipe sees it
    // without waiting.
    if (m_headless) {
        const QByteArray line = HeadlessOutput::noticeLine(title + QStringLiteral(": ") + message).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return;
    }
    // Without a presenter a windowed start only logs and shows the status hint.
    if (!m_alerts)
        return;
    KVAlert alert;
    alert.style = KVAlert::Style::Warning;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles << text("Panel button: OK", "OK");
    // Blocks until the user answers, which is why every report from observe() is posted instead of
    // run inside the code that raised it.
    m_alerts->runModal(alert);
}

void StorageProblemReporter::reportBrokenSettingsFile(const BrokenSettingsFile& file)
{
    if (!file.isBroken())
        return;
    const QString message = brokenSettingsText(file);
    // The message is logged as well as shown, in both modes.
    KVLog::logWithFormat("%@", message);
    tell(text("Settings file broken: title", "Orvane started with default settings"), message);
}

void StorageProblemReporter::observe(UserDefaults& defaults)
{
    // A write before this point (the start writes a setting or two) that failed.
    if (const QString failure = defaults.lastSaveError(); !failure.isEmpty()) {
        const QString path = defaults.domainFilePath();
        KVMainThread::post(this, [this, path, failure] { settingsSaveFailed(path, failure); });
    }
    // Queued: the user is told after the write that failed has returned,
    // never in the middle of the work that wrote.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(UserDefaults::kSaveFailedNotification), nullptr,
        [this](const KVNotification& notification) {
            const QString path = notification.userInfo.value(QStringLiteral("path")).toString();
            const QString reason = notification.userInfo.value(QStringLiteral("reason")).toString();
            KVMainThread::post(this, [this, path, reason] { settingsSaveFailed(path, reason); });
        });
    center.addObserver(this, QString::fromLatin1(UserDefaults::kDidChangeNotification), nullptr,
        [this, &defaults](const KVNotification&) {
            // Every settings change posts a check; the hint comes down only if the latest save
            // left no error.
            KVMainThread::post(this, [this, &defaults] { settingsSaved(defaults); });
        });
    center.addObserver(this, QString::fromLatin1(PreferencesManager::kKeyringUnavailableNotification), nullptr,
        [this](const KVNotification&) {
            KVMainThread::post(this, [this] {
                const QString hint = text("Status: keyring unavailable",
                    "The keyring is not available: passwords stay where they are until it is.");
                // The keyring hint goes to the status line; only a headless start also prints it,
                // a windowed one shows no alert for it.
                if (m_status)
                    m_status->setStatusHint(kKeyringHint, hint);
                if (m_headless)
                    tell(text("Keyring unavailable: title", "Keyring"), hint);
            });
        });
}

void StorageProblemReporter::settingsSaveFailed(const QString& path, const QString& reason)
{
    // For example: "The settings could not be saved to <path> (<reason>). Changes last only until
    // Orvane quits."
    const QString message = kvFormat(
        text("Settings not saved: text", "The settings could not be saved to %@ (%@). Changes last only until Orvane quits."),
        path, reason);
    if (m_status)
        m_status->setStatusHint(kSettingsHint, message);
    tell(text("Settings not saved: title", "Settings could not be saved"), message);
}

void StorageProblemReporter::settingsSaved(UserDefaults& defaults)
{
    // A change whose save failed leaves lastSaveError set, so the settings hint stays up until a
    // later save succeeds.
    if (m_status && defaults.lastSaveError().isEmpty())
        m_status->setStatusHint(kSettingsHint, QString());
}
