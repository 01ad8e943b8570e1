// The arbiter's decisions: which caller information a line shows, and when
// connection failures, closes and recoveries reach the status panel. The
// caller-ID window is the real one on a hand-driven clock; the status panel
// is a recording one.

#include "GhostTestSupport.h"

#include "display/KVCallerIDGhostWindow.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVCallerIDGhostWindowContentView.h"
#include "display/KVGhostWidgetFactory.h"
#include "display/KVGhostWindowArbiter.h"

#include "support/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A shared record of everything every panel received: each text, the creation text included,
// whether the last one would be visible, and how many panels were made.
struct PanelLog
{
    QStringList texts;
    bool visible = false;
    int created = 0;
};

// Records panel calls instead of drawing. Empty text counts as hidden and any other text as shown,
// like the real panel.
class RecordingPanel : public KVConnectionStatusDisplayPanel
{
public:
    explicit RecordingPanel(PanelLog& log) : m_log(log) {}
    void reinitializeWithText(const QString& text) override
    {
        m_log.texts.append(text);
        m_log.visible = !text.isEmpty();
    }
    void orderFront() override { m_log.visible = true; }
    void orderOut() override { m_log.visible = false; }

private:
    // The log belongs to the factory. The arbiter is declared after the factory, so it and any
    // panel it holds are destroyed before the log.
    PanelLog& m_log;
};

// Real caller-ID windows (remembered for inspection), recording panels.
class TestWindowFactory : public KVGhostWidgetFactory
{
public:
    using KVGhostWidgetFactory::KVGhostWidgetFactory;

    // Builds the real window and remembers it. dynamic_cast leaves the pointer null if the window
    // is another type, and the counter shows whether later calls reused the window.
    std::unique_ptr<KVCallerIDDisplayWindow> createCallerIDWindow(const QVariantMap& firstDictionary) override
    {
        auto window = KVGhostWidgetFactory::createCallerIDWindow(firstDictionary);
        callerIDWindow = dynamic_cast<KVCallerIDGhostWindow*>(window.get());
        ++callerIDWindowsCreated;
        return window;
    }
    std::unique_ptr<KVConnectionStatusDisplayPanel> createConnectionStatusPanel(const QString& text) override
    {
        // Each panel creation counts once and logs its first text like any later one.
        ++panel.created;
        panel.texts.append(text);
        return std::make_unique<RecordingPanel>(panel);
    }

    // Not owning; the window belongs to whoever received the unique_ptr.
    KVCallerIDGhostWindow* callerIDWindow = nullptr;
    int callerIDWindowsCreated = 0;
    PanelLog panel;
};

// The priority key is added only when given. Without it the information is a call-start
// placeholder rather than a directory result.
QVariantMap caller(const QString& uid, const QString& name, std::optional<int> priority = std::nullopt)
{
    QVariantMap info{{QStringLiteral("uid"), uid},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("phoneNumber"), QStringLiteral("+49301234567")}};
    if (priority)
        info.insert(QStringLiteral("searchResultsPriority"), *priority);
    return info;
}

class KVGhostWindowArbiterTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so timers, activity and defaults exist before
    // the factory and the arbiter use them. The display name is set because panel texts begin with
    // it and a colon.
    KVGhostWindowArbiterTest() : factory(timers, *defaults), arbiter(factory, timers, activity, *defaults)
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    }

    // Empty until the factory has made a window.
    QList<KVCallerIDGhostWindowContactView*> blocks() const
    {
        return factory.callerIDWindow ? factory.callerIDWindow->contentView()->contactViews()
                                      : QList<KVCallerIDGhostWindowContactView*>();
    }
    // The text the panel received last, or empty if no panel has been made.
    QString panelText() const { return factory.panel.texts.isEmpty() ? QString() : factory.panel.texts.last(); }

    ManualGhostTimers timers;
    TestApplicationActivity activity;
    TestDefaults defaults;
    TestWindowFactory factory;
    KVGhostWindowArbiter arbiter;
};

// ---- caller display ---------------------------------------------------------

TEST_F(KVGhostWindowArbiterTest, showsNothingWhenCallerDisplayIsOff)
{
    // With caller display off, neither the placeholder nor the priority-1 result creates a window.
    defaults->setObject(QStringLiteral("NO"), QStringLiteral("DisplayCallerID"));
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("21"), QStringLiteral("Test call")));
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("21"), QStringLiteral("Alice"), 1));

    EXPECT_EQ(factory.callerIDWindowsCreated, 0);
    EXPECT_FALSE(arbiter.callerIDGhostWindowDisplaysInformationForUid(QStringLiteral("21")));
}

struct ReplacementCase
{
    const char* title;
    std::vector<std::pair<const char*, std::optional<int>>> sequence; // name, searchResultsPriority
    const char* shownName;
};

// Per line, a lower searchResultsPriority number wins. A placeholder without a priority does not
// replace a directory result, but it does replace an earlier placeholder.
TEST_F(KVGhostWindowArbiterTest, keepsTheBestSourceOfOneLine)
{
    const ReplacementCase cases[] = {
        {"address book, then LDAP", {{"unknown caller", {}}, {"Alice (AB)", 1}, {"Alice (LDAP)", 2}}, "Alice (AB)"},
        {"LDAP, then address book", {{"unknown caller", {}}, {"Alice (LDAP)", 2}, {"Alice (AB)", 1}}, "Alice (AB)"},
        {"call start after a result", {{"unknown caller", {}}, {"Alice (AB)", 1}, {"unknown caller 2", {}}}, "Alice (AB)"},
        {"call start after call start", {{"unknown caller", {}}, {"unknown caller 2", {}}}, "unknown caller 2"},
    };
    // Each case uses its own uid, starting at 21, so blocks left from earlier cases cannot match.
    int line = 20;
    for (const ReplacementCase& c : cases) {
        SCOPED_TRACE(c.title);
        const QString uid = QString::number(++line);
        for (const auto& [name, priority] : c.sequence)
            arbiter.showCallerIDGhostWindowForDictionary(caller(uid, QString::fromUtf8(name), priority));
        // One second, well inside the display time, lets replaced widgets' deferred deletions run.
        timers.advance(1.0);

        ASSERT_TRUE(arbiter.callerIDGhostWindowDisplaysInformationForUid(uid));
        const auto views = blocks();
        const auto it = std::find_if(views.cbegin(), views.cend(),
                                     [&uid](const KVCallerIDGhostWindowContactView* v) { return v->uid() == uid; });
        ASSERT_NE(it, views.cend());
        EXPECT_EQ((*it)->name(), QString::fromUtf8(c.shownName));
        // A replacement changes the line's block instead of adding a second one.
        EXPECT_EQ(std::count_if(views.cbegin(), views.cend(),
                                [&uid](const KVCallerIDGhostWindowContactView* v) { return v->uid() == uid; }),
                  1);
    }
    // All four cases share one window.
    EXPECT_EQ(factory.callerIDWindowsCreated, 1);
}

struct CallStep
{
    double at;                 // seconds since the first step
    const char* name;
    std::optional<int> priority;
    // Distinguishes calls on the same line; a new value marks a new call.
    qint64 callID;
};

struct NewCallCase
{
    const char* title;
    std::vector<CallStep> steps;
    const char* shownName;
};

// A new call on a line replaces whatever its block shows; information of an
// earlier call never replaces a later call's.
TEST_F(KVGhostWindowArbiterTest, aNewCallReplacesTheLinesBlockWhateverItsSource)
{
    // Call 2's placeholder replaces call 1's priority-1 result. Call 2's priority-2 result then
    // replaces its placeholder. A late call-1 result is ignored despite its better priority.
    const NewCallCase cases[] = {
        {"known caller, then an unknown one 2.5 s later",
         {{0, "unknown caller", {}, 1}, {0.1, "Anna Becker", 1, 1}, {2.5, "unknown caller 2", {}, 2}},
         "unknown caller 2"},
        {"the new caller's directory entry replaces its placeholder",
         {{0, "Anna Becker", 1, 1}, {2.5, "unknown caller 2", {}, 2}, {2.6, "Bob Brown", 2, 2}},
         "Bob Brown"},
        {"a late result of the earlier call is ignored",
         {{0, "unknown caller", {}, 1}, {2.5, "unknown caller 2", {}, 2}, {2.6, "Anna Becker", 1, 1}},
         "unknown caller 2"},
    };
    // Lines start at 31, clear of the other test's uids.
    int line = 30;
    for (const NewCallCase& c : cases) {
        SCOPED_TRACE(c.title);
        const QString uid = QString::number(++line);
        const double start = timers.now();
        for (const CallStep& step : c.steps) {
            // Steps are placed at offsets from this case's start, on the shared clock.
            timers.advanceTo(start + step.at);
            QVariantMap info = caller(uid, QString::fromUtf8(step.name), step.priority);
            info.insert(QStringLiteral("callID"), step.callID);
            arbiter.showCallerIDGhostWindowForDictionary(info);
        }
        const auto views = blocks();
        const auto block = std::find_if(views.cbegin(), views.cend(),
                                        [&uid](const KVCallerIDGhostWindowContactView* v) { return v->uid() == uid; });
        ASSERT_NE(block, views.cend());
        EXPECT_EQ((*block)->name(), QString::fromUtf8(c.shownName));
        // Shown afresh: fully visible until its own display time has passed.
        timers.advance(4.8);
        EXPECT_EQ((*block)->alphaFactor(), 1.0);
        timers.advance(10);
    }
}

TEST_F(KVGhostWindowArbiterTest, showsTwoLinesInOneWindowNewestAtTheBottom)
{
    // A 16 x 16 icon stands in for callers without a picture.
    arbiter.setApplicationIcon(QImage(16, 16, QImage::Format_ARGB32));
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("21"), QStringLiteral("Alice")));
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("22"), QStringLiteral("Bob")));

    const auto views = blocks();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views[0]->uid(), QStringLiteral("21"));
    EXPECT_EQ(views[1]->uid(), QStringLiteral("22"));
    EXPECT_GT(views[1]->geometry().top(), views[0]->geometry().top());
    EXPECT_TRUE(factory.callerIDWindow->isVisible());
    // Without a picture the application's icon stands in, scaled to the square.
    EXPECT_EQ(views[0]->image().size(), QSize(128, 128));
}

TEST_F(KVGhostWindowArbiterTest, aFadingBlockLeavesItsLineToTheNextCall)
{
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("21"), QStringLiteral("Alice"), 1));
    // No extra margin is needed: the fifth tick is due at exactly 5.12, and advance's 1e-9 slack
    // lets it fire despite rounding. Opacity is then 0.5, so the line is free.
    timers.advanceTo(5.0 + 4 * 0.03); // five fade ticks: opacity 0.5
    EXPECT_FALSE(arbiter.callerIDGhostWindowDisplaysInformationForUid(QStringLiteral("21")));

    // The fading block is left alone, and the new call gets a second block at the bottom.
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("21"), QStringLiteral("unknown caller")));
    ASSERT_EQ(blocks().size(), 2);
    EXPECT_EQ(blocks().last()->name(), QStringLiteral("unknown caller"));

    // The old block finishes fading and shrinking within the two seconds.
    timers.advance(2.0); // the old block is gone, the new one still shown
    ASSERT_EQ(blocks().size(), 1);
    EXPECT_EQ(blocks().first()->name(), QStringLiteral("unknown caller"));

    // The window hides after its last block goes, and the next call shows it again without
    // creating another.
    timers.advance(10.0); // the last block gone hides the window; the next call reuses it
    EXPECT_TRUE(blocks().isEmpty());
    EXPECT_FALSE(factory.callerIDWindow->isVisible());
    arbiter.showCallerIDGhostWindowForDictionary(caller(QStringLiteral("22"), QStringLiteral("Bob")));
    EXPECT_TRUE(factory.callerIDWindow->isVisible());
    EXPECT_EQ(factory.callerIDWindowsCreated, 1);
}

// ---- contact to caller information --------------------------------------------

struct FakeNumber
{
    QString value;
    QString number() const { return value; }
};
struct FakeSource
{
    quint32 priority;
    quint32 searchResultsPriority() const { return priority; }
};
struct FakeContact
{
    QString m_name, m_organisation;
    QImage m_photo;
    std::optional<FakeNumber> m_found;
    QList<FakeNumber> m_numbers;
    std::shared_ptr<FakeSource> m_source;

    const QString& name() const { return m_name; }
    const QString& organisation() const { return m_organisation; }
    const QImage& photo() const { return m_photo; }
    const std::optional<FakeNumber>& foundNumber() const { return m_found; }
    std::optional<FakeNumber> numberAtIndex(quint64 i) const
    {
        // An index past the end gives no number rather than failing.
        return i < quint64(m_numbers.size()) ? std::optional<FakeNumber>(m_numbers[qsizetype(i)]) : std::nullopt;
    }
    // A null source means the contact reports no priority.
    std::shared_ptr<FakeSource> dataSource() const { return m_source; }
};

TEST_F(KVGhostWindowArbiterTest, turnsAFoundContactIntoCallerInformation)
{
    // Three configured connections, so number lines name their connection.
    factory.setConfiguredConnectionCount([] { return 3; });
    arbiter.setConnectionListProvider([] {
        return QList<KVDisplayedConnection>{{QStringLiteral("Office"), QStringLiteral("21")},
                                            {QStringLiteral("Home"), QStringLiteral("22")},
                                            {QStringLiteral("Office 2"), QStringLiteral("21")}};
    });
    // The found number is the second in the list, so the test can tell it from the first-number
    // fallback. The source has priority 2.
    FakeContact found{QStringLiteral("Alice Anders"), QStringLiteral("Example Ltd"), QImage(8, 8, QImage::Format_RGB32),
                      FakeNumber{QStringLiteral("+49301234567")},
                      {FakeNumber{QStringLiteral("+4930999")}, FakeNumber{QStringLiteral("+49301234567")}},
                      std::make_shared<FakeSource>(FakeSource{2})};
    QVariantMap info = arbiter.callerInformationForContact(KVCallerContact::fromContact(found), QStringLiteral("21"));
    EXPECT_EQ(info.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+49301234567"));
    EXPECT_EQ(info.value(QStringLiteral("name")).toString(), QStringLiteral("Alice Anders"));
    EXPECT_EQ(info.value(QStringLiteral("organization")).toString(), QStringLiteral("Example Ltd"));
    EXPECT_EQ(info.value(QStringLiteral("uid")).toString(), QStringLiteral("21"));
    EXPECT_EQ(info.value(QStringLiteral("connectionName")).toString(), QStringLiteral("Office 2"));
    EXPECT_EQ(info.value(QStringLiteral("searchResultsPriority")).toInt(), 2);
    EXPECT_TRUE(info.contains(QStringLiteral("image")));

    // No matched number: the first one; no source, no photo, organisation
    // switched off: those keys stay out; an unknown line names no connection.
    FakeContact plain{QStringLiteral("Bob"), QStringLiteral("Example Ltd"), QImage(), std::nullopt,
                      {FakeNumber{QStringLiteral("+4930999")}}, nullptr};
    // Turning organisations off keeps the key out of the information, even though the contact has
    // one.
    defaults->setObject(QStringLiteral("NO"), QStringLiteral("ContactDescriptionIncludesOrganisation"));
    info = arbiter.callerInformationForContact(KVCallerContact::fromContact(plain), QStringLiteral("23"));
    EXPECT_EQ(info.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+4930999"));
    for (const char* key : {"organization", "image", "connectionName", "searchResultsPriority"})
        EXPECT_FALSE(info.contains(QString::fromLatin1(key))) << key;

    // Shown through the window like any other caller information.
    arbiter.showCallerIDGhostWindowForContact(found, QStringLiteral("21"));
    ASSERT_EQ(blocks().size(), 1);
    EXPECT_EQ(blocks().first()->displayPriority(), 2u);
    // With three connections the number line names "Office 2".
    EXPECT_EQ(blocks().first()->number(), QStringLiteral("Office 2:  +49301234567"));
}

// ---- connection status ----------------------------------------------------------

TEST_F(KVGhostWindowArbiterTest, theFirstConnectAtStartShowsNoPanel)
{
    // A success with no earlier state for the id is a first connect, and no panel is made even
    // after 20 s.
    arbiter.connectionSucceeded(QStringLiteral("id-1"), QStringLiteral("Office"), QStringLiteral("<Office>"));
    timers.advance(20);
    EXPECT_EQ(factory.panel.created, 0);
}

// Failure at 1, close at 4, success at 5.9: 4.9 s after the failure, inside the grace period, so
// nothing ever reaches the panel.
TEST_F(KVGhostWindowArbiterTest, aFailureMendedWithinTheGracePeriodIsNeverShown)
{
    arbiter.connectionSucceeded(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(1);
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(3);
    arbiter.connectionClosed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(1.9);
    arbiter.connectionSucceeded(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(20);
    EXPECT_EQ(factory.panel.created, 0);
}

TEST_F(KVGhostWindowArbiterTest, aLastingFailureIsShownAfterTheGracePeriodAndSoIsItsRecovery)
{
    arbiter.connectionSucceeded(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    // Failure at 0: no panel at 5.9, a panel by 6.1, which pins the grace period between the two.
    timers.advance(5.9);
    EXPECT_EQ(factory.panel.created, 0);
    timers.advance(0.2);
    EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice could not be connected."));
    EXPECT_TRUE(factory.panel.visible);

    // Recovery both within the panel's display period and after it.
    for (double pause : {2.0, 30.0}) {
        SCOPED_TRACE(pause);
        timers.advance(pause);
        // A recovery of a failure that was shown reaches the panel at once, with no grace period.
        arbiter.connectionSucceeded(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
        EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice is connected."));
        timers.advance(30);
        arbiter.connectionClosed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
        // A close also waits out the grace period: 6.1 s later it is reported.
        timers.advance(6.1);
        EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice is no longer connected."));
    }
    // Every message went to the one panel created at the first failure.
    EXPECT_EQ(factory.panel.created, 1);
}

// A line that drops while an earlier status message is still on show has its
// grace period end after that message's display period: it must still be
// reported, also when the application was in the background meanwhile.
TEST_F(KVGhostWindowArbiterTest, anOutageSoonAfterAStatusMessageIsStillReported)
{
    // A different id per run, so state from the first run cannot affect the second.
    for (const bool backgroundAtExpiry : {false, true}) {
        SCOPED_TRACE(backgroundAtExpiry ? "in the background when the grace period ends" : "active");
        const QString id = backgroundAtExpiry ? QStringLiteral("id-2") : QStringLiteral("id-1");
        const double start = timers.now();
        arbiter.connectionSucceeded(id, QStringLiteral("Office"), QString());
        arbiter.connectionFailed(id, QStringLiteral("Office"), QString());
        timers.advanceTo(start + 6.1);
        ASSERT_EQ(panelText(), QStringLiteral("Orvane:\nOffice could not be connected."));
        timers.advanceTo(start + 7);
        arbiter.connectionSucceeded(id, QStringLiteral("Office"), QString());
        ASSERT_EQ(panelText(), QStringLiteral("Orvane:\nOffice is connected."));

        // Timeline: the failure is shown at 6.1, the recovery at 7, the close at 8. The grace
        // period ends near 14, after the recovery message's display time has ended at 13.
        timers.advanceTo(start + 8); // one second after the message
        arbiter.connectionClosed(id, QStringLiteral("Office"), QString());
        timers.advanceTo(start + 13); // the message's display period is over
        if (backgroundAtExpiry)
            activity.setActive(false);
        timers.advanceTo(start + 14.1); // the grace period is over
        // In the background the closing is held back, and the panel keeps its last text until the
        // application is active again.
        if (backgroundAtExpiry) {
            EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice is connected."));
            timers.advance(10);
            activity.setActive(true);
        }
        EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice is no longer connected."));
        EXPECT_TRUE(factory.panel.visible);
        timers.advance(30);
        // Clears the log so the next run's checks see only its own texts.
        factory.panel.texts.clear();
    }
}

TEST_F(KVGhostWindowArbiterTest, repeatedFailuresDoNotRestartTheGracePeriod)
{
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(4);
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    // 4 + 2.1 = 6.1 s after the first failure: the grace period is counted from the first failure,
    // not the repeat.
    timers.advance(2.1);
    EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice could not be connected."));
}

TEST_F(KVGhostWindowArbiterTest, anotherConnectionsRecoveryKeepsAPendingFailure)
{
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("office"), QString());
    timers.advance(1);
    arbiter.connectionFailed(QStringLiteral("id-2"), QStringLiteral("Home"), QString());
    timers.advance(1);
    arbiter.connectionSucceeded(QStringLiteral("id-2"), QStringLiteral("Home"), QString());
    // office's failure at 0 reaches the panel at 6.1 together with Home's state. Home's failure
    // and recovery at 1 and 2 do not reset office's pending failure.
    timers.advance(4.1);
    // Lines sorted without regard to case.
    EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nHome is connected.\noffice could not be connected."));
}

TEST_F(KVGhostWindowArbiterTest, showsBackgroundChangesWhenTheApplicationBecomesActive)
{
    // While inactive, even a failure 30 s old creates no panel.
    activity.setActive(false);
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(30);
    EXPECT_EQ(factory.panel.created, 0);

    activity.setActive(true);
    EXPECT_EQ(panelText(), QStringLiteral("Orvane:\nOffice could not be connected."));
    EXPECT_TRUE(factory.panel.visible);
    // The per-id record keeps which state the panel last displayed.
    const QVariantMap record = arbiter.connectionDicts().value(QStringLiteral("id-1")).toMap();
    EXPECT_EQ(record.value(QStringLiteral("currentDisplayedConnectionStateDisplayType")).toInt(),
              KVGhostWindowArbiter::ConnectionStateFailed);
}

TEST_F(KVGhostWindowArbiterTest, aChangeThatNeedsNoDisplayHidesThePanel)
{
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    timers.advance(6.1);
    ASSERT_TRUE(factory.panel.visible);
    timers.advance(6); // display period over
    // Failure shown at 6.1 and display time over at 12.1. A repeated failure then starts a new
    // grace period, and the visible panel is hidden.
    arbiter.connectionFailed(QStringLiteral("id-1"), QStringLiteral("Office"), QString());
    EXPECT_FALSE(factory.panel.visible); // a new grace period runs; nothing demands display
    EXPECT_FALSE(arbiter.clearConnectionStateDisplayInformation());
}

} // namespace
