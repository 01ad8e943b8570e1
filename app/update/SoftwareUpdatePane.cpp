/*
 * Fills the settings page once, at construction, from the two version strings of the
 * UpdateManager; later changes to the manager do not reach the labels, and the two accessors only
 * read the label texts back.
 */
#include "update/SoftwareUpdatePane.h"

#include "update/UpdateManager.h"

#include "KVFoundation/KVLocalization.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

SoftwareUpdatePane::SoftwareUpdatePane(const UpdateManager& manager, QWidget* parent)
    : QWidget(parent), m_current(new QLabel), m_previous(new QLabel)
{
    setWindowTitle(KVLocalized("Orvane", "Software Update", "Software Update"));
    m_current->setText(manager.currentApplicationVersion());
    // Three cases: nothing remembered gives the first-version note; a remembered version newer
    // than the running one (for example "2.0" remembered while "1.9" runs) is shown with the note
    // that its settings are kept; otherwise the bare version is shown.
    const QString previous = manager.previousHighestApplicationVersion();
    if (previous.isEmpty())
        m_previous->setText(KVLocalized("Orvane", "Software update: first version",
            "none: this is the first version of Orvane used on this computer"));
    else if (UpdateManager::compareVersion(previous, manager.currentApplicationVersion()) > 0)
        m_previous->setText(KVLocalizedFormat("Orvane", "Software update: newer before",
            "%@ (newer than this one: settings it wrote are kept)", previous));
    else
        m_previous->setText(previous);
    // Both version labels can be selected with the mouse, so their text can be copied.
    for (QLabel* label : { m_current, m_previous })
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* versions = new QFormLayout;
    versions->addRow(KVLocalized("Orvane", "Software update: current", "This version:"), m_current);
    versions->addRow(KVLocalized("Orvane", "Software update: previous", "Highest version used before:"), m_previous);
    auto* how = new QLabel(KVLocalized("Orvane", "Software update: how",
        "Orvane does not download updates itself. It is updated with the other programs of your computer by "
        "your distribution's package manager (for example the Software application, or \"sudo apt upgrade\" "
        "in a terminal). After an update Orvane runs the tasks of the new version once and shows the "
        "important changes when there are any."));
    how->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(versions);
    layout->addWidget(how);
    // The stretch keeps the rows and the explanation at the top when the page is taller than its
    // content.
    layout->addStretch();
}

QString SoftwareUpdatePane::currentVersionText() const
{
    return m_current->text();
}

QString SoftwareUpdatePane::previousVersionText() const
{
    return m_previous->text();
}
