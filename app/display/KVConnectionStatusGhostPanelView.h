#pragma once

// The content of the connection-status panel: several lines of bold white
// text on a dark rounded background. The text fades out by itself after five
// seconds, then the view shrinks and the panel hides.

#include <QWidget>

#include <memory>

class KVConnectionStatusGhostPanel;
class KVGhostTimer;
class KVGhostTimerSource;

class KVConnectionStatusGhostPanelView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kDisplaySeconds = 5.0;
    static constexpr double kFadeTickSeconds = 0.05;
    static constexpr int kMargin = 10;
    static constexpr double kBackgroundAlpha = 0.4;

    KVConnectionStatusGhostPanelView(const QString& text, KVGhostTimerSource& timers, QWidget* parent = nullptr);
    ~KVConnectionStatusGhostPanelView() override;

    // A new text shown fully for another display period; an empty text
    // stops the fade-out (the panel hides).
    void reinitializeWithText(const QString& text);
    void setConnectionStatusText(const QString& text) { m_connectionStatusText = text; }
    QString connectionStatusText() const { return m_connectionStatusText; }
    void setDelegate(KVConnectionStatusGhostPanel* delegate) { m_delegate = delegate; }
    void handleTimer();

    double alphaFactor() const { return m_alphaFactor; }
    // The text's size in the text font plus the margins.
    QSize sizeForText(const QString& text) const;

    static qreal cornerSize() { return 10; }
    static QFont textFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_connectionStatusText;
    double m_alphaFactor = 1.0;
    std::unique_ptr<KVGhostTimer> m_fadeOutTimer;
    KVConnectionStatusGhostPanel* m_delegate = nullptr;
};
