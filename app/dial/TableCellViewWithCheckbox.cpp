/*
 * Lays out a check box and a plain-text label in a row; the label takes the spare width and names
 * the box as its buddy.
 */
#include "dial/TableCellViewWithCheckbox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

TableCellViewWithCheckbox::TableCellViewWithCheckbox(const QString& text, QWidget* parent)
    : QWidget(parent), m_checkbox(new QCheckBox(this)), m_text(new QLabel(text, this))
{
    m_text->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(m_checkbox);
    layout->addWidget(m_text, 1);
    m_text->setBuddy(m_checkbox);
}
