#pragma once

// The connection-status panel: a small translucent, click-through panel near
// the bottom of the primary screen with the text the arbiter composes. It
// fades out by itself; a new text shows it fully again.

#include "display/KVGhostWindowFactory.h"

#include <QWidget>

class KVConnectionStatusGhostPanelView;
class KVGhostTimerSource;

class KVConnectionStatusGhostPanel : public QWidget, public KVConnectionStatusDisplayPanel
{
    Q_OBJECT
public:
    static constexpr int kBottomDistance = 50;

    KVConnectionStatusGhostPanel(const QString& text, KVGhostTimerSource& timers);

    void reinitializeWithText(const QString& text) override;
    void orderFront() override;
    void orderOut() override;

    KVConnectionStatusGhostPanelView* view() const { return m_view; }

    // Delegate calls of the view: it shrank (it keeps its lower left corner),
    // or it has shrunk away.
    void ghostPanelViewFrameChanged();
    void ghostPanelViewFinished();

private:
    KVConnectionStatusGhostPanelView* m_view = nullptr;
};
