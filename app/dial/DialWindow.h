#pragma once

// The dial window's widgets: the disclosure button, the input field and the
// Call button on the first row; the current contact's phone icons, the
// number being called and the search indicator on the second; the call
// history below them. The controller decides what they do: the window hands
// it its keys, moves, resizes and activation changes.

#include <QPointer>
#include <QWidget>

class ContactTableView;
class KVTextField;
class PhoneIconView;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

class DialWindowDelegate
{
public:
    virtual ~DialWindowDelegate() = default;
    // Answers whether the key was handled.
    virtual bool dialWindowKeyPressed(int key) = 0;
    virtual bool inputFieldKeyPressed(int key) = 0;
    virtual void dialWindowActivationChanged(bool active) = 0;
    virtual void dialWindowWillCloseOrMiniaturize() = 0;
    virtual void dialWindowDidMove() = 0;
    virtual void dialWindowDidResize() = 0;
    virtual void dialWindowContextMenu(const QPoint& globalPosition) = 0;
};

class DialWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DialWindow(QWidget* parent = nullptr);

    void setDelegate(DialWindowDelegate* delegate) { m_delegate = delegate; }

    KVTextField* numberInputText() const { return m_input; }
    QToolButton* windowFrameSwitch() const { return m_disclosure; }
    QPushButton* callButton() const { return m_callButton; }
    PhoneIconView* phoneIconView() const { return m_phoneIcon; }
    QLabel* calledNumberDisplayText() const { return m_calledNumber; }
    QProgressBar* progressIndicator() const { return m_progress; }
    ContactTableView* calledContactsTableView() const { return m_history; }
    // The height of the input rows: the collapsed window's height.
    int collapsedContentHeight() const;
    // Shows or hides the call history below the input rows.
    void setHistoryVisible(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DialWindowDelegate* m_delegate = nullptr;
    QWidget* m_inputRows;
    KVTextField* m_input;
    QToolButton* m_disclosure;
    QPushButton* m_callButton;
    PhoneIconView* m_phoneIcon;
    QLabel* m_calledNumber;
    QProgressBar* m_progress;
    ContactTableView* m_history;
};
