/*
 * Shows the call tracker's scores in a read-only three-column table of number, points and contact
 * name. The constructor builds the table, registers for the tracker's database-change notification
 * and fills the table once. Every notification recomputes the whole list through computeCallList,
 * which asks the contacts function again each time, and then rewrites every row. The destructor
 * unregisters the observer.
 */
#include "dial/CallPointsWindow.h"

#include "contacts/CallTracker.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/NotificationCenter.h"

#include <QHash>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

CallPointsWindow::CallPointsWindow(CallTracker* tracker, std::function<ContactList()> contacts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_tracker(tracker), m_contacts(std::move(contacts)), m_table(new QTableWidget(this))
{
    setObjectName(QStringLiteral("callPointsWindow"));
    // Closing this window does not quit the application when it is the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(KVLocalized("Orvane", "Call Points", "Call Points"));
    m_table->setColumnCount(3);
    m_table->setHorizontalHeaderLabels({ KVLocalized("Orvane", "Call points: number", "Number"),
        KVLocalized("Orvane", "Call points: points", "Points"), KVLocalized("Orvane", "Call points: contact", "Contact") });
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    resize(420, 300);
    NotificationCenter::defaultCenter().addObserver(this, QLatin1String(CallTracker::kDatabaseDidChangeNotification),
        nullptr, [this](const KVNotification&) { callDatabaseChanged(); });
    callDatabaseChanged();
}

CallPointsWindow::~CallPointsWindow()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

QList<CallPointsWindow::Entry> CallPointsWindow::computeCallList() const
{
    // Maps number to contact name; if several contacts have the same number, the one inserted last
    // wins.
    QHash<QString, QString> names;
    const ContactList contacts = m_contacts ? m_contacts() : ContactList();
    // The loop condition skips null contacts, and user-input contacts never contribute a name.
    for (const ContactPtr& contact : contacts)
        for (quint64 i = 0; contact && i < contact->numbersCount(); ++i)
            if (contact->sourceType() != ContactSourceUserInput)
                names.insert(contact->numberAtIndex(i)->number(), contact->name());
    QList<Entry> list;
    // A null tracker gives no numbers, so the loop below never dereferences it.
    const QStringList numbers = m_tracker ? m_tracker->numbers() : QStringList();
    for (const QString& number : numbers)
        list.append(Entry { number, m_tracker->pointsForNumber(number), names.value(number) });
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        // Example: 5 points sort before 3; at equal points the numbers compare as strings, so
        // "0301" comes before "089".
        return a.points != b.points ? a.points > b.points : a.number < b.number;
    });
    return list;
}

void CallPointsWindow::callDatabaseChanged()
{
    m_callList = computeCallList();
    // setRowCount drops the surplus rows when the list shrinks, and setItem replaces the item
    // already in each cell.
    m_table->setRowCount(int(m_callList.size()));
    for (int row = 0; row < m_callList.size(); ++row) {
        const Entry& entry = m_callList.at(row);
        m_table->setItem(row, 0, new QTableWidgetItem(entry.number));
        auto* points = new QTableWidgetItem(QString::number(entry.points));
        points->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 1, points);
        m_table->setItem(row, 2, new QTableWidgetItem(entry.contactName));
    }
}
