/*
 * Puts the application into the desktop tray. It owns a TrayMenu and offers that menu through a
 * StatusNotifierItem on the session bus and through a QSystemTrayIcon; show() tries the item first
 * and falls back to the tray icon. It installs the Status Panel and Quit commands itself and
 * passes debug actions, action groups and extra items on to the menu. Each time the controller's
 * status changes it draws the icon again, grey while the app is not active, and updates the
 * tooltips and the window icon.
 */
#include "orvane/TrayStatus.h"

#include "orvane/StatusNotifierItem.h"

#include "controller/AppController.h"
#include "controller/StatusPanel.h"
#include "orvane/TrayMenu.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace {

// The application's icon from the theme, or a drawn handset when the theme
// has none; grey while the application is not active.
QIcon applicationIcon(bool active)
{
    // Active: the theme's icon by name (a tray host draws it in its own
    // size and style), the drawn one as its fallback.
    const QString name = QStringLiteral("org.orvane.Orvane");
    // While active and the theme has the icon, the themed QIcon is returned without turning it
    // into a pixmap, so each host picks its own size.
    if (active && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    // Otherwise the icon is turned into a 64×64 pixmap so it can be recoloured; a missing theme
    // icon gives a null pixmap, and the drawn handset below is used instead.
    QPixmap pixmap = QIcon::fromTheme(name).pixmap(64, 64);
    if (pixmap.isNull()) {
        pixmap = QPixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1f, 0x7a, 0xc8));
        painter.setPen(Qt::NoPen);
        // A filled circle with a thick white stroked curve across it.
        painter.drawEllipse(2, 2, 60, 60);
        QPainterPath handset;
        handset.moveTo(18, 20);
        handset.cubicTo(18, 36, 28, 46, 44, 46);
        painter.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(handset);
    }
    if (!active) {
        // Converted to ARGB32 so that each scan line can be read as QRgb values.
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // qGray weights red, green and blue as 11, 16 and 5 out of 32; pure red (255,0,0)
                // becomes 2805/32 = 87, so (87,87,87). Alpha is kept, so transparent pixels stay
                // transparent.
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
            }
        }
        pixmap = QPixmap::fromImage(image);
    }
    return QIcon(pixmap);
}

} // namespace

TrayStatus::TrayStatus(AppController* controller, StatusPanel* statusPanel, QObject* parent)
    : QObject(parent), m_controller(controller), m_menu(new TrayMenu(controller, UserDefaults::standard(), this)),
      m_statusPanel(statusPanel)
{
    m_menu->setCommand(TrayMenuRules::Command::StatusPanel, [this] { showStatusPanel(); });
    m_menu->setCommand(
        TrayMenuRules::Command::Quit, [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    m_tray = new QSystemTrayIcon(this);
    // The tray icon and the status notifier item share the same QMenu.
    m_tray->setContextMenu(m_menu->menu());
    // What the panel shows of the item; QSystemTrayIcon is the fallback
    // for panels without a StatusNotifierWatcher.
    m_item = new StatusNotifierItem({ QStringLiteral("orvane"), QStringLiteral("Orvane"),
                                        QStringLiteral("Communications"), QStringLiteral("org.orvane.Orvane") },
        m_menu->menu(), QDBusConnection::sessionBus(), this);
    connect(m_item, &StatusNotifierItem::activated, this, &TrayStatus::showStatusPanel);
    // Only Trigger activations open the panel; other activation reasons are ignored here.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showStatusPanel();
    });
    connect(m_controller, &AppController::statusChanged, this, &TrayStatus::updateAppIconAndStatusText);
    // Called once here so the icon and tooltips are set before the first status change.
    updateAppIconAndStatusText();
}

QMenu* TrayStatus::menu() const
{
    return m_menu->menu();
}

void TrayStatus::addDebugAction(const QString& title, const std::function<void()>& action)
{
    m_menu->addDebugAction(title, action);
}

void TrayStatus::addActions(const QList<QAction*>& actions)
{
    m_menu->addActions(actions);
}

void TrayStatus::addMenuAction(const QString& title, const std::function<void()>& action)
{
    m_menu->addMenuAction(title, action);
}

void TrayStatus::show()
{
    // When the status notifier item reports success, the tray icon stays hidden; otherwise the
    // tray icon is shown only if a system tray exists, and if neither works nothing is shown.
    if (m_item->show())
        return;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

void TrayStatus::updateAppIconAndStatusText()
{
    const bool active = m_controller->isInitializedAndActive();
    const QIcon icon = applicationIcon(active);
    m_tray->setIcon(icon);
    // The same icon becomes the windows' icon, so it also turns grey while the app is inactive.
    QApplication::setWindowIcon(icon);
    const QString status = m_controller->userPresentableStatusString();
    m_tray->setToolTip(status);
    m_item->setIcon(icon, active);
    // The tooltip's title is the display name and its text is the whole status, every line of it,
    // unlike the menu's first-line status item.
    m_item->setToolTip(QGuiApplication::applicationDisplayName(), status);
}

void TrayStatus::showStatusPanel()
{
    m_statusPanel->open();
}
