#pragma once

// The "Software Update" page of the settings: the version that runs, the
// highest version used on this computer before, and how Orvane is updated
// on Linux (by the distribution's package manager, not by itself).

#include <QWidget>

class QLabel;
class UpdateManager;

class SoftwareUpdatePane : public QWidget
{
    Q_OBJECT
public:
    explicit SoftwareUpdatePane(const UpdateManager& manager, QWidget* parent = nullptr);

    QString currentVersionText() const;
    QString previousVersionText() const;

private:
    QLabel* m_current;
    QLabel* m_previous;
};
