/*
 * Builds the three diagnostics menu actions and carries out each of them. The Logging window is
 * created on first use and kept for later openings. The log folder is opened through a replaceable
 * opener, which is shared with the Logging window once it exists. The support archive is written
 * to a path the user picks through a replaceable chooser, and the outcome is both logged and shown
 * in an alert.
 */
#include "diagnostics/DiagnosticsMenu.h"

#include "diagnostics/DiagnosticsBundle.h"
#include "diagnostics/LoggingController.h"

#include "KVTelephony/KVAlertPresenter.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

DiagnosticsMenu::DiagnosticsMenu(UserDefaults& defaults, KVAlertPresenter* alerts, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_alerts(alerts)
{
    m_logging = new QAction(KVLocalized("Orvane", "Menu: Logging", "Logging…"), this);
    m_logFolder = new QAction(KVLocalized("Orvane", "Menu: Open Log Folder", "Open Log Folder"), this);
    m_bundle = new QAction(
        KVLocalized("Orvane", "Menu: Save Diagnostics", "Save Diagnostics for Support…"), this);
    connect(m_logging, &QAction::triggered, this, &DiagnosticsMenu::openLoggingPanel);
    connect(m_logFolder, &QAction::triggered, this, &DiagnosticsMenu::openLogFolder);
    connect(m_bundle, &QAction::triggered, this, &DiagnosticsMenu::saveDiagnosticsBundle);
    // The default chooser is a modal save dialog with no parent; it returns an empty string on
    // cancel, which saveDiagnosticsBundle treats as no request.
    m_chooseFile = [](const QString& suggested) {
        return QFileDialog::getSaveFileName(nullptr,
            KVLocalized("Orvane", "Save diagnostics: title", "Save Diagnostics for Support"), suggested,
            KVLocalized("Orvane", "Save diagnostics: filter", "Compressed archives (*.tar.gz)"));
    };
    m_openLogFolder = [] { QDesktopServices::openUrl(QUrl::fromLocalFile(KVLog::standardLogFolder())); };
}

DiagnosticsMenu::~DiagnosticsMenu()
{
    // The controller is a top-level window made without a parent, so this object deletes it; when
    // the window was never opened the pointer is null and nothing happens.
    delete m_controller;
}

void DiagnosticsMenu::setLogFolderOpener(std::function<void()> opener)
{
    m_openLogFolder = std::move(opener);
    // A controller made earlier holds its own copy of the opener, so it is handed the new one too;
    // a controller made later gets it in openLoggingPanel.
    if (m_controller)
        m_controller->setLogFolderOpener(m_openLogFolder);
}

void DiagnosticsMenu::openLoggingPanel()
{
    if (!m_controller) {
        m_controller = new LoggingController(m_defaults);
        m_controller->setLogFolderOpener(m_openLogFolder);
        m_controller->setLogFile(KVLog::optionalLogFilePath());
    }
    m_controller->openLoggingPanel();
}

void DiagnosticsMenu::openLogFolder()
{
    if (m_openLogFolder)
        m_openLogFolder();
}

void DiagnosticsMenu::saveDiagnosticsBundle()
{
    const QString path = m_chooseFile(KVStandardPaths::homeFolder() + u'/'
        + DiagnosticsBundle::suggestedFileName(QDateTime::currentDateTime()));
    if (path.isEmpty())
        return;
    QString error;
    KVAlert alert;
    // The sources are gathered at the moment of saving, and error is filled only on failure; the
    // message then goes into the log line and the alert.
    if (DiagnosticsBundle(DiagnosticsBundle::sourcesOfThisProgram()).writeTo(path, &error)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "diagnostics written to %@", path);
        alert.style = KVAlert::Style::Informational;
        alert.messageText = KVLocalized("Orvane", "Diagnostics saved: title", "Diagnostics saved");
        alert.informativeText = KVLocalizedFormat("Orvane", "Diagnostics saved: text",
            "The diagnostics were saved to %@. Nothing has been sent: attach this file to your message to "
            "support. Passwords are not in it; your recent calls are.",
            path);
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot write diagnostics to %@: %@", path, error);
        alert.style = KVAlert::Style::Warning;
        alert.messageText = KVLocalized("Orvane", "Diagnostics not saved: title", "The diagnostics could not be saved");
        alert.informativeText = KVLocalizedFormat("Orvane", "Diagnostics not saved: text",
            "%@: %@. Choose another folder and try again.", path, error);
    }
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
    (m_alerts ? m_alerts : KVAlertPresenter::shared())->runModal(alert);
}
