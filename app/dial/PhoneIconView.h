#pragma once

// The dial window's icon row of the current contact: one icon per number,
// the selected one highlighted ("-selected" while the view has the focus,
// "-preselected" otherwise). The Left and Right arrow keys and a click on an
// icon select another number; a double click calls the contact.

#include "dial/ContactCell.h"

#include <QWidget>

class PhoneIconView : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneIconView(QWidget* parent = nullptr);

    void setContact(const ContactPtr& contact);
    const ContactPtr& contact() const { return m_contactCell.contact(); }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The contact selected another number.
    void selectedNumberChanged();
    // A double click (on an icon or beside them): call the contact.
    void callRequested(const ContactPtr& contact);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool selectIconUnder(const QPoint& point);

    ContactCell m_contactCell;
};
