#pragma once

// Drawing and window helpers shared by the caller-ID window and the
// connection-status panel.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace KVGhostDrawing {

// A rectangle with rounded corners: straight edges that stop r before each
// corner, joined by one cubic curve per corner whose control points lie r/2
// from the corner along the two edges. Starts r below the top-left corner.
// The radius is limited to half the shorter side so a shrinking view stays a
// closed, convex shape.
QPainterPath roundedRectPathFromRect(const QRectF& rect, qreal cornerSize);

// The system font at a size in device-independent pixels (the layout of the
// ghost windows is in pixels, so text keeps its place at any screen DPI).
QFont systemFont(qreal pixelSize, bool bold);

// Text as plain text (never rich text) in white at the given opacity, over a
// black shadow of the same opacity.
void drawShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, qreal opacity);

// Makes a top-level widget a ghost window: frameless, translucent, above
// other windows, click-through, never taking the focus.
void prepareGhostWindow(QWidget* window);

// The width of the primary screen (a large value when there is none).
int primaryScreenWidth();

// Moves the window so that a window of the given size is centred on the
// primary screen.
void centreOnPrimaryScreen(QWidget* window, const QSize& size);

} // namespace KVGhostDrawing
