#pragma once

// The content of the caller-ID window: the blocks stacked with the newest at
// the bottom, all at the width of the widest, on a dark rounded background.

#include <QList>
#include <QVariantMap>
#include <QWidget>

class KVCallerIDGhostWindow;
class KVCallerIDGhostWindowContactView;

class KVCallerIDGhostWindowContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kEdge = 20;
    static constexpr qreal kCornerRadius = 20;
    static constexpr double kAlpha = 0.4;

    explicit KVCallerIDGhostWindowContentView(KVCallerIDGhostWindowContactView* contactView, QWidget* parent = nullptr);

    void addContactView(KVCallerIDGhostWindowContactView* contactView);
    bool changeContactViewWithDictionary(const QVariantMap& dictionary);
    bool displaysInformationForUid(const QString& uid) const;
    void setDelegate(KVCallerIDGhostWindow* delegate) { m_delegate = delegate; }
    void recalculateViews();

    void ghostWindowContactViewFrameChanged(KVCallerIDGhostWindowContactView* contactView);
    void ghostWindowContactViewGone(KVCallerIDGhostWindowContactView* contactView);

    // In the order they were added.
    const QList<KVCallerIDGhostWindowContactView*>& contactViews() const { return m_contactViews; }
    double alpha() const { return m_alpha; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<KVCallerIDGhostWindowContactView*> m_contactViews;
    double m_alpha = kAlpha;
    KVCallerIDGhostWindow* m_delegate = nullptr;
};
