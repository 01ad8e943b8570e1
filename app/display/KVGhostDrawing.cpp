#include "display/KVGhostDrawing.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace KVGhostDrawing {

QPainterPath roundedRectPathFromRect(const QRectF& rect, qreal cornerSize)
{
    const qreal r = std::clamp(cornerSize, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    const qreal h = r / 2.0; // control points lie r/2 from the corner point
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();

    QPainterPath path;
    path.moveTo(l, t + r);
    path.cubicTo(l, t + h, l + h, t, l + r, t);
    path.lineTo(rt - r, t);
    path.cubicTo(rt - h, t, rt, t + h, rt, t + r);
    path.lineTo(rt, b - r);
    path.cubicTo(rt, b - h, rt - h, b, rt - r, b);
    path.lineTo(l + r, b);
    path.cubicTo(l + h, b, l, b - h, l, b - r);
    path.closeSubpath();
    return path;
}

QFont systemFont(qreal pixelSize, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(pixelSize));
    font.setBold(bold);
    return font;
}

void drawShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, qreal opacity)
{
    // A soft shadow below and to the right: two passes at falling opacity.
    painter.setPen(QColor::fromRgbF(0, 0, 0, float(opacity * 0.45)));
    painter.drawText(rect.translated(2.0, 2.0), flags, text);
    painter.setPen(QColor::fromRgbF(0, 0, 0, float(opacity * 0.8)));
    painter.drawText(rect.translated(1.0, 1.0), flags, text);
    painter.setPen(QColor::fromRgbF(1, 1, 1, float(opacity)));
    painter.drawText(rect, flags, text);
}

void prepareGhostWindow(QWidget* window)
{
    // On X11 the window bypasses the window manager like other on-screen
    // displays (tooltips, notification bubbles): no placement, no focus, no
    // taskbar entry, visible on every workspace, and on top of the stack each
    // time it is raised. Where that hint means nothing (Wayland, other
    // platforms) the stays-on-top tool window is what the compositor honours.
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput
                           | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window->setFocusPolicy(Qt::NoFocus);
}

int primaryScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1 << 20;
}

void centreOnPrimaryScreen(QWidget* window, const QSize& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

} // namespace KVGhostDrawing
