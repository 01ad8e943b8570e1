// The dial window's frame: loading, collapse and expand, snapping while
// resizing, the saved collapsed position, the completion list's placing and
// the window's menu.

#include "dial/DialWindowController.h"

#include "dial/CompletionWindow.h"
#include "dial/ContactSearchController.h"
#include "dial/KVTextField.h"
#include "dial/PhoneIconView.h"
#include "dial/DialTraceKeys.h"

#include "connections/KVConnectionManager.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace {

// Formats a rectangle for the trace log in the "{{x, y}, {w, h}}" form, e.g. QRect(10, 20, 360,
// 69) gives "{{10, 20}, {360, 69}}".
QString describe(const QRect& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString describe(const QPoint& p)
{
    return QStringLiteral("{%1, %2}").arg(p.x()).arg(p.y());
}
} // namespace

// Builds the window and its completion list, then sizes lines, hooks up the tables, places the
// window and restores the saved state. The order matters: the metrics are needed before the
// minimum height is set and before placing. The collapse or expand runs before observeSearches, so
// no search result arrives while the frame is still being set up.
void DialWindowController::loadWindow()
{
    m_window = new DialWindow;
    m_window->setDelegate(this);
    m_completion = new CompletionWindow(m_window);
    m_metrics.collapsedHeight = m_window->collapsedContentHeight();
    // 18-point lines, or more where the desktop's font is taller.
    m_metrics.lineHeight = std::max(18, m_window->fontMetrics().height() + 3);
    calledContactsTableView()->setLineHeight(m_metrics.lineHeight);
    completionTableView()->setLineHeight(m_metrics.lineHeight);
    // The history table asks this controller for its rows, while the completion table asks
    // m_completionSource, which reads the search controller's current results.
    calledContactsTableView()->setContactDataSource(this);
    completionTableView()->setContactDataSource(m_completionSource.get());
    if (m_parts.searchController)
        m_parts.searchController->setSearchResultsDisplayTable(completionTableView());
    m_window->setMinimumHeight(m_metrics.collapsedHeight);
    m_window->resize(360, m_metrics.collapsedHeight);
    // placeWindow centres by the current width, so the 360-pixel width has to be set first.
    placeWindow();
    // A drag moves the window many times: its place is written once it rests.
    m_positionSaver = new QTimer(this);
    m_positionSaver->setSingleShot(true);
    // Each move restarts this timer, so the position is written only after 500 ms without a move.
    m_positionSaver->setInterval(500);
    connect(m_positionSaver, &QTimer::timeout, this, &DialWindowController::savePosition);
    m_window->calledNumberDisplayText()->clear();
    connectWidgets();
    updateDialWindowTitle();

    // The window starts collapsed unless a stored false is found; a missing defaults object or an
    // unset key both mean collapsed.
    const bool collapsed = !m_parts.defaults || m_parts.defaults->objectForKey(QStringLiteral("DialWindowState")).isNull()
        || m_parts.defaults->boolForKey(QStringLiteral("DialWindowState"));
    if (collapsed) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "dialWindow shall be collapsed:");
        setDialWindowState(true);
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "dialWindow shall be expanded. First collapse:");
        // Collapse moves the frame to this saved point, so it stays where placeWindow put it.
        // Expand then grows the window from that collapsed frame, keeping its top edge.
        m_savedCollapsedPosition = m_window->geometry().topLeft();
        setDialWindowState(true);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "Then expand:");
        setDialWindowState(false);
    }
    observeSearches();
}

void DialWindowController::connectWidgets()
{
    connect(m_window->numberInputText(), &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(m_window->callButton(), &QPushButton::clicked, this, [this] { makeCall(); });
    connect(m_window->windowFrameSwitch(), &QToolButton::clicked, this, [this] { toggleDialWindowState(false); });
    connect(calledContactsTableView(), &ContactTableView::rowDoubleClicked, this,
        &DialWindowController::calledContactsTableViewDoubleClicked);
    connect(completionTableView(), &ContactTableView::rowDoubleClicked, this,
        &DialWindowController::contactCompletionEntrySelected);
    connect(phoneIconView(), &PhoneIconView::selectedNumberChanged, this, &DialWindowController::selectedNumberChanged);
    connect(phoneIconView(), &PhoneIconView::callRequested, this,
        [this](const ContactPtr& contact) { makeCallToContact(contact); });

    m_menu = new QMenu(m_window);
    // Each action carries its Action value as data, so the aboutToShow handler can find its title
    // and enabled state. Adding it to the window as well keeps its shortcut working while the menu
    // is closed.
    const auto add = [this](Action action, const QKeySequence& keys, auto slot) {
        QAction* item = m_menu->addAction(QString(), this, slot);
        item->setShortcut(keys);
        item->setShortcutContext(Qt::WindowShortcut);
        item->setData(int(action));
        m_window->addAction(item);
    };
    // Passing true makes the toggle use the opposite of the triangle's state, because a menu
    // choice does not flip the triangle.
    add(Action::ToggleHistory, QKeySequence(Qt::CTRL | Qt::Key_H), [this] { toggleDialWindowState(true); });
    m_menu->addSeparator();
    add(Action::Copy, QKeySequence(), [this] { copy(); });
    add(Action::Clear, QKeySequence(), [this] { clear(); });
    // Titles start empty and are set here each time the menu opens. The toggle's title depends on
    // the current collapsed state, and each item is enabled according to validateMenuItem at that
    // moment.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const QList<QAction*> actions = m_menu->actions();
        for (QAction* item : actions) {
            if (item->isSeparator())
                continue;
            const auto action = Action(item->data().toInt());
            item->setEnabled(validateMenuItem(action));
            item->setText(action == Action::ToggleHistory ? toggleHistoryTitle()
                    : action == Action::Copy             ? KVLocalized("Orvane", "Copy", "Copy")
                                                         : KVLocalized("Orvane", "Clear", "Clear"));
        }
    });
}

void DialWindowController::dialWindowContextMenu(const QPoint& globalPosition)
{
    // m_menu stays null until connectWidgets has run, so there is no menu without a loaded window.
    if (m_menu)
        m_menu->popup(globalPosition);
}

void DialWindowController::showDialWindow()
{
    if (!m_window)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "[dialWindow makeKeyAndOrderFront:self]");
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DialWindowController::setDialWindowTitle(const QString& title)
{
    if (m_window)
        m_window->setWindowTitle(title);
}

void DialWindowController::updateDialWindowTitle()
{
    // Uses the application display name, or a built-in name when that is empty. A connection named
    // "work" then gives "<name> (work)".
    const QString application = QGuiApplication::applicationDisplayName().isEmpty()
        ? QStringLiteral("Orvane")
        : QGuiApplication::applicationDisplayName();
    KVTelephonyConnection* connection = m_parts.defaultConnection ? m_parts.defaultConnection() : nullptr;
    setDialWindowTitle(connection ? QStringLiteral("%1 (%2)").arg(application, connection->name()) : application);
}

// --- collapse and expand ---------------------------------------------------------

QRect DialWindowController::availableScreen() const
{
    // Uses the window's own screen, or the primary screen if it has none. It returns an empty rect
    // when no screen exists, and frameKeepingTopEdge treats that as no bottom limit.
    const QScreen* screen = m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void DialWindowController::applyHeightLimits(int minimum, int maximum)
{
    m_window->setMinimumHeight(minimum);
    m_window->setMaximumHeight(maximum);
    // Window managers that honour size increments snap to whole lines themselves.
    m_window->setBaseSize(0, m_metrics.collapsedHeight + m_metrics.listBorderHeight);
    m_window->setSizeIncrement(0, m_collapsed ? 0 : m_metrics.lineHeight);
}

void DialWindowController::toggleDialWindowState(bool fromMenu)
{
    if (!m_window)
        return;
    QToolButton* button = m_window->windowFrameSwitch();
    // A click on the triangle has already flipped its checked state, so that state is the target.
    // A menu choice leaves the triangle untouched, so the target is its opposite.
    setDialWindowState(fromMenu ? !button->isChecked() : button->isChecked());
}

void DialWindowController::setDialWindowState(bool collapsed)
{
    if (!m_window)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "setting dial window state to %d", int(collapsed));
    // The completion list is placed against the input field, so it is hidden before the frame
    // moves.
    closeCompletionWindow();
    // The flag stays true while this code changes the geometry. dialWindowDidMove and
    // dialWindowDidResize then ignore those changes, so they neither snap, save the position, nor
    // overwrite the stored line count.
    m_adjustingFrame = true;
    m_collapsed = collapsed;
    // Keeps the triangle in step when the state is set from the menu or from loadWindow.
    m_window->windowFrameSwitch()->setChecked(collapsed);
    if (collapsed)
        collapse();
    else
        expand();
    m_adjustingFrame = false;
    if (m_parts.defaults)
        m_parts.defaults->setBool(collapsed, QStringLiteral("DialWindowState"));
}

void DialWindowController::collapse()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "set state to dialWindowStateCollapsed...");
    QRect frame = m_window->geometry();
    // Returns to where the collapsed window last stood, because expanding may have pushed the
    // window up to keep it on screen.
    if (m_savedCollapsedPosition) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "_savedCollapsedDialWindowPosition=%@",
            describe(*m_savedCollapsedPosition));
        frame.moveTopLeft(*m_savedCollapsedPosition);
    }
    frame.setHeight(m_metrics.collapsedHeight);
    // Focus moves off the history before the history is hidden, so keyboard focus does not stay on
    // a hidden table.
    if (m_window->calledContactsTableView()->hasFocus())
        m_window->numberInputText()->setFocus(Qt::OtherFocusReason);
    m_window->setHistoryVisible(false);
    // Equal minimum and maximum heights stop the user from resizing the collapsed window.
    applyHeightLimits(m_metrics.collapsedHeight, m_metrics.collapsedHeight);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "[dialWindow setFrame:%@ display:YES]", describe(frame));
    m_window->setGeometry(frame);
    QWidget::setTabOrder(m_window->numberInputText(), m_window->phoneIconView());
}

void DialWindowController::expand()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "set state to dialWindowStateExpanded...");
    const QRect current = m_window->geometry();
    // The top-left is recorded before frameKeepingTopEdge can move the window up, so a later
    // collapse comes back to this point.
    m_savedCollapsedPosition = current.topLeft();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085),
        "(2) current frame: %@, new _savedCollapsedDialWindowPosition = %@", describe(current),
        describe(*m_savedCollapsedPosition));
    const qint64 lines = integerSetting("CalledContactListDisplayLineCount", 15);
    const qint64 limit = integerSetting("CalledContactListLimit", 15);
    // Both settings default to 15, giving 69 + 2 + 18 × 15 = 341 pixels with the default metrics.
    // Counts below 2 become one line.
    const int newHeight = m_metrics.expandedHeight(lines < 2 ? 1 : lines);
    const int maxHeight = m_metrics.expandedHeight(limit < 2 ? 1 : limit);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "newHeight=%d; maxHeight=%d", newHeight, maxHeight);
    m_window->setHistoryVisible(true);
    // The maximum is the larger of the two heights, so a display count above the limit still fits.
    applyHeightLimits(m_metrics.collapsedHeight, std::max(maxHeight, newHeight));
    const QRect frame = DialWindowGeometry::frameKeepingTopEdge(current, newHeight, availableScreen());
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "newHeight = %d, currentHeight=%d", newHeight,
        current.height());
    m_window->setGeometry(frame);
}

void DialWindowController::dialWindowDidResize()
{
    // Only resizes made by the user get past this check; resizes caused by collapse or expand are
    // ignored.
    if (!m_window || m_adjustingFrame)
        return;
    closeCompletionWindow();
    if (m_collapsed)
        return;
    const int height = m_window->height();
    // For example, a height of 100 gives floor((100 − 71) / 18) = 1 line, which snaps to 89.
    const int snapped = m_metrics.snappedHeight(height);
    if (snapped != height) {
        // The desktop let the window end between two lines: down to whole lines.
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "dialWindowStateExpanded: newSize.height=%d",
            snapped);
        m_adjustingFrame = true;
        m_window->resize(m_window->width(), snapped);
        m_adjustingFrame = false;
    }
    const int lineCount = m_metrics.lineCountForHeight(m_window->height());
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085), "[windowFrameSwitch state]=%d; newLineCount=%d",
        int(m_collapsed), lineCount);
    // Only counts of two or more are stored; expandedHeight treats anything below 2 as one line
    // anyway.
    if (lineCount >= 2 && m_parts.defaults)
        m_parts.defaults->setInteger(lineCount, QStringLiteral("CalledContactListDisplayLineCount"));
}

void DialWindowController::placeWindow()
{
    const QRect screen = availableScreen();
    const QStringList stored = m_parts.defaults
        ? m_parts.defaults->stringForKey(QStringLiteral("DialWindowPosition")).split(u' ', Qt::SkipEmptyParts)
        : QStringList();
    // The default is centred horizontally and a quarter of the way down the available area. On a
    // 1920 × 1040 area at the origin with width 360, that gives (780, 260).
    QPoint topLeft(screen.x() + (screen.width() - m_window->width()) / 2, screen.y() + screen.height() / 4);
    if (stored.size() == 2) {
        // Parts that are not numbers read as 0. The saved point is used only if the point 20
        // pixels right of it and 10 pixels below it lies inside some screen's available area.
        const QPoint saved(stored.at(0).toInt(), stored.at(1).toInt());
        // Only where the window's top row shows on a screen now.
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (const QScreen* candidate : screens)
            if (candidate->availableGeometry().contains(saved + QPoint(20, 10)))
                topLeft = saved;
    }
    m_window->setGeometry(QRect(topLeft, m_window->size()));
}

void DialWindowController::savePosition()
{
    // The position is stored as "x y", the form that placeWindow splits on a space.
    if (m_window && m_parts.defaults)
        m_parts.defaults->setString(QStringLiteral("%1 %2").arg(m_window->geometry().x()).arg(m_window->geometry().y()),
            QStringLiteral("DialWindowPosition"));
}

void DialWindowController::dialWindowDidMove()
{
    if (!m_window || m_adjustingFrame)
        return;
    closeCompletionWindow();
    m_positionSaver->start();
    // A move in either state updates the collapsed position, so after the user drags an expanded
    // window, collapsing keeps the new top-left.
    m_savedCollapsedPosition = m_window->geometry().topLeft();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5085),
        m_collapsed ? "(1) current frame: %@, new _savedCollapsedDialWindowPosition = %@"
                    : "(2) current frame: %@, new _savedCollapsedDialWindowPosition = %@",
        describe(m_window->geometry()), describe(*m_savedCollapsedPosition));
}

void DialWindowController::dialWindowWillCloseOrMiniaturize()
{
    closeCompletionWindow();
}

void DialWindowController::dialWindowActivationChanged(bool active)
{
    if (!active) {
        // If the window loses activation to something other than the completion list, the list is
        // closed and remembered. Activation going to the list itself leaves it open.
        if (m_completionVisible && !(m_completion && m_completion->isActiveWindow())) {
            closeCompletionWindow();
            m_completionWasOpenWhenResignedKey = true;
        }
        return;
    }
    // Selecting all the text means the next keystroke replaces the number shown.
    m_window->numberInputText()->selectAll();
    if (m_completionWasOpenWhenResignedKey) {
        m_completionWasOpenWhenResignedKey = false;
        // The list is refreshed before it reopens, because results may have changed while it was
        // hidden.
        updateCompletionWindow();
        openCompletionWindow();
    }
}

// --- the completion list ----------------------------------------------------------

void DialWindowController::openCompletionWindow()
{
    if (!m_completion)
        return;
    m_completion->show();
    m_completion->raise();
    m_completionVisible = true;
}

void DialWindowController::closeCompletionWindow()
{
    if (m_completion)
        m_completion->hide();
    m_completionVisible = false;
}

void DialWindowController::updateCompletionWindow()
{
    if (!m_completion || !m_parts.searchController)
        return;
    ContactTableView* table = completionTableView();
    const int count = m_parts.searchController->currentUserInputSearchResultsCount();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchCompletion), "completionItemsCount=%d", count);
    table->reloadData();
    // Every update selects the first result and scrolls to the top, so Return picks the best
    // match.
    table->selectRow(0);
    table->scrollToTop();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchCompletion),
        "none of the search results matches a previous selection");
    // While the list is open with an unchanged count, its frame stays as it is, and only the
    // contents reload.
    if (m_completionVisible && count == m_previousUserInputSearchResultsCount)
        return;
    const qint64 maximum = integerSetting("CompletionListDisplayMaxSize", 8);
    const int rows = DialWindowGeometry::visibleCompletionRows(count, maximum);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchCompletion),
        "newCompletionTableViewRowCount=%d, completionListDisplayMaxSize=%d", rows, int(maximum));
    // Frame width counts for the top and the bottom, and zero rows give a height of 0.
    const int border = 2 * table->frameWidth();
    const auto heightFor = [&](int n) {
        return n <= 0 ? 0 : DialWindowGeometry::completionListHeight(n, m_metrics.lineHeight, 0) + border;
    };
    KVTextField* field = m_window->numberInputText();
    const QRect fieldFrame(field->mapToGlobal(QPoint(0, 0)), field->size());
    // The above-or-below choice uses the list's height at its maximum row count, not the current
    // one. The list therefore stays on the same side as the count changes. With frame width 1,
    // eight rows of 18 need 146 pixels, so a field ending at y = 524 on an area ending at 1040
    // opens the list below.
    const QRect frame = DialWindowGeometry::completionFrame(
        fieldFrame, heightFor(rows), heightFor(int(std::max<qint64>(maximum, 0))), availableScreen());
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchCompletion), "completionWindowFrame=%@",
        describe(frame));
    m_completion->setGeometry(frame);
}
