/*
 * Shows the completion-table data source in a one-column Qt table. ContactTableModel asks the
 * source for the row count and each row's text, and ContactCellDelegate draws each row as a
 * ContactCell using the contact and selection state it gets from the view. ContactTableView turns
 * Left/Right keys and clicks on a cell's icons into changes of the selected contact's number. The
 * model caches the row count only in reload(), so it must be reloaded after the source's list
 * changes.
 */
#include "dial/ContactTableView.h"

#include "KVFoundation/KVLog.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

void ContactTableModel::setDataSource(const ContactTableViewDataSource* source)
{
    m_source = source;
    reload();
}

void ContactTableModel::reload()
{
    beginResetModel();
    // A negative count from the source is clamped to zero. rowCount, data and contactAtRow all
    // check against this cached count, not the live source.
    m_rows = m_source ? std::max(0, m_source->numberOfRows()) : 0;
    endResetModel();
}

void ContactTableModel::rowChanged(int row)
{
    // Out-of-range rows, including -1 when nothing is selected, are dropped so no invalid index is
    // signalled.
    if (row >= 0 && row < m_rows)
        Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

int ContactTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ContactTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ContactTableModel::data(const QModelIndex& index, int role) const
{
    if (!m_source || !index.isValid() || index.row() >= m_rows)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_source->textForRow(index.row());
    return {};
}

void ContactCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is cleared so the style draws only the background and selection, and the cell then
    // draws the text itself in the colour chosen below.
    opt.text.clear();
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // If the widget is not a ContactTableView, the cell gets no contact and is not marked as lying
    // on the selected row.
    auto* view = qobject_cast<const ContactTableView*>(widget);
    ContactCell cell;
    if (view) {
        cell.setContact(view->contactAtRow(index.row()));
        cell.setIsLocatedOnSelectedRow(view->selectedRow() == index.row());
    }
    const bool selected = opt.state & QStyle::State_Selected;
    // A disabled view uses the disabled colour group, and a selected row uses the highlighted-text
    // colour.
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    cell.drawWithFrame(painter, option.rect, text,
        opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
}

QSize ContactCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QStyledItemDelegate::sizeHint(option, index);
}

ContactTableView::ContactTableView(QWidget* parent) : QTableView(parent), m_model(new ContactTableModel(this))
{
    setModel(m_model);
    setItemDelegate(new ContactCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setLineHeight(18);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ContactTableView::setContactDataSource(const ContactTableViewDataSource* source)
{
    m_model->setDataSource(source);
}

int ContactTableView::lineHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void ContactTableView::setLineHeight(int height)
{
    // The minimum section size is lowered to 1 so a small line height is not raised to the
    // header's minimum.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

int ContactTableView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // Selection is single-row, so the first selected row is the only one, and -1 means none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString ContactTableView::frameDescription() const
{
    const QRect r = geometry();
    // For example, a 200x90 view at (10, 40) gives "{{10, 40}, {200, 90}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void ContactTableView::selectRow(int row)
{
    // An out-of-range row clears the selection instead of leaving an old row selected.
    if (row < 0 || row >= m_model->rowCount()) {
        clearSelection();
        return;
    }
    QTableView::selectRow(row);
    // Also sets the current index so keyboard navigation continues from this row.
    setCurrentIndex(m_model->index(row, 0));
}

ContactPtr ContactTableView::contactAtRow(int row) const
{
    const ContactTableViewDataSource* source = m_model->dataSource();
    if (!source || row < 0 || row >= m_model->rowCount())
        return nullptr;
    return source->contactTableViewContactForRow(row);
}

bool ContactTableView::selectNextNumber(bool toRight)
{
    const int row = selectedRow();
    const ContactPtr contact = contactAtRow(row);
    // Returns false when no row is selected or the contact has no numbers, which lets
    // keyPressEvent fall through.
    if (!contact || contact->numbersCount() == 0)
        return false;
    if (toRight)
        contact->selectNextNumberToRight();
    else
        contact->selectNextNumberToLeft();
    m_model->rowChanged(row);
    Q_EMIT selectedNumberChanged(row);
    return true;
}

bool ContactTableView::selectNextNumberToLeft()
{
    return selectNextNumber(false);
}

bool ContactTableView::selectNextNumberToRight()
{
    return selectNextNumber(true);
}

void ContactTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left && selectNextNumberToLeft())
        return;
    if (event->key() == Qt::Key_Right && selectNextNumberToRight())
        return;
    // Left/Right keys that changed nothing are ignored so they propagate to the parent widget
    // rather than moving the table.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ContactTableView::mousePressEvent(QMouseEvent* event)
{
    // The base class runs first so the clicked row becomes selected before its icons are
    // hit-tested; a click outside any row, or one that left another row selected, changes nothing.
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = selectedRow();
    if (!index.isValid() || index.row() != row)
        return;
    const ContactPtr contact = contactAtRow(row);
    const int icon = ContactCell::indexOfIconInCellFrame(visualRect(index), event->position().toPoint(), contact.get());
    // A negative value means the point hit no icon; otherwise the icon's position is used as the
    // number's index.
    if (icon < 0)
        return;
    contact->setIndexOfSelectedNumber(quint64(icon));
    m_model->rowChanged(row);
    Q_EMIT selectedNumberChanged(row);
}

void ContactTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT rowDoubleClicked(index.row());
}

void ContactTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // Reports the row count after every repaint.
    Q_EMIT painted(m_model->rowCount());
}
