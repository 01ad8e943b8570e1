#include "orvane/TrayStatus.h"

#include "orvane/StatusNotifierItem.h"

#include "controller/AppController.h"
#include "controller/StatusPanel.h"

#include "KVFoundation/KVLocalization.h"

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
    QPixmap pixmap = QIcon::fromTheme(QStringLiteral("org.orvane.Orvane")).pixmap(64, 64);
    if (pixmap.isNull()) {
        pixmap = QPixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1f, 0x7a, 0xc8));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(2, 2, 60, 60);
        QPainterPath handset;
        handset.moveTo(18, 20);
        handset.cubicTo(18, 36, 28, 46, 44, 46);
        painter.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(handset);
    }
    if (!active) {
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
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
    : QObject(parent), m_controller(controller), m_statusPanel(statusPanel)
{
    m_menu = new QMenu();
    m_statusItem = m_menu->addAction(QString());
    m_statusItem->setEnabled(false);
    QAction* why
        = m_menu->addAction(KVLocalized("Orvane", "Why is the app icon grey?", "Why is the app icon grey?"));
    connect(why, &QAction::triggered, this, &TrayStatus::showStatusPanel);
    m_separator = m_menu->addSeparator();
    QAction* quit = m_menu->addAction(KVLocalized("Orvane", "Quit", "Quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu);
    // What the panel shows of the item; QSystemTrayIcon is the fallback
    // for panels without a StatusNotifierWatcher.
    m_item = new StatusNotifierItem({ QStringLiteral("orvane"), QStringLiteral("Orvane"),
                                        QStringLiteral("Communications"), QStringLiteral("org.orvane.Orvane") },
        m_menu, QDBusConnection::sessionBus(), this);
    connect(m_item, &StatusNotifierItem::activated, this, &TrayStatus::showStatusPanel);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showStatusPanel();
    });
    connect(m_controller, &AppController::statusChanged, this, &TrayStatus::updateAppIconAndStatusText);
    updateAppIconAndStatusText();
}

TrayStatus::~TrayStatus()
{
    delete m_menu;
}

void TrayStatus::addDebugAction(const QString& title, const std::function<void()>& action)
{
    if (!m_debugMenu) {
        m_debugMenu = new QMenu(KVLocalized("Orvane", "Debug", "Debug"), m_menu);
        m_menu->insertMenu(m_menu->actions().value(2), m_debugMenu);
    }
    QAction* item = m_debugMenu->addAction(title);
    connect(item, &QAction::triggered, this, action);
}

void TrayStatus::addActions(const QList<QAction*>& actions)
{
    // The separator above "Quit" is the second-to-last item.
    QAction* quitSeparator = m_menu->actions().value(m_menu->actions().size() - 2);
    m_menu->insertSeparator(quitSeparator);
    m_menu->insertActions(quitSeparator, actions);
}

void TrayStatus::addMenuAction(const QString& title, const std::function<void()>& action)
{
    auto* item = new QAction(title, m_menu);
    m_menu->insertAction(m_separator, item);
    connect(item, &QAction::triggered, this, action);
}

void TrayStatus::show()
{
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
    QApplication::setWindowIcon(icon);
    const QString status = m_controller->userPresentableStatusString();
    m_tray->setToolTip(status);
    m_item->setIcon(icon, active);
    m_item->setToolTip(QGuiApplication::applicationDisplayName(), status);
    m_statusItem->setText(status.section(QLatin1Char('\n'), 0, 0));
}

void TrayStatus::showStatusPanel()
{
    m_statusPanel->open();
}
