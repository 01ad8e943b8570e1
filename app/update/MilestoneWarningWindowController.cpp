/*
 * Builds the modal notice of important changes: the constructor reads an HTML file into a
 * link-opening text browser above one OK button, and handleOk closes the dialog as accepted.
 */
#include "update/MilestoneWarningWindowController.h"

#include "update/UpdateTraceKeys.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

MilestoneWarningWindowController::MilestoneWarningWindowController(const QString& path, QWidget* parent)
    : QDialog(parent), m_text(new QTextBrowser)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStartup), "");
    setWindowTitle(KVLocalized("Orvane", "Milestone window title", "Important Changes in Orvane"));
    setModal(true);
    m_text->setOpenExternalLinks(true);
    // An empty path falls back to kResourceName in the application's share folder; any other path
    // is read as given.
    const QString file = path.isEmpty()
        ? KVStandardPaths::applicationShareFolder() + u'/' + QString::fromLatin1(kResourceName)
        : path;
    QFile resource(file);
    // A file that cannot be opened is logged once with its path and error string, and the dialog
    // is still built, with an empty text.
    if (resource.open(QIODevice::ReadOnly))
        m_text->setHtml(QString::fromUtf8(resource.readAll()));
    else
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Caught exception: %@ / %@",
            QStringLiteral("ResourceNotFound"), kvFormat("%@: %@", file, resource.errorString()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &MilestoneWarningWindowController::handleOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(560, 360);
}

void MilestoneWarningWindowController::handleOk()
{
    accept();
}
