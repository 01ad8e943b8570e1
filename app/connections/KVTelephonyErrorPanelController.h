#pragma once

// The small window that shows an error response of the telephone system
// ("TelephonyErrorPanel"): the server's response and the request sent before
// it, both read-only, and an OK button. There is one such window: while it
// is open, a further error replaces its texts and the window counts the
// earlier ones, so that a telephone system answering error after error
// cannot bury the desktop under windows. The controller goes away when the
// window is closed.

#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class KVTelephonyErrorPanelController : public QObject
{
    Q_OBJECT
public:
    // Shows the error in the open window (counting the one it replaces), or
    // creates a controller, centres its window, brings it to the front and
    // shows it.
    static KVTelephonyErrorPanelController* displayErrorPanelWithError(
        const QString& error, const QString& previousRequest);

    KVTelephonyErrorPanelController(
        const QString& error, const QString& previousRequest, QObject* parent = nullptr);
    ~KVTelephonyErrorPanelController() override;

    // The window, made (and filled) on first use.
    QDialog* window();
    // Fills the two fields from the stored texts (null texts show as empty).
    void awakeFromNib();
    // Shows a newer error in place of the current one.
    void showNewerError(const QString& error, const QString& previousRequest);
    int earlierErrorCount() const { return m_earlierErrorCount; }
    // Closes the window; the controller is deleted afterwards.
    void doOK();

    QLineEdit* serverResponseField() const { return m_serverResponseField; }
    QLineEdit* previousRequestField() const { return m_previousRequestField; }
    QPushButton* okButton() const { return m_okButton; }
    QLabel* earlierErrorsLabel() const { return m_earlierErrorsLabel; }

private:
    void loadWindow();

    QString m_error;
    QString m_previousRequest;
    QPointer<QDialog> m_window;
    QLineEdit* m_serverResponseField = nullptr;
    QLineEdit* m_previousRequestField = nullptr;
    QPushButton* m_okButton = nullptr;
    QLabel* m_earlierErrorsLabel = nullptr;
    int m_earlierErrorCount = 0;
};
