#pragma once

// The dial window's behaviour and the one way out for every call the user
// places: the dial window itself, links, D-Bus and the tray hand their
// number or contact to makeCallToNumber()/makeCallToContact(), which check
// the default line, remove an erroneous "(0)", dial, count the call points
// and put the contact at the top of the call history.
//
// Without a window (headless runs) the same calls are placed and remembered;
// only what would be shown is left out.

#include "dial/ContactTableView.h"
#include "dial/DialWindow.h"
#include "dial/DialWindowGeometry.h"

#include "contacts/Contact.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class CalledContactsHistory;
class CompletionWindow;
class ContactSearchController;
class KVAlertPresenter;
class KVTelephonyConnection;
class QMenu;
class QTimer;
class UserDefaults;

class DialWindowController : public QObject, public DialWindowDelegate, public ContactTableViewDataSource
{
    Q_OBJECT
public:
    // Told whether the call request went out.
    using Completion = std::function<void(bool dialled)>;

    struct Parts
    {
        UserDefaults* defaults = nullptr;
        ContactSearchController* searchController = nullptr;
        CalledContactsHistory* history = nullptr;
        KVAlertPresenter* alerts = nullptr;
        // The default connection, or null.
        std::function<KVTelephonyConnection*()> defaultConnection;
        // Sends the request on the default line (at once, or once it is
        // logged in) and tells the outcome; may throw.
        std::function<void(const QString& number, Completion done)> dial;
        // Counts a placed call in the call points.
        std::function<void(const QString& number)> noteCall;
        // Shows nothing when false.
        bool withWindow = true;
    };

    explicit DialWindowController(const Parts& parts, QObject* parent = nullptr);
    ~DialWindowController() override;

    // --- calling -----------------------------------------------------------
    void makeCallToNumber(const QString& number, Completion done = {});
    void makeCallToContact(const ContactPtr& contact, Completion done = {});
    // The Call button: the input field's text, the current contact unchanged.
    void makeCall();
    void contactCompletionEntrySelected(int row);
    void calledContactsTableViewDoubleClicked(int row);

    // --- the window --------------------------------------------------------
    void showDialWindow();
    void setDialWindowTitle(const QString& title);
    // "Orvane (line)" with the default connection, else "Orvane".
    void updateDialWindowTitle();
    DialWindow* dialWindow() const { return m_window; }
    PhoneIconView* phoneIconView() const;
    ContactTableView* calledContactsTableView() const;
    ContactTableView* completionTableView() const;
    CompletionWindow* completionWindow() const { return m_completion; }
    const DialWindowMetrics& metrics() const { return m_metrics; }

    const ContactPtr& lastCalledContact() const { return m_lastCalledContact; }
    void setLastCalledContact(const ContactPtr& contact, bool quietly);
    void selectedNumberChanged();

    // --- collapse and expand (true = collapsed: the history hidden) ----------
    bool isCollapsed() const { return m_collapsed; }
    void setDialWindowState(bool collapsed);
    // From the triangle (its new state) or from the menu (the opposite).
    void toggleDialWindowState(bool fromMenu);
    std::optional<QPoint> savedCollapsedPosition() const { return m_savedCollapsedPosition; }

    // --- the completion list -----------------------------------------------
    void openCompletionWindow();
    void closeCompletionWindow();
    bool isCompletionWindowVisible() const { return m_completionVisible; }
    void updateCompletionWindow();
    // The input field's text changed (as typing does).
    void controlTextDidChange();

    // --- edit actions --------------------------------------------------------
    enum class Action { Copy, Clear, ToggleHistory };
    void copy();
    void clear();
    bool validateMenuItem(Action action) const;
    QString toggleHistoryTitle() const;

    // --- DialWindowDelegate --------------------------------------------------
    bool dialWindowKeyPressed(int key) override;
    bool inputFieldKeyPressed(int key) override;
    void dialWindowActivationChanged(bool active) override;
    void dialWindowWillCloseOrMiniaturize() override;
    void dialWindowDidMove() override;
    void dialWindowDidResize() override;
    void dialWindowContextMenu(const QPoint& globalPosition) override;

    // --- the call history's rows --------------------------------------------
    int numberOfRows() const override;
    QString textForRow(int row) const override;
    ContactPtr contactTableViewContactForRow(int row) const override;

Q_SIGNALS:
    // A call request was handed to the line (the number after conversion).
    void callPlaced(const QString& number);

private:
    void loadWindow();
    void connectWidgets();
    void observeSearches();
    void addToCalledContacts(const ContactPtr& contact);
    void placeCall(const ContactPtr& contact, KVTelephonyConnection* connection, Completion done);
    void reportNoConnection(const ContactPtr& contact);
    void startedAsynchronousSearch();
    void completedAsynchronousSearch();
    void newUserInputSearchResultsAreAvailable();
    void collapse();
    void expand();
    void applyHeightLimits(int minimum, int maximum);
    QRect availableScreen() const;
    // Where the window was last ("DialWindowPosition"), else centred in the
    // upper third of the screen.
    void placeWindow();
    void savePosition();
    ContactPtr selectedContactFromCalledContactsTable() const;
    bool historyHasFocus() const;
    void beep() const;
    // The user default, or the built-in value where the key is unset.
    qint64 integerSetting(const char* key, qint64 builtIn) const;

    Parts m_parts;
    QPointer<DialWindow> m_window;
    CompletionWindow* m_completion = nullptr;
    QMenu* m_menu = nullptr;
    QTimer* m_positionSaver = nullptr;
    // The completion list shows the search controller's current results.
    class CompletionSource : public ContactTableViewDataSource
    {
    public:
        explicit CompletionSource(ContactSearchController* controller) : m_controller(controller) { }
        int numberOfRows() const override;
        QString textForRow(int row) const override;
        ContactPtr contactTableViewContactForRow(int row) const override;

    private:
        ContactSearchController* m_controller;
    };
    std::unique_ptr<CompletionSource> m_completionSource;
    DialWindowMetrics m_metrics;
    bool m_collapsed = true;
    bool m_completionVisible = false;
    bool m_completionWasOpenWhenResignedKey = false;
    bool m_adjustingFrame = false;
    std::optional<QPoint> m_savedCollapsedPosition;
    int m_previousUserInputSearchResultsCount = 0;
    ContactPtr m_lastCalledContact;
    qint64 m_asyncSearchCount = 0;
};
