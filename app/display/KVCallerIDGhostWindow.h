#pragma once

// The caller-ID window: a translucent, click-through window centred on the
// primary screen that shows one block per line with a current call. It never
// takes the focus and hides itself when its last block is gone.

#include "display/KVGhostWindowContext.h"
#include "display/KVGhostWindowFactory.h"

#include <QWidget>

class KVCallerIDGhostWindowContactView;
class KVCallerIDGhostWindowContentView;

class KVCallerIDGhostWindow : public QWidget, public KVCallerIDDisplayWindow
{
    Q_OBJECT
public:
    KVCallerIDGhostWindow(KVCallerIDGhostWindowContactView* contactView, const KVGhostWindowContext& context);

    void addContactView(KVCallerIDGhostWindowContactView* contactView);
    void ghostWindowContentViewFrameChanged(KVCallerIDGhostWindowContentView* contentView);
    KVCallerIDGhostWindowContentView* contentView() const { return m_contentView; }

    bool displaysInformationForUid(const QString& uid) const override;
    bool changeContactViewWithDictionary(const QVariantMap& dictionary) override;
    void addContactViewWithDictionary(const QVariantMap& dictionary) override;
    void orderFrontRegardless() override;

private:
    KVGhostWindowContext m_context;
    KVCallerIDGhostWindowContentView* m_contentView = nullptr;
};
