/*
 * Logs the alert, then shows it as a modal message box whose first button accepts and is the
 * default while any further buttons reject, and answers the index of the button that was clicked.
 */
#include "orvane/WidgetAlertPresenter.h"

#include "KVFoundation/KVLog.h"

#include <QMessageBox>
#include <QPushButton>

int WidgetAlertPresenter::runModal(const KVAlert& alert)
{
    KVLog::logSelf(
        KV_SELF, true, KVLogCondition::always(), "alert: %@ / %@", alert.messageText, alert.informativeText);
    QMessageBox box;
    switch (alert.style) {
    case KVAlert::Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case KVAlert::Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case KVAlert::Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    const QStringList titles
        = alert.buttonTitles.isEmpty() ? QStringList { QStringLiteral("OK") } : alert.buttonTitles;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QPushButton* button
            = box.addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            box.setDefaultButton(button);
        buttons << button;
    }
    box.exec();
    // If the clicked button is not one of the added ones, indexOf gives -1 and the answer falls
    // back to 0, the first button. Example: titles Quit and Proceed; clicking Proceed answers 1.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? 0 : int(chosen);
}
