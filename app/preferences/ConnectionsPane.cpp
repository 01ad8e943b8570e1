/*
 * Shows the manager's telephone connections as a list beside a settings view for the selected one,
 * with add, remove and lock controls. List rows mirror the manager's connection order by index, so
 * row numbers and indexOf() translate between them. Row text and dimming come from each
 * connection's display configuration, not from live state. m_shown remembers the connection in the
 * view across list rebuilds. A single m_unlocked flag, set through the authority's callbacks,
 * decides whether connections whose plug-in needs authorization may be edited or removed.
 */
#include "preferences/ConnectionsPane.h"

#include "preferences/ConnectionSettingsAuthority.h"
#include "preferences/ConnectionSettingsView.h"

#include "connections/KVConnectionManager.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const KVTraceKey kTraceTelephonyConnections("TraceTelephonyConnections");
const KVTraceKey kTraceAuthorization("TraceAuthorization");

QString l10n(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

// Reads isActive from the edited display configuration, building it first when the connection has
// none yet, so a connection switched off in the editor is treated as inactive before it is saved.
bool displayIsActive(KVTelephonyConnection* connection)
{
    if (!connection->hasDisplayConfiguration())
        connection->updateDisplayConfiguration();
    return KV::boolValue(connection->mutableDisplayConfiguration()->value(QStringLiteral("isActive")));
}

} // namespace

ConnectionsPane::ConnectionsPane(const Parts& parts, QWidget* parent)
    : QWidget(parent), m_parts(parts), m_list(new QListWidget), m_emptyHint(new QLabel),
      m_settings(new ConnectionSettingsView(parts.defaults, parts.ringTonePlayer)),
      m_addButton(new QPushButton(QStringLiteral("+"))), m_removeButton(new QPushButton(QStringLiteral("−"))),
      m_lockButton(new QPushButton), m_lockText(new QLabel)
{
    m_addButton->setToolTip(l10n("Add a connection", "Add a telephone connection"));
    m_addButton->setAccessibleName(l10n("Add a connection", "Add a telephone connection"));
    m_removeButton->setToolTip(l10n("Remove the connection", "Remove the selected connection"));
    m_removeButton->setAccessibleName(l10n("Remove the connection", "Remove the selected connection"));
    m_lockButton->setVisible(false);
    m_lockText->setVisible(false);
    // Fixed widths keep the "+" and "−" buttons square-ish beside the list instead of stretching.
    for (QPushButton* button : { m_addButton, m_removeButton })
        button->setFixedWidth(36);
    m_list->setMinimumWidth(170);
    m_list->setMaximumWidth(230);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setTextFormat(Qt::PlainText);
    m_emptyHint->setText(l10n("Connections: first run",
        "No telephone connection is set up yet.\n\nClick \"+\" below the list and choose the kind of your "
        "telephone: \"Telbrix\" for a telephone system on the network (you need the server's name or address, its "
        "port and your extension), \"Tiptel USB\" for a Tiptel telephone on a USB cable.\n\nThen fill in the fields, "
        "click \"Test connection\", and close this window: Orvane connects at once."));

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_addButton);
    listButtons->addWidget(m_removeButton);
    listButtons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(m_list, 1);
    left->addLayout(listButtons);
    auto* right = new QVBoxLayout;
    right->addWidget(m_emptyHint);
    right->addWidget(m_settings, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto* lockRow = new QHBoxLayout;
    lockRow->addWidget(m_lockButton);
    lockRow->addWidget(m_lockText, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(lockRow);

    // The settings view reports changes to listed values (name, default) so the row texts can be
    // redrawn without rebuilding the list.
    connect(m_list, &QListWidget::currentRowChanged, this, &ConnectionsPane::selectionChanged);
    connect(m_addButton, &QPushButton::clicked, this, &ConnectionsPane::addConnection);
    connect(m_removeButton, &QPushButton::clicked, this, &ConnectionsPane::removeConnection);
    connect(m_lockButton, &QPushButton::clicked, this, &ConnectionsPane::lockClicked);
    connect(m_settings, &ConnectionSettingsView::listedValuesChanged, this, &ConnectionsPane::redrawRows);
    connect(m_settings, &ConnectionSettingsView::defaultToggled, this, &ConnectionsPane::toggleDefaultConnection);
}

// Names in the fixed list come first in that list's order, and each appears once even if repeated
// in names. The others are deduplicated and sorted case-insensitively, e.g. {"zeta", "Telbrix",
// "Alpha", "zeta"} gives "Telbrix", "Alpha", "zeta".
QStringList ConnectionsPane::orderedTypeNames(const QStringList& names)
{
    static const QStringList first
        = { QStringLiteral("IP Phone"), QStringLiteral("Telbrix"), QStringLiteral("Tiptel USB") };
    QStringList ordered;
    for (const QString& name : first)
        if (names.contains(name))
            ordered << name;
    QStringList rest;
    for (const QString& name : names)
        if (!first.contains(name) && !rest.contains(name))
            rest << name;
    std::sort(rest.begin(), rest.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return ordered + rest;
}

void ConnectionsPane::updateConnectionList(bool firstOpen)
{
    const QList<KVTelephonyConnection*>& connections = m_parts.manager->connectionList().connections();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
        "manager = %@, %ld connections", m_parts.manager->objectName(), long(connections.size()));
    // The previously shown connection is the one to reselect after the rebuild.
    KVTelephonyConnection* selected = m_shown;
    // Blocks currentRowChanged while rows are cleared and re-added; selectionChanged() is called
    // explicitly at the end instead.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    // Rows are added empty, and redrawRows() fills in their texts and colours.
    for (qsizetype i = 0; i < connections.size(); ++i)
        m_list->addItem(QString());
    redrawRows();
    // A shown connection that has been removed, or none at all, falls back to the first row; with
    // no connections the row stays -1 and the selection is cleared.
    qsizetype row = selected ? connections.indexOf(selected) : -1;
    if (row < 0 && !connections.isEmpty())
        row = 0;
    // At the first opening an inactive selection moves to the nearest active
    // connection before it, else after it.
    if (firstOpen && row >= 0 && !displayIsActive(connections.at(row))) {
        // The search looks backwards first, e.g. with row 3 inactive and rows 1 and 5 active, row
        // 1 is chosen; if no connection is active, the original row stays.
        qsizetype found = -1;
        for (qsizetype i = row - 1; i >= 0 && found < 0; --i)
            if (displayIsActive(connections.at(i)))
                found = i;
        for (qsizetype i = row + 1; i < connections.size() && found < 0; ++i)
            if (displayIsActive(connections.at(i)))
                found = i;
        if (found >= 0)
            row = found;
    }
    m_list->setCurrentRow(int(row));
    selectionChanged();
}

void ConnectionsPane::redrawRows()
{
    const QList<KVTelephonyConnection*>& connections = m_parts.manager->connectionList().connections();
    // Bounded by both counts, so a list briefly out of step with the manager is never indexed past
    // either end.
    for (int row = 0; row < m_list->count() && row < connections.size(); ++row) {
        KVTelephonyConnection* connection = connections.at(row);
        if (!connection->hasDisplayConfiguration())
            connection->updateDisplayConfiguration();
        const QVariantMap* display = connection->mutableDisplayConfiguration();
        QString text = display->value(QStringLiteral("name")).toString();
        if (KV::boolValue(display->value(QStringLiteral("isDefault"))))
            text += l10n("Connection list: default mark", " (default)");
        QListWidgetItem* item = m_list->item(row);
        item->setText(text);
        // Inactive connections are dimmed with the palette's placeholder colour.
        item->setForeground(displayIsActive(connection) ? palette().text() : palette().placeholderText());
    }
    const bool empty = connections.isEmpty();
    m_emptyHint->setVisible(empty);
    // Enabled here only by emptiness; the lock state also sets this button in
    // updateSelectedConnectionSettingsAreUnlocked().
    m_removeButton->setEnabled(!empty);
}

KVTelephonyConnection* ConnectionsPane::selectedConnection() const
{
    const int row = m_list->currentRow();
    const QList<KVTelephonyConnection*>& connections = m_parts.manager->connectionList().connections();
    return row >= 0 && row < connections.size() ? connections.at(row) : nullptr;
}

void ConnectionsPane::selectConnection(KVTelephonyConnection* connection)
{
    // A connection not in the list gives index -1, which clears the selection.
    m_list->setCurrentRow(int(m_parts.manager->connectionList().connections().indexOf(connection)));
}

void ConnectionsPane::selectionChanged()
{
    KVTelephonyConnection* connection = selectedConnection();
    // Skips the reload when both the remembered and the displayed connection already match, so
    // repeated row signals do not reset the editor.
    if (connection == m_shown && connection == m_settings->connection())
        return;
    m_shown = connection;
    m_settings->setConnection(connection);
    updateSelectedConnectionSettingsAreUnlocked();
}

void ConnectionsPane::commitEditing()
{
    m_settings->commitEditing();
}

void ConnectionsPane::addConnection()
{
    const QStringList types = orderedTypeNames(m_parts.manager->availableConnectionTypeNames());
    if (types.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Cannot add connection because there is no available connection type.");
        KVAlert alert;
        alert.style = KVAlert::Style::Critical;
        alert.messageText = l10n("Cannot add connection: Internal error", "Internal error");
        alert.informativeText = l10n("Cannot add connection: no connection type",
            "Cannot create a new connection because there is no available connection type. This indicates a broken "
            "installation, you may have to reinstall the application.");
        alert.buttonTitles << l10n("Panel button: OK", "OK");
        if (m_parts.alerts)
            m_parts.alerts->runModal(alert);
        return;
    }
    if (types.size() == 1) {
        addConnectionOfType(types.first());
        return;
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AddConnectionDialog"));
    dialog.setWindowTitle(l10n("Add Connection", "Add Connection"));
    auto* popup = new QComboBox;
    popup->addItems(types);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(l10n("Panel button: OK", "OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(l10n("Panel button: Cancel", "Cancel"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(l10n("Please select the type of the new connection:",
        "Please select the type of the new connection:")));
    layout->addWidget(popup);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    const int result = dialog.exec();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "Modal panel result: %ld",
        long(result == QDialog::Accepted ? 1000 : 1001));
    if (result == QDialog::Accepted)
        addConnectionOfType(popup->currentText());
}

KVTelephonyConnection* ConnectionsPane::addConnectionOfType(const QString& typeName)
{
    // Pending edits of the shown connection are stored before the manager's list changes.
    commitEditing();
    KVTelephonyConnection* connection
        = m_parts.manager->addConnectionWithIdentifier(m_parts.manager->connectionIdentifierForName(typeName));
    if (!connection)
        return nullptr;
    // The new connection starts as active in its display configuration and is marked new. It
    // becomes m_shown so the list rebuild selects it, and the editor opens on its first tab.
    connection->updateDisplayConfiguration();
    connection->mutableDisplayConfiguration()->insert(QStringLiteral("isActive"), QStringLiteral("YES"));
    connection->setIsNewConnection(true);
    m_shown = connection;
    updateConnectionList();
    m_settings->tabs()->setCurrentIndex(0);
    return connection;
}

void ConnectionsPane::removeConnection()
{
    KVTelephonyConnection* connection = selectedConnection();
    // A locked connection is not removed, even if this is called directly rather than through the
    // disabled button.
    if (!connection || !selectedConnectionSettingsAreUnlocked())
        return;
    const int row = m_list->currentRow();
    // The editor lets go of the connection before the manager removes it.
    m_settings->setConnection(nullptr);
    m_shown = nullptr;
    m_parts.manager->removeConnection(connection);
    const qsizetype count = m_parts.manager->connectionList().count();
    // Keeps the same row selected, or the last one when the removed row was the end, e.g. removing
    // row 2 of three leaves two, and row min(2, 1) = 1 is shown.
    if (count > 0)
        m_shown = m_parts.manager->connectionList().connections().at(qMin<qsizetype>(row, count - 1));
    updateConnectionList();
}

void ConnectionsPane::toggleDefaultConnection(KVTelephonyConnection* connection)
{
    // Only one connection may carry the default mark: every other connection marked default gets
    // "NO" in its display configuration, and the toggled one is left as the view set it.
    for (KVTelephonyConnection* other : m_parts.manager->connectionList().connections()) {
        if (other == connection)
            continue;
        QVariantMap* display = other->mutableDisplayConfiguration();
        if (KV::boolValue(display->value(QStringLiteral("isDefault"))))
            display->insert(QStringLiteral("isDefault"), QStringLiteral("NO"));
    }
    redrawRows();
}

bool ConnectionsPane::selectionNeedsAuthorization() const
{
    KVTelephonyConnection* connection = selectedConnection();
    return connection && connection->plugin() && connection->plugin()->needsAuthorization();
}

void ConnectionsPane::updateSelectedConnectionSettingsAreUnlocked()
{
    // Re-run on every selection change, since whether a lock is needed depends on the selected
    // connection's plug-in.
    const bool needed = selectionNeedsAuthorization();
    // The system is asked once, without a dialog: where the user may change
    // the settings anyway (the default for the user at the computer) the
    // lock opens by itself.
    if (needed && !m_askedAuthority && m_parts.authority) {
        // The flag is set before the call because the authority may answer synchronously and call
        // back into this method.
        m_askedAuthority = true;
        askAuthority(false);
    }
    const bool unlocked = selectedConnectionSettingsAreUnlocked();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceAuthorization), "view = %@, unlocked = %d",
        objectName(), unlocked ? 1 : 0);
    m_settings->setEditable(unlocked);
    m_removeButton->setEnabled(unlocked && selectedConnection());
    // The lock controls appear only when the selection needs authorization and an authority
    // exists; otherwise everything stays editable.
    m_lockButton->setVisible(needed && m_parts.authority);
    m_lockText->setVisible(needed && m_parts.authority);
    m_lockButton->setIcon(QIcon::fromTheme(unlocked ? QStringLiteral("changes-allow") : QStringLiteral("changes-prevent")));
    m_lockButton->setText(unlocked ? l10n("Lock", "Lock") : l10n("Unlock…", "Unlock…"));
    m_lockText->setText(unlocked ? l10n("Lock: click to prevent", "Click the lock to prevent further changes.")
                                 : l10n("Lock: click to change", "Click the lock to make changes."));
}

void ConnectionsPane::lockClicked()
{
    // A click while unlocked locks without asking the system.
    if (m_unlocked) {
        m_unlocked = false;
        updateSelectedConnectionSettingsAreUnlocked();
        return;
    }
    // Without an authority the lock opens at once, in line with
    // selectedConnectionSettingsAreUnlocked().
    if (!m_parts.authority) {
        m_unlocked = true;
        updateSelectedConnectionSettingsAreUnlocked();
        return;
    }
    askAuthority(true);
}

void ConnectionsPane::askAuthority(bool interactive)
{
    // The callback may arrive after the pane is gone; the QPointer turns it into a no-op then. Its
    // answer sets the one flag used for every connection in the pane.
    m_parts.authority->checkAuthorization(interactive, [pane = QPointer<ConnectionsPane>(this)](bool authorized) {
        if (!pane)
            return;
        pane->m_unlocked = authorized;
        pane->updateSelectedConnectionSettingsAreUnlocked();
    });
}
