#pragma once

// The notice of important changes shown once after an upgrade past a
// milestone version: the description that comes with the application
// ("MilestoneChanges.html" in its resources) and an OK button. Modal, but
// it does not hold up the rest of the start.

#include <QDialog>

class QTextBrowser;

class MilestoneWarningWindowController : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char* kResourceName = "MilestoneChanges.html";

    // path: the description (the application's resource when empty).
    explicit MilestoneWarningWindowController(const QString& path = QString(), QWidget* parent = nullptr);

    QTextBrowser* textView() const { return m_text; }

public Q_SLOTS:
    void handleOk();

private:
    QTextBrowser* m_text;
};
