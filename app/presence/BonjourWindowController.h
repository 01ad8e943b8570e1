#pragma once

// The Local Users window: one row per colleague (sorted by name) with the
// picture, the name and the line states. A double click picks up a call
// ringing at the colleague when one of the user's lines can, does nothing
// while the colleague talks, and otherwise calls the colleague's default
// line. The window remembers its frame ("BonjourWindow") and whether it was
// open ("BonjourWindowState"), so it comes back at the next start.

#include "contacts/Contact.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>

class BonjourCell;
class BonjourServer;
class QListView;
class UserDefaults;

class BonjourContactListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setContacts(ContactList contacts);
    const ContactList& contacts() const { return m_contacts; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ContactList m_contacts;
};

class BonjourWindowController : public QWidget
{
    Q_OBJECT
public:
    // Calls the contact's selected number (the dial window's call of a contact).
    using CallContact = std::function<void(const ContactPtr& contact)>;

    BonjourWindowController(BonjourServer* server, UserDefaults* defaults, CallContact callContact,
        QWidget* parent = nullptr);
    ~BonjourWindowController() override;

    void showWindow();
    void reloadData();
    // What a double click on the row does (also the row's activation).
    void doubleClickOnRow(int row);

    QListView* tableView() const { return m_table; }
    BonjourContactListModel* model() const { return m_model; }
    BonjourCell* cell() const { return m_cell; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveFrame();

    BonjourServer* m_server;
    UserDefaults* m_defaults;
    CallContact m_callContact;
    QListView* m_table = nullptr;
    BonjourContactListModel* m_model = nullptr;
    BonjourCell* m_cell = nullptr;
};
