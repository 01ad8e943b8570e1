/*
 * Builds the settings window and drives its life cycle. The constructor creates the four panes in
 * a stacked widget and one checkable toolbar action per pane. showWindow refreshes the connections
 * and panes only when the window was hidden, and closing the window runs windowWillClose, which
 * commits and stores every pane in a fixed order. Each Pane value doubles as the index of its page
 * and of its toolbar action, so the addWidget and addToolbarItem calls must follow the enum's
 * order. Entry points triggered by the user run inside guarded, so an exception is logged instead
 * of leaving the window half done.
 */
#include "preferences/PreferencesPanelController.h"

#include "preferences/CallHandlingPane.h"
#include "preferences/ConnectionsPane.h"
#include "preferences/ContactsPane.h"
#include "preferences/LinkHandlerChoice.h"

#include "connections/KVConnectionManager.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>

namespace {

const KVTraceKey kTraceConfiguration("TraceConfiguration");

QString l10n(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

// Every action catches what it throws: the window stays usable.
template <typename Step>
void guarded(const char* where, Step step)
{
    try {
        step();
    } catch (const std::exception& error) {
        // Both handlers only log under the given name and then return, so the caller carries on as
        // if the step had finished.
        KVLog::logFunctionName(where, true, KVLogCondition::always(), "Caught exception: %@ / %@",
            QStringLiteral("std::exception"), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        KVLog::logFunctionName(where, true, KVLogCondition::always(), "Caught exception: %@ / %@",
            QStringLiteral("unknown"), QString());
    }
}

} // namespace

PreferencesPanelController::PreferencesPanelController(
    const Parts& parts, const QStringList& scriptFiles, QWidget* parent)
    : QWidget(parent, Qt::Window), m_parts(parts), m_toolbar(new QToolBar), m_panes(new QStackedWidget),
      m_firstRunNote(new QLabel)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(KVLocalizedFormat("Orvane", "Preferences window title", "%@ Settings", parts.applicationName));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.orvane.Orvane")));
    // Without a registry m_linkHandlers stays empty, and the Call Handling pane receives a null
    // link handler choice.
    if (parts.linkRegistry)
        m_linkHandlers = std::make_unique<LinkHandlerChoice>(
            parts.linkRegistry, parts.applicationIdentifier, parts.applicationName);

    m_connections = new ConnectionsPane(ConnectionsPane::Parts { parts.manager, parts.defaults, parts.alerts,
        parts.authority, parts.ringTonePlayer });
    m_contacts = new ContactsPane(parts.defaults, parts.preferences);
    m_callHandling = new CallHandlingPane(CallHandlingPane::Parts { parts.defaults, m_linkHandlers.get(),
        parts.applicationName, parts.builtInScriptFolder, parts.showCallerID });
    // A plain widget fills the Software Update page when no maker is given, which keeps that page
    // at index 3.
    QWidget* update = parts.makeSoftwareUpdatePane ? parts.makeSoftwareUpdatePane() : new QWidget;
    // The pages are added in enum order, so each page index equals the Pane value that showPane
    // and currentPane use.
    for (QWidget* pane : { static_cast<QWidget*>(m_connections), static_cast<QWidget*>(m_contacts),
             static_cast<QWidget*>(m_callHandling), update })
        m_panes->addWidget(pane);

    m_toolbar->setObjectName(QStringLiteral("PreferencesToolBar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    // The group makes the checkable toolbar actions exclusive: checking one unchecks the one
    // checked before.
    auto* group = new QActionGroup(this);
    // The actions are added in the same order as the pages, so m_toolbarItems.at(pane) finds that
    // pane's action.
    addToolbarItem(ConnectionsPaneTag, l10n("Connections", "Connections"),
        l10n("Set connections preferences", "Set connections preferences"), "call-start");
    addToolbarItem(ContactsPaneTag, l10n("Contacts", "Contacts"), l10n("Set contact preferences", "Set contact preferences"),
        "x-office-address-book");
    addToolbarItem(CallHandlingPaneTag, l10n("Call Handling", "Call Handling"),
        l10n("Set call handling preferences", "Set call handling preferences"), "preferences-system");
    addToolbarItem(SoftwareUpdatePaneTag, l10n("Software Update", "Software Update"),
        l10n("Set software update preferences", "Set software update preferences"), "system-software-update");
    for (QAction* action : std::as_const(m_toolbarItems))
        group->addAction(action);

    m_firstRunNote->setWordWrap(true);
    m_firstRunNote->setVisible(false);
    m_firstRunNote->setTextFormat(Qt::PlainText);
    m_firstRunNote->setStyleSheet(QStringLiteral("background: palette(alternate-base); padding: 8px;"));
    m_firstRunNote->setText(KVLocalizedFormat("Orvane", "Preferences: first run",
        "Welcome to %@. To see who is calling and to dial from your computer, tell %@ how it reaches your "
        "telephone.", parts.applicationName, parts.applicationName));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_firstRunNote);
    layout->addWidget(m_panes, 1);
    resize(760, 600);
    setScriptFiles(scriptFiles);
    // Back from another application (which may have added a script): the
    // script list is read again. The panes' other fields keep what was typed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The list is refreshed only while the Call Handling pane is showing; showPane reloads it
        // anyway when that pane is picked later.
        if (state == Qt::ApplicationActive && isVisible() && currentPane() == CallHandlingPaneTag
            && m_parts.availableScriptFiles)
            guarded("applicationWillBecomeActive", [this] { setScriptFiles(m_parts.availableScriptFiles()); });
    });
    // Going through showPane means the Connections action starts checked together with its page.
    showPane(ConnectionsPaneTag);
}

PreferencesPanelController::~PreferencesPanelController() = default;

void PreferencesPanelController::addToolbarItem(Pane pane, const QString& label, const QString& toolTip, const char* icon)
{
    QAction* action = m_toolbar->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), label);
    action->setObjectName(QString::fromLatin1(icon));
    action->setToolTip(toolTip);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, pane] { guarded("toolbarIconClicked", [&] { showPane(pane); }); });
    m_toolbarItems << action;
}

void PreferencesPanelController::showPane(Pane pane)
{
    // Runs first on every switch, whatever pane comes next, so an edit under way in the
    // Connections pane is ended before its page is hidden.
    m_connections->commitEditing();
    if (pane == CallHandlingPaneTag && m_parts.availableScriptFiles)
        setScriptFiles(m_parts.availableScriptFiles());
    m_panes->setCurrentIndex(pane);
    m_toolbarItems.at(pane)->setChecked(true);
}

PreferencesPanelController::Pane PreferencesPanelController::currentPane() const
{
    return Pane(m_panes->currentIndex());
}

void PreferencesPanelController::setScriptFiles(const QStringList& scriptFiles)
{
    m_callHandling->setScriptFiles(scriptFiles);
}

void PreferencesPanelController::updateUserInterface()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceConfiguration), "");
    // The argument is true only until the window has been shown once, because showWindow sets
    // m_hasBeenOpenedPreviously after this call.
    m_connections->updateConnectionList(!m_hasBeenOpenedPreviously);
    m_contacts->load(m_parts.addressBookGroups ? m_parts.addressBookGroups() : QStringList());
    m_callHandling->load();
}

void PreferencesPanelController::showWindow()
{
    guarded("showWindow", [this] {
        // Refreshing only a hidden window keeps what the user has typed when showWindow is called
        // again while the window is open.
        if (!isVisible()) {
            for (KVTelephonyConnection* connection : m_parts.manager->connectionList().connections())
                connection->updateDisplayConfiguration();
            updateUserInterface();
        }
        show();
        raise();
        activateWindow();
        m_hasBeenOpenedPreviously = true;
    });
}

void PreferencesPanelController::showWindowForFirstRun()
{
    // The note stays visible until windowWillClose hides it after a close that stores the
    // settings.
    m_firstRunNote->setVisible(true);
    showPane(ConnectionsPaneTag);
    showWindow();
}

void PreferencesPanelController::closeEvent(QCloseEvent* event)
{
    // Settings are stored before the base handler runs; if an exception is thrown it is logged and
    // the close still goes ahead.
    guarded("windowWillClose", [this] { windowWillClose(); });
    QWidget::closeEvent(event);
}

void PreferencesPanelController::windowWillClose()
{
    // When quitting, nothing is committed or saved, so edits made since opening are dropped.
    // Without this callback, every close stores the settings.
    if (m_parts.applicationIsShuttingDown && m_parts.applicationIsShuttingDown()) {
        if (isVisible() || isMinimized())
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceConfiguration),
                "Application was quit while preferences panel was open - changes will not be saved");
        return;
    }
    // Edits are committed before the manager adapts, so the last typed value is part of the
    // configurations it takes over. Validation runs after every pane has saved, and the
    // notifications come last so that listeners see the stored state.
    m_connections->commitEditing();
    m_parts.manager->adaptToChangedConfigurations();
    m_contacts->save();
    m_callHandling->save();
    if (m_parts.validateSettingsAndConnections)
        m_parts.validateSettingsAndConnections();
    m_firstRunNote->setVisible(false);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kPreferencesWindowClosedNotification), this);
    m_parts.manager->postDefaultConnectionChangedNotification();
}
