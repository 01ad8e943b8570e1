#pragma once

// The help block of the application's menu: the help pages, the release
// notes, the data-protection page, the acknowledgements shipped with the
// application, and the feedback mail written in the user's mail program.
// Pages and the mail are opened by the desktop (QDesktopServices unless a
// test gives an opener of its own).

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QPlainTextEdit;

class HelpCommands : public QObject
{
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl&)>;
    static constexpr const char* kFeedbackAddress = "feedback@orvane.org";

    explicit HelpCommands(Opener opener = {}, QObject* parent = nullptr);
    ~HelpCommands() override;

    // "mailto:ADDRESS?subject=...&body=..." with the subject "Orvane VERSION
    // (BUILD) Feedback ()" and the body asking to keep the subject, both
    // percent-encoded as UTF-8.
    static QByteArray feedbackMailLink(const QString& version, const QString& build);
    // The acknowledgements text shipped with the application.
    static QString acknowledgementsPath();
    bool hasDataProtectionPage() const;

public Q_SLOTS:
    void openHelpURL();
    void openReleaseNotesURL();
    void openDataProtectionInfoURL();
    void showAcknowledgementsPanel();
    void sendFeedback();

private:
    // The localised address of the key, or empty when it is not localised.
    static QString localizedAddress(const char* key);

    Opener m_open;
    QPlainTextEdit* m_acknowledgements = nullptr;
};
