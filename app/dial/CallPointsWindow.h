#pragma once

// The call points window: every number the call tracker scores, with its
// points and the contact of the call history that has the number, highest
// points first. It follows the tracker's change notification.

#include "contacts/Contact.h"

#include <QWidget>

#include <functional>

class CallTracker;
class QTableWidget;

class CallPointsWindow : public QWidget
{
    Q_OBJECT
public:
    struct Entry
    {
        QString number;
        qint32 points = 0;
        QString contactName;
    };

    // `contacts` gives the contacts whose names the window shows beside
    // their numbers (the call history).
    CallPointsWindow(CallTracker* tracker, std::function<ContactList()> contacts, QWidget* parent = nullptr);
    ~CallPointsWindow() override;

    // Highest points first; equal points by number.
    QList<Entry> computeCallList() const;
    const QList<Entry>& callList() const { return m_callList; }
    QTableWidget* table() const { return m_table; }

    void callDatabaseChanged();

private:
    CallTracker* m_tracker;
    std::function<ContactList()> m_contacts;
    QTableWidget* m_table;
    QList<Entry> m_callList;
};
