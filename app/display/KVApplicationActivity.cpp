/*
 * Provides the desktop activity tracker: one object, created on first use, that follows Qt's
 * application state and signals only when the foreground status really changes.
 */
#include "display/KVApplicationActivity.h"

#include <QGuiApplication>

namespace {

bool stateCountsAsActive(Qt::ApplicationState state)
{
    // Inactive counts as active, so only a hidden or suspended state sends the application to the
    // background.
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

class DesktopActivity final : public KVApplicationActivity
{
public:
    DesktopActivity()
    {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            m_active = stateCountsAsActive(QGuiApplication::applicationState());
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                const bool active = stateCountsAsActive(state);
                // Repeated states with the same meaning emit nothing.
                if (active == m_active)
                    return;
                m_active = active;
                if (active)
                    Q_EMIT becameActive();
                else
                    Q_EMIT resignedActive();
            });
        }
    }
    bool isActive() const override { return m_active; }

private:
    // Stays true when there is no QGuiApplication to watch.
    bool m_active = true;
};

} // namespace

KVApplicationActivity& KVApplicationActivity::desktop()
{
    // Lives until the process ends, like the arbiter that uses it.
    static auto* activity = new DesktopActivity;
    return *activity;
}
