#pragma once

// A list cell with a check box in front of its text (the logging window's
// trace keys, for example).

#include <QWidget>

class QCheckBox;
class QLabel;

class TableCellViewWithCheckbox : public QWidget
{
    Q_OBJECT
public:
    explicit TableCellViewWithCheckbox(const QString& text = {}, QWidget* parent = nullptr);

    QCheckBox* checkbox() const { return m_checkbox; }
    QLabel* textField() const { return m_text; }

private:
    QCheckBox* m_checkbox;
    QLabel* m_text;
};
