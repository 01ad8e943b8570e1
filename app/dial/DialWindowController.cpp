/*
 * Drives the dial window: it turns typed text into contact searches, shows the completion list and
 * the call history, and places calls over the default telephony connection. Parts bundles the
 * collaborators (search controller, history, user defaults, connection getter, dial function and
 * alert presenter), and most of them are checked for null before each use. m_lastCalledContact is
 * the contact the window currently shows. Picking a completion row, double-clicking a history row
 * or calling a typed number sets it, and editing the text clears it. A call runs
 * makeCallToContact, then placeCall, then m_parts.dial. Asynchronous searches are counted so that
 * the progress indicator stays visible until the last one ends.
 */
#include "dial/DialWindowController.h"

#include "dial/CalledContactsHistory.h"
#include "dial/CompletionWindow.h"
#include "dial/ContactSearchController.h"
#include "dial/KVTextField.h"
#include "dial/PhoneIconView.h"
#include "dial/DialTraceKeys.h"

#include "connections/KVConnectionManager.h"
#include "contacts/ContactDataSource.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QThread>

#include <exception>

namespace {

bool hasDecimalDigit(const QString& text)
{
    // Only ASCII digits count. For example, "+49 (0)" passes and "office" does not, so the second
    // one is beeped at instead of dialled.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
} // namespace

int DialWindowController::CompletionSource::numberOfRows() const
{
    // Only the row count checks for a missing controller. With a null controller the view sees
    // zero rows and never asks the other two methods for a row.
    return m_controller ? m_controller->numberOfRowsInTableView() : 0;
}

QString DialWindowController::CompletionSource::textForRow(int row) const
{
    return m_controller->tableViewObjectValueForRow(row);
}

ContactPtr DialWindowController::CompletionSource::contactTableViewContactForRow(int row) const
{
    return m_controller->contactTableViewContactForRow(row);
}

DialWindowController::DialWindowController(const Parts& parts, QObject* parent)
    : QObject(parent), m_parts(parts), m_completionSource(std::make_unique<CompletionSource>(parts.searchController))
{
    // The history's change signal may fire while no window exists (withWindow false), so the
    // reload checks m_window each time.
    if (m_parts.history)
        connect(m_parts.history, &CalledContactsHistory::calledContactsChanged, this, [this] {
            if (m_window)
                calledContactsTableView()->reloadData();
        });
    if (m_parts.withWindow)
        loadWindow();
    // Any change of the default connection retitles the window.
    NotificationCenter::defaultCenter().addObserver(this, QString(kKVDefaultConnectionChangedNotification), nullptr,
        [this](const KVNotification&) { updateDialWindowTitle(); });
}

DialWindowController::~DialWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The search controller is detached only if it still shows this controller's completion table,
    // so it is left with no pointer into the window deleted below.
    if (m_parts.searchController && m_window
        && m_parts.searchController->searchResultsDisplayTable() == completionTableView())
        m_parts.searchController->setSearchResultsDisplayTable(nullptr);
    delete m_window;
}

PhoneIconView* DialWindowController::phoneIconView() const
{
    return m_window ? m_window->phoneIconView() : nullptr;
}

ContactTableView* DialWindowController::calledContactsTableView() const
{
    return m_window ? m_window->calledContactsTableView() : nullptr;
}

ContactTableView* DialWindowController::completionTableView() const
{
    return m_completion ? m_completion->completionTableView() : nullptr;
}

void DialWindowController::beep() const
{
    QApplication::beep();
}

qint64 DialWindowController::integerSetting(const char* key, qint64 builtIn) const
{
    const QString name = QLatin1String(key);
    // A missing defaults object or an unset key gives builtIn; a stored 0 gives 0.
    if (!m_parts.defaults || m_parts.defaults->objectForKey(name).isNull())
        return builtIn;
    return m_parts.defaults->integerForKey(name);
}

// --- calling ---------------------------------------------------------------

void DialWindowController::makeCallToNumber(const QString& number, Completion done)
{
    // Whitespace runs are collapsed to single spaces after trimming, so "  +1  555\t0100 " becomes
    // "+1 555 0100".
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QString text = number.trimmed().replace(whiteSpace, QStringLiteral(" "));
    const ContactPtr contact = Contact::contactWithUserInput(text);
    closeCompletionWindow();
    // Unlike makeCall, this shows the parsed contact in the window before the call is attempted.
    setLastCalledContact(contact, false);
    makeCallToContact(contact, std::move(done));
}

void DialWindowController::makeCall()
{
    // Without a window there is no text to read, so nothing happens.
    if (!m_window)
        return;
    const ContactPtr contact = Contact::contactWithUserInput(m_window->numberInputText()->text().trimmed());
    closeCompletionWindow();
    makeCallToContact(contact);
}

void DialWindowController::makeCallToContact(const ContactPtr& contact, Completion done)
{
    // finish reports a failure on the early paths. The success path moves done into placeCall, so
    // finish must not run after that.
    const auto finish = [&done](bool dialled) {
        if (done)
            done(dialled);
    };
    if (!contact)
        return finish(false);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "contact: '%@'",
        contact->description());
    if (m_window) {
        showDialWindow();
        phoneIconView()->setFocus(Qt::OtherFocusReason);
    }
    // A number without digits is not added to the history: the method beeps and returns before
    // addToCalledContacts.
    if (!hasDecimalDigit(contact->selectedNumberString())) {
        beep();
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "no decimal digits - not dialing");
        return finish(false);
    }
    KVTelephonyConnection* connection = m_parts.defaultConnection ? m_parts.defaultConnection() : nullptr;
    const bool allowSecondCall = m_parts.defaults
        && m_parts.defaults->boolForKey(QStringLiteral("AllowSecondCallOnActiveConnection"));
    // AllowSecondCallOnActiveConnection off, which includes having no defaults at all, means that
    // a connection already in a call refuses a new one.
    if (connection && !allowSecondCall && connection->hasCall()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "outbound call ongoing - not dialing");
        finish(false);
    } else if (!connection) {
        reportNoConnection(contact);
        finish(false);
    } else {
        placeCall(contact, connection, std::move(done));
    }
    // Reached on all three branches: busy, no connection and dialled. A refused call is still
    // recorded in the history.
    addToCalledContacts(contact);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "method completed");
}

void DialWindowController::reportNoConnection(const ContactPtr& contact)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "no connection to call contact: %@", contact->name());
    KVAlert alert;
    alert.style = KVAlert::Style::Warning;
    alert.messageText = KVLocalized("Orvane", "Connection Error", "Connection Error");
    alert.informativeText
        = KVLocalized("Orvane", "No connection selected for calling", "No connection selected for calling.");
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
    (m_parts.alerts ? m_parts.alerts : KVAlertPresenter::shared())->runModal(alert);
}

void DialWindowController::placeCall(const ContactPtr& contact, KVTelephonyConnection* connection, Completion done)
{
    const QString selected = contact->selectedNumberString();
    const QString number
        = KVTelephonyNumberConverter::removeErroneousZeroPrefixFromInternationalNumber(selected, connection);
    // Logged only when the converter changed the text, at trace threshold 1.
    if (number != selected)
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKeyThreshold(kTraceNumberConversion, 1),
            "Remove superfluous '(0)': \"%@\" -> \"%@\"", selected, number);
    if (m_window)
        m_window->calledNumberDisplayText()->setText(
            QStringLiteral("%1: %2").arg(contact->localizedTypeOfSelectedNumber(), number));
    try {
        // The dial callback may run after this controller is gone. self is then null, so noteCall
        // and callPlaced are skipped, but done is still reported.
        const QPointer<DialWindowController> self(this);
        m_parts.dial(number, [self, number, done = std::move(done)](bool dialled) {
            if (dialled && self && self->m_parts.noteCall)
                self->m_parts.noteCall(number);
            if (dialled && self)
                Q_EMIT self->callPlaced(number);
            if (done)
                done(dialled);
        });
    } catch (const std::exception& error) {
        // If dial throws synchronously, the connection is disconnected and its close is announced.
        // done was moved into the callback and is not called on this path.
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "Caught exception: %@ / %@",
            QStringLiteral("std::exception"), QString::fromLocal8Bit(error.what()));
        connection->disconnect();
        NotificationCenter::defaultCenter().post(QString(KVConnectionDidCloseNotification), connection);
    }
}

void DialWindowController::addToCalledContacts(const ContactPtr& contact)
{
    // Without a history nothing is recorded. Without a window the contact is recorded but no row
    // is selected.
    if (!m_parts.history)
        return;
    m_parts.history->addToCalledContacts(contact);
    if (!m_window)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "selecting row 0");
    calledContactsTableView()->selectRow(0);
}

void DialWindowController::contactCompletionEntrySelected(int row)
{
    // The row indexes the search controller's completion results, not the call history.
    const ContactPtr contact = m_parts.searchController ? m_parts.searchController->contactTableViewContactForRow(row)
                                                        : nullptr;
    if (!contact)
        return;
    // The contact is shown before the list closes and the call starts, so the window already
    // displays it while the call is placed.
    setLastCalledContact(contact, false);
    closeCompletionWindow();
    makeCallToContact(contact);
}

void DialWindowController::calledContactsTableViewDoubleClicked(int row)
{
    // The row indexes the call history. The completion list is left as it is.
    const ContactPtr contact = contactTableViewContactForRow(row);
    if (!contact)
        return;
    setLastCalledContact(contact, false);
    makeCallToContact(contact);
}

void DialWindowController::setLastCalledContact(const ContactPtr& contact, bool quietly)
{
    m_lastCalledContact = contact;
    // quietly stores the contact only. Otherwise the icons, the input text and the called-number
    // line all follow it, and a null contact clears them.
    if (quietly || !m_window)
        return;
    phoneIconView()->setContact(contact);
    m_window->numberInputText()->setText(contact ? contact->descriptionOfContact() : QString());
    selectedNumberChanged();
}

void DialWindowController::selectedNumberChanged()
{
    if (!m_window)
        return;
    // Shows "type: number" for the shown contact, or nothing when there is none.
    m_window->calledNumberDisplayText()->setText(m_lastCalledContact
            ? QStringLiteral("%1: %2").arg(m_lastCalledContact->localizedTypeOfSelectedNumber(),
                  m_lastCalledContact->selectedNumberString())
            : QString());
}

// --- typing and searching ----------------------------------------------------

void DialWindowController::controlTextDidChange()
{
    if (!m_parts.searchController || !m_window)
        return;
    // The previous result count is saved before the new search replaces it.
    m_previousUserInputSearchResultsCount = m_parts.searchController->currentUserInputSearchResultsCount();
    if (m_lastCalledContact) {
        phoneIconView()->setContact(nullptr);
        m_window->calledNumberDisplayText()->clear();
        // Dropped quietly: a non-quiet call would overwrite the text the user is typing with an
        // empty string.
        setLastCalledContact(nullptr, true);
    }
    const QString text = m_window->numberInputText()->text();
    // An emptied field has nothing to complete: the list goes away.
    if (text.trimmed().isEmpty()) {
        closeCompletionWindow();
        return;
    }
    // Results arrive later through the notification handled in
    // newUserInputSearchResultsAreAvailable.
    m_parts.searchController->searchForContactsWithUserInput(text);
}

void DialWindowController::observeSearches()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QString(ContactSearchController::kUserInputSearchResultsAvailableNotification), nullptr,
        [this](const KVNotification&) { newUserInputSearchResultsAreAvailable(); });
    center.addObserver(this, QLatin1String(ContactDataSource::kUserInputSearchStartedNotification), nullptr,
        [this](const KVNotification&) { startedAsynchronousSearch(); });
    // Posted on the search's thread: the indicator is driven on the main thread.
    center.addObserver(this, QLatin1String(ContactDataSource::kUserInputSearchEndedNotification), nullptr,
        [this](const KVNotification&) {
            // When posted on this controller's thread the handler runs directly. Otherwise it is
            // queued onto that thread, so the widget is touched only there.
            if (QThread::currentThread() == thread())
                completedAsynchronousSearch();
            else
                QMetaObject::invokeMethod(this, [this] { completedAsynchronousSearch(); }, Qt::QueuedConnection);
        });
}

void DialWindowController::newUserInputSearchResultsAreAvailable()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "");
    updateCompletionWindow();
    // The rows are refreshed first, so the list opens with the new results.
    if (!m_completionVisible)
        openCompletionWindow();
}

void DialWindowController::startedAsynchronousSearch()
{
    // Starts and ends pair up. For example, with two overlapping searches the count goes 1, 2,
    // then 1 (indicator stays) and 0 (indicator hides).
    ++m_asyncSearchCount;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceProgressView), "starting animation (%d)",
        int(m_asyncSearchCount));
    if (m_window)
        m_window->progressIndicator()->show();
}

void DialWindowController::completedAsynchronousSearch()
{
    --m_asyncSearchCount;
    if (m_asyncSearchCount > 0) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceProgressView), "continuing animation (%d)",
            int(m_asyncSearchCount));
        return;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceProgressView), "stopping animation (%d)",
        int(m_asyncSearchCount));
    // Resets a count pushed below zero by an unmatched end, so the next start shows the indicator
    // again.
    m_asyncSearchCount = 0;
    if (m_window)
        m_window->progressIndicator()->hide();
}

// --- keys ------------------------------------------------------------------

bool DialWindowController::inputFieldKeyPressed(int key)
{
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Without a visible list only Return is taken. It calls the shown contact or, with none shown,
    // re-runs the search for the text.
    if (!m_completionVisible) {
        if (!isReturn)
            return false;
        if (m_lastCalledContact) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls),
                "return key without visible completion list");
            makeCallToContact(m_lastCalledContact);
            // Focus moves to the window so later keys reach dialWindowKeyPressed. This assumes a
            // window, which the field's event filter implies.
            m_window->setFocus(Qt::OtherFocusReason);
        } else {
            controlTextDidChange();
        }
        return true;
    }
    ContactTableView* table = completionTableView();
    const int selected = table->selectedRow();
    const int rows = table->contactModel()->rowCount();
    switch (key) {
    case Qt::Key_Escape:
        closeCompletionWindow();
        return true;
    case Qt::Key_Down:
        // Returns false at the last row so the field gets the key. For example, with 3 rows and
        // row 2 selected, Down returns false. With no selection (-1), Down selects row 0.
        if (selected >= rows - 1)
            return false;
        table->selectRow(selected + 1);
        table->scrollTo(table->contactModel()->index(selected + 1, 0));
        return true;
    case Qt::Key_Up:
        // Up with no selection or on row 0 is left to the field.
        if (selected <= 0)
            return false;
        table->selectRow(selected - 1);
        table->scrollTo(table->contactModel()->index(selected - 1, 0));
        return true;
    case Qt::Key_Left:
        return table->selectNextNumberToLeft();
    case Qt::Key_Right:
        return table->selectNextNumberToRight();
    default:
        break;
    }
    // Return with no selected row is left to the field.
    if (!isReturn || selected < 0)
        return false;
    const ContactPtr contact = table->contactAtRow(selected);
    // A selected row without a dialable number is beeped at, but the key is still consumed.
    if (!contact || !hasDecimalDigit(contact->selectedNumberString())) {
        beep();
        return true;
    }
    setLastCalledContact(contact, false);
    closeCompletionWindow();
    m_window->setFocus(Qt::OtherFocusReason);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "return key with visible completion list");
    makeCallToContact(contact);
    return true;
}

bool DialWindowController::dialWindowKeyPressed(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Left and Right are consumed even without a shown contact. The icons are redrawn because
        // the contact's selected number changed.
        if (m_lastCalledContact) {
            if (key == Qt::Key_Left)
                m_lastCalledContact->selectNextNumberToLeft();
            else
                m_lastCalledContact->selectNextNumberToRight();
            phoneIconView()->update();
            selectedNumberChanged();
        }
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // Delete and Backspace remove the selected history row.
        clear();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused history calls its selected row. Otherwise the shown contact is called, and
        // failing that the text is searched again.
        if (historyHasFocus()) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "return key in calledContactsTableView");
            if (const ContactPtr contact = selectedContactFromCalledContactsTable())
                makeCallToContact(contact);
        } else if (m_lastCalledContact) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "return key (lastCalledContact)");
            makeCallToContact(m_lastCalledContact);
        } else {
            controlTextDidChange();
        }
        return true;
    default:
        return false;
    }
}

// --- edit actions -------------------------------------------------------------

bool DialWindowController::historyHasFocus() const
{
    return m_window && calledContactsTableView()->hasFocus();
}

ContactPtr DialWindowController::selectedContactFromCalledContactsTable() const
{
    return m_window ? contactTableViewContactForRow(calledContactsTableView()->selectedRow()) : nullptr;
}

void DialWindowController::copy()
{
    ContactPtr contact;
    // While the list is visible the shown contact takes priority over the selected completion row.
    // With neither the list nor the history in focus, nothing is copied.
    if (m_completionVisible)
        contact = m_lastCalledContact ? m_lastCalledContact : completionTableView()->selectedContact();
    else if (historyHasFocus())
        contact = selectedContactFromCalledContactsTable();
    if (contact)
        QGuiApplication::clipboard()->setText(contact->descriptionOfSelectedNumber());
}

void DialWindowController::clear()
{
    // Never an entry the user cannot see.
    if (!m_parts.history || !m_window || m_collapsed)
        return;
    const int row = calledContactsTableView()->selectedRow();
    if (row < 0)
        return;
    m_parts.history->removeCalledContactAt(row);
    // The selection stays at the same index, clamped to the new last row. For example, removing
    // row 4 of 5 selects row 3; removing the only row selects -1.
    calledContactsTableView()->selectRow(std::min(row, numberOfRows() - 1));
}

bool DialWindowController::validateMenuItem(Action action) const
{
    switch (action) {
    case Action::Clear:
        return historyHasFocus();
    case Action::Copy:
        // With neither the list visible nor the history focused, Copy is enabled, although copy
        // then finds no contact.
        if (m_completionVisible)
            return completionTableView()->selectedRow() >= 0;
        if (historyHasFocus())
            return calledContactsTableView()->selectedRow() >= 0;
        return true;
    case Action::ToggleHistory:
        return true;
    }
    return false;
}

QString DialWindowController::toggleHistoryTitle() const
{
    // The title names the action that toggling would perform.
    return m_collapsed ? KVLocalized("Orvane", "Show Call History", "Show Call History")
                       : KVLocalized("Orvane", "Hide Call History", "Hide Call History");
}

// --- the call history's rows ----------------------------------------------------

int DialWindowController::numberOfRows() const
{
    return m_parts.history ? int(m_parts.history->calledContacts().size()) : 0;
}

QString DialWindowController::textForRow(int row) const
{
    const ContactPtr contact = contactTableViewContactForRow(row);
    return contact ? contact->descriptionOfSelectedNumber() : QString();
}

ContactPtr DialWindowController::contactTableViewContactForRow(int row) const
{
    // Out-of-range rows give null, including the -1 that selectedRow reports when nothing is
    // selected.
    if (!m_parts.history || row < 0 || row >= numberOfRows())
        return nullptr;
    return m_parts.history->calledContacts().at(row);
}
