#pragma once

// The status panel: a small window with the application's full status text,
// opened from the tray ("Why is the app icon grey?") and brought forward when
// the application is launched again from the desktop. Whether it is open is kept in the
// user default "StatusWindowState", so that it opens again at the next start.

#include <QObject>
#include <QPointer>
#include <QWidget>

class AppController;
class QLabel;
class UserDefaults;

class StatusPanel : public QObject
{
    Q_OBJECT
public:
    StatusPanel(AppController* controller, UserDefaults& defaults, QObject* parent = nullptr);
    ~StatusPanel() override;

    // Shows the panel in front with the current status text and stores
    // "StatusWindowState" YES; closing it stores NO.
    void open();
    bool isOpen() const { return m_window && m_window->isVisible(); }
    QWidget* window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateText();

    AppController* m_controller;
    UserDefaults& m_defaults;
    QPointer<QWidget> m_window;
    QLabel* m_text = nullptr;
};
