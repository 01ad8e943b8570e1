// The edition the application behaves as, and the application-wide
// Alt+Escape that hangs up.

#include "controller/ApplicationEdition.h"
#include "controller/HangUpKeyFilter.h"

#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ApplicationEdition, settingsChooseInOrderElseTheIdentifierDecides)
{
    // Each case pairs stored settings and an identifier with the edition name that applicationType
    // must return. The cases cover: no setting, with a known and an unknown identifier; each
    // single setting; two settings at once, where the Orvane one wins; and "NO", which is ignored
    // so the identifier decides.
    struct Case
    {
        QVariantMap settings;
        const char* identifier;
        const char* expected;
    } cases[] = {
        {{}, "org.orvane.Orvane", "orvane"},
        {{}, "org.example.Other", "unknown"},
        {{{QStringLiteral("EnableBehaveLikeOmbrel"), QStringLiteral("YES")}}, "org.orvane.Orvane", "pirvasta"},
        {{{QStringLiteral("EnableBehaveLikeTavodeskStandard"), QStringLiteral("1")}}, "org.example.Other", "TAVO"},
        {{{QStringLiteral("EnableBehaveLikeOrvane"), QStringLiteral("YES")},
          {QStringLiteral("EnableBehaveLikeOmbrel"), QStringLiteral("YES")}},
         "org.example.Other", "orvane"},
        {{{QStringLiteral("EnableBehaveLikeOmbrel"), QStringLiteral("NO")}}, "org.orvane.Orvane", "orvane"},
    };
    // One temporary folder serves every case. Each case builds a fresh UserDefaults on the same
    // file and sets its persistent domain from that case's settings.
    QTemporaryDir folder;
    for (const Case& c : cases) {
        UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
        defaults.setPersistentDomain(c.settings);
        const QString identifier = QString::fromLatin1(c.identifier);
        EXPECT_EQ(ApplicationEdition::applicationType(defaults, identifier), QLatin1String(c.expected)) << c.expected;
        // The three predicates must agree with applicationType. Each is true only for its own
        // edition name, so "unknown" makes all three false.
        EXPECT_EQ(ApplicationEdition::isOrvaneApp(defaults, identifier), QLatin1String(c.expected) == QLatin1String("orvane"));
        EXPECT_EQ(ApplicationEdition::isOmbrelApp(defaults, identifier), QLatin1String(c.expected) == QLatin1String("pirvasta"));
        EXPECT_EQ(ApplicationEdition::isTavodeskApp(defaults, identifier), QLatin1String(c.expected) == QLatin1String("TAVO"));
    }
}

TEST(HangUpKeyFilter, altEscapeAnywhereHangsUpAndOtherKeysPassThrough)
{
    int hangUps = 0;
    // The callback only counts, so the test can tell how many key presses were taken as hang-ups.
    HangUpKeyFilter filter([&hangUps] { ++hangUps; });
    // The filter is installed on the application rather than the line edit, so it sees keys sent
    // to any widget.
    qApp->installEventFilter(&filter);
    QLineEdit edit;
    edit.show();
    edit.setFocus();

    QTest::keyClick(&edit, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_EQ(hangUps, 1);
    // Escape alone, Alt with another key, and a plain key must all pass through without counting.
    QTest::keyClick(&edit, Qt::Key_Escape);
    QTest::keyClick(&edit, Qt::Key_A, Qt::AltModifier);
    QTest::keyClick(&edit, Qt::Key_X);
    EXPECT_EQ(hangUps, 1);
    EXPECT_EQ(edit.text(), QStringLiteral("ax")); // the other keys reached the line edit
    // Removing the filter keeps it from seeing keys sent by later tests in the same run.
    qApp->removeEventFilter(&filter);
}

} // namespace
