/*
 * Shows the local users as a list. BonjourContactListModel holds the server's contacts sorted by
 * name, and BonjourWindowController reloads it on every contactsChanged signal. The window records
 * in user defaults whether it is open, and its geometry. A double click on a row first tries to
 * pick up a call ringing at one of the colleague's lines; failing that, it calls the colleague's
 * default line through the injected callContact callback, unless that line is busy or connected.
 */
#include "presence/BonjourWindowController.h"

#include "presence/BonjourCell.h"
#include "presence/BonjourContactBuilder.h"
#include "presence/BonjourServer.h"
#include "presence/PresenceTraceKeys.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QCloseEvent>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kWindowState = QStringLiteral("BonjourWindowState");
const QString kWindowFrame = QStringLiteral("BonjourWindow");

} // namespace

void BonjourContactListModel::setContacts(ContactList contacts)
{
    // A stable sort keeps contacts with equal names in the order contacts() returned them.
    std::stable_sort(contacts.begin(), contacts.end(),
        [](const ContactPtr& a, const ContactPtr& b) { return a->compareByName(*b) < 0; });
    // A full reset, so the view loses its selection on every reload.
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

int BonjourContactListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant BonjourContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_contacts.size())
        return QVariant();
    const ContactPtr& contact = m_contacts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return contact->name();
    case Qt::DecorationRole:
        // Contacts without a photo show the placeholder; a photo is returned as a copy.
        return contact->photo().isNull() ? BonjourContactBuilder::noUserPicture() : contact->photo().copy();
    // The delegate gets the contact itself through this role.
    case BonjourCell::kContactRole:
        return QVariant::fromValue(contact);
    default:
        return QVariant();
    }
}

BonjourWindowController::BonjourWindowController(
    BonjourServer* server, UserDefaults* defaults, CallContact callContact, QWidget* parent)
    : QWidget(parent, Qt::Window), m_server(server), m_defaults(defaults), m_callContact(std::move(callContact))
{
    setObjectName(QStringLiteral("BonjourWindow"));
    setWindowTitle(KVLocalized("Orvane", "Local Users", "Local Users"));
    m_model = new BonjourContactListModel(this);
    m_cell = new BonjourCell(this);
    m_table = new QListView(this);
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_cell);
    m_table->setUniformItemSizes(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    resize(300, 260);
    if (m_defaults) {
        // The frame is stored as base64 text. An empty value keeps the default 300×260 size.
        const QByteArray frame = QByteArray::fromBase64(m_defaults->stringForKey(kWindowFrame).toLatin1());
        if (!frame.isEmpty())
            restoreGeometry(frame);
    }
    // Double clicks are passed on as row numbers.
    connect(m_table, &QListView::doubleClicked, this, [this](const QModelIndex& index) { doubleClickOnRow(index.row()); });
    connect(m_server, &BonjourServer::contactsChanged, this, [this] {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@",
            QString(kBonjourContactsDidChangeNotification));
        reloadData();
    });
    reloadData();
}

BonjourWindowController::~BonjourWindowController() = default;

void BonjourWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}

void BonjourWindowController::reloadData()
{
    m_model->setContacts(m_server->contacts());
}

void BonjourWindowController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set true on show and false only on close; a hide does not clear it.
    if (m_defaults)
        m_defaults->setBool(true, kWindowState);
}

void BonjourWindowController::closeEvent(QCloseEvent* event)
{
    saveFrame();
    if (m_defaults)
        m_defaults->setBool(false, kWindowState);
    QWidget::closeEvent(event);
}

void BonjourWindowController::hideEvent(QHideEvent* event)
{
    // Saved on hide as well, because the window can be hidden without being closed.
    saveFrame();
    QWidget::hideEvent(event);
}

void BonjourWindowController::saveFrame()
{
    if (m_defaults)
        m_defaults->setString(QString::fromLatin1(saveGeometry().toBase64()), kWindowFrame);
}

void BonjourWindowController::doubleClickOnRow(int row)
{
    // Rows beyond the model, for example after a reload, are ignored.
    if (row < 0 || row >= m_model->contacts().size())
        return;
    const ContactPtr contact = m_model->contacts().at(row);
    const QList<RemoteTelephonyService> lines = contact->remoteServices();
    const QMap<QString, RemoteCallInfo> calls = contact->remoteCallInfos();
    // Finds the colleague's line by connection number, the key a call's service number refers to.
    const auto lineOf = [&](const QString& connectionNumber) -> std::optional<RemoteTelephonyService> {
        for (const RemoteTelephonyService& line : lines)
            if (line.connectionNumber() == connectionNumber)
                return line;
        return std::nullopt;
    };

    // A call rings at the colleague: picked up when one of the user's lines can.
    for (const RemoteCallInfo& call : calls) {
        // Only incoming calls that are ringing can be picked up. The first one with a line that
        // some own connection can divert is taken.
        if (call.callState() != RemoteCallInfo::RingIn)
            continue;
        const std::optional<RemoteTelephonyService> line = lineOf(call.serviceNumber());
        if (!line || !line->telephoneNumber())
            continue;
        if (KVTelephonyConnection* connection = m_server->connectionThatCanDivert(*line)) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls),
                "picking up the call at %@ on %@", line->telephoneNumber()->number(), connection->name());
            connection->divertCallFrom(line->telephoneNumber()->number());
            return;
        }
    }

    // Otherwise the colleague's default line is called, unless they talk.
    std::optional<RemoteTelephonyService> defaultLine;
    // If several lines claim to be default, the last one wins.
    for (const RemoteTelephonyService& line : lines)
        if (line.isDefault())
            defaultLine = line;
    if (!defaultLine)
        return;
    // A line with no call entry yields a default-constructed RemoteCallInfo.
    const RemoteCallInfo call = calls.value(defaultLine->connectionNumber());
    if (call.callState() == RemoteCallInfo::Busy || call.callState() == RemoteCallInfo::Connected)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "calling %@", contact->name());
    // The default line's number is selected if the contact has it, otherwise the contact's default
    // number.
    if (!contact->selectPhoneNumber(defaultLine->telephoneNumber()))
        contact->selectDefaultNumber();
    // The selection is recorded as the last called number before the call is placed.
    contact->setIndexOfLastCalledNumber(contact->indexOfSelectedNumber());
    if (m_callContact)
        m_callContact(contact);
}
