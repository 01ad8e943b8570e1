#pragma once

// The completion list of the dial window: a frameless window that floats
// under (or above) the input field and never takes the keyboard focus, so
// typing goes on in the field while the list follows.

#include <QWidget>

class ContactTableView;

class CompletionWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CompletionWindow(QWidget* dialWindow);

    ContactTableView* completionTableView() const { return m_table; }

private:
    ContactTableView* m_table;
};
