/*
 * Puts the diagnostics menu's actions and a "Software Update…" action into the tray, opens the
 * update pane on demand, and passes the start-up and per-connection update work on to the shared
 * UpdateManager. The pane is created at the first trigger and reused after that.
 */
#include "orvane/SupportCommands.h"

#include "diagnostics/DiagnosticsMenu.h"
#include "update/MilestoneWarningWindowController.h"
#include "update/SoftwareUpdatePane.h"
#include "update/UpdateManager.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/UserDefaults.h"

#include <QAction>

SupportCommands::SupportCommands(KVAlertPresenter* alerts, bool headless, QObject* parent)
    : QObject(parent), m_headless(headless),
      m_diagnostics(new DiagnosticsMenu(UserDefaults::standard(), alerts, this)),
      m_softwareUpdate(new QAction(KVLocalized("Orvane", "Menu: Software Update", "Software Update…"), this))
{
    connect(m_softwareUpdate, &QAction::triggered, this, &SupportCommands::showSoftwareUpdatePane);
}

SupportCommands::~SupportCommands()
{
    // The pane is created without a parent, so nothing else frees it; if it was never opened the
    // pointer is still nullptr and the delete does nothing.
    delete m_softwareUpdatePane;
}

QList<QAction*> SupportCommands::trayActions() const
{
    // The diagnostics actions come first, then the update action at the end.
    return m_diagnostics->actions() << m_softwareUpdate;
}

void SupportCommands::showSoftwareUpdatePane()
{
    // Created on the first trigger only; later triggers show and raise the same pane.
    if (!m_softwareUpdatePane)
        m_softwareUpdatePane = new SoftwareUpdatePane(*UpdateManager::sharedInstance());
    m_softwareUpdatePane->show();
    m_softwareUpdatePane->raise();
}

void SupportCommands::performUpdateTasks()
{
    UpdateManager* updates = UpdateManager::sharedInstance();
    // Copied into the lambda by value, so the notice callback does not depend on this object still
    // existing when it runs.
    const bool headless = m_headless;
    updates->setMilestoneNotice([headless] {
        if (headless)
            return;
        auto* notice = new MilestoneWarningWindowController();
        // Nothing else keeps a pointer to the notice, so it frees itself when it is closed.
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->show();
    });
    updates->performUpdateTasksAfterApplicationDidFinishLaunching();
}

void SupportCommands::connectionConnected(KVTelephonyConnection* connection)
{
    UpdateManager::sharedInstance()->performUpdateTasksAfterConnectingTelephonyConnection(connection);
}
