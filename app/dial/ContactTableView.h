#pragma once

// A list of contacts, one line each drawn by ContactCell: the dial window's
// completion list and call history. Its rows come from a data source that
// also answers the contact of a row. The Left and Right arrow keys switch the
// selected row's contact to its previous or next number; a click on one of a
// row's icons selects that number (after the usual row selection).

#include "dial/ContactCell.h"
#include "dial/SearchResultsDisplayTable.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

class ContactTableViewDataSource
{
public:
    virtual ~ContactTableViewDataSource() = default;
    virtual int numberOfRows() const = 0;
    virtual QString textForRow(int row) const = 0;
    virtual ContactPtr contactTableViewContactForRow(int row) const = 0;
};

// Adapts a data source to Qt's model interface; reload() after a change.
class ContactTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kContactRole = Qt::UserRole + 1;

    explicit ContactTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) { }
    void setDataSource(const ContactTableViewDataSource* source);
    const ContactTableViewDataSource* dataSource() const { return m_source; }
    void reload();
    // One row redrawn (its contact selected another number).
    void rowChanged(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ContactTableViewDataSource* m_source = nullptr;
    int m_rows = 0;
};

// Draws a row with ContactCell; the icons show "-selected" on the view's
// selected row, "-preselected" elsewhere.
class ContactCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ContactTableView : public QTableView, public SearchResultsDisplayTable
{
    Q_OBJECT
public:
    explicit ContactTableView(QWidget* parent = nullptr);

    void setContactDataSource(const ContactTableViewDataSource* source);
    ContactTableModel* contactModel() const { return m_model; }
    void reloadData() { m_model->reload(); }
    int lineHeight() const;
    void setLineHeight(int height);

    int selectedRow() const override;
    QString frameDescription() const override;
    void selectRow(int row);
    ContactPtr contactAtRow(int row) const;
    ContactPtr selectedContact() const { return contactAtRow(selectedRow()); }

    // The selected row's contact switches to its previous/next number
    // (wrapping); false without a selected row, contact or numbers.
    bool selectNextNumberToLeft();
    bool selectNextNumberToRight();

Q_SIGNALS:
    void rowDoubleClicked(int row);
    // The user changed a row's selected number (arrow keys or an icon).
    void selectedNumberChanged(int row);
    // Painted with this many rows (the benchmark waits for it).
    void painted(int rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selectNextNumber(bool toRight);

    ContactTableModel* m_model;
};
