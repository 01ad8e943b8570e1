// The call history: newest first, no duplicates, at most the configured
// number of entries, and the same list after a restart.

#include "dial/CalledContactsHistory.h"

#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList namesOf(const ContactList& contacts)
{
    QStringList names;
    for (const ContactPtr& contact : contacts)
        names << contact->name();
    return names;
}

} // namespace

// With a limit of 3, the numbers 111, 222, 333, 111, 444 give this history. The second 111 moves
// to the front (111, 333, 222), then 444 pushes 222 out, leaving 444, 111, 333.
TEST(CalledContactsHistory, KeepsTheNewestCallsOnceEachWithinTheLimitAcrossRestarts)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    defaults.setObject(3, QStringLiteral("CalledContactListLimit"));
    // The store and the defaults are shared by every instance below, so a new instance stands for
    // the program after a restart.
    const CalledContactsStore store(folder.filePath(QStringLiteral("data/CalledContacts30.data")));

    CalledContactsHistory history(store, defaults);
    history.load();
    EXPECT_TRUE(history.calledContacts().isEmpty());
    for (const char* number : { "030 111", "030 222", "030 333", "030 111", "030 444" })
        history.addToCalledContacts(Contact::contactWithUserInput(QString::fromUtf8(number)));
    const QStringList expected { QStringLiteral("030 444"), QStringLiteral("030 111"), QStringLiteral("030 333") };
    EXPECT_EQ(namesOf(history.calledContacts()), expected);

    CalledContactsHistory afterRestart(store, defaults);
    afterRestart.load();
    EXPECT_EQ(namesOf(afterRestart.calledContacts()), expected);
    // The removal is saved at once; the fresh instance below sees it without any further call.
    afterRestart.removeCalledContactAt(0);
    CalledContactsHistory again(store, defaults);
    again.load();
    EXPECT_EQ(namesOf(again.calledContacts()), expected.mid(1));
}

TEST(CalledContactsHistory, ShrinksToALoweredLimitOneCallAtATimeKeepingTheRestSaved)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    const CalledContactsStore store(folder.filePath(QStringLiteral("data/CalledContacts30.data")));
    // No limit is stored, so the built-in one applies.
    CalledContactsHistory history(store, defaults);
    // The built-in limit 15: the 16th distinct contact pushes the oldest out.
    for (int i = 1; i <= 16; ++i)
        history.addToCalledContacts(Contact::contactWithUserInput(QStringLiteral("030 %1").arg(i)));
    ASSERT_EQ(history.calledContacts().size(), 15);
    // The oldest call is at the end: "030 1" was pushed out and "030 2" is now last.
    EXPECT_EQ(history.calledContacts().last()->name(), QStringLiteral("030 2"));

    defaults.setObject(12, QStringLiteral("CalledContactListLimit"));
    // With the limit lowered to 12, each new call drops only one old entry. 15 + 1 gives 14, then
    // 13, then 12, and it stays at 12 from then on.
    const qsizetype sizes[] = { 14, 13, 12, 12 };
    for (const qsizetype expected : sizes) {
        history.addToCalledContacts(Contact::contactWithUserInput(QStringLiteral("089 %1").arg(expected)));
        EXPECT_EQ(history.calledContacts().size(), expected);
        // A fresh instance sees the shortened list, so every shrink step is saved.
        CalledContactsHistory saved(store, defaults);
        saved.load();
        EXPECT_EQ(saved.calledContacts().size(), expected);
    }
}
