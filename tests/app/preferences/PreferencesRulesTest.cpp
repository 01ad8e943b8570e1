// The rules behind the settings window: what a connection field accepts,
// what the free key/value editor writes back (and what it never touches),
// the order of the connection types and the text about link schemes.

#include "preferences/CallHandlingPane.h"
#include "preferences/ConnectionFieldRules.h"
#include "preferences/ConnectionsPane.h"
#include "preferences/LinkHandlerChoice.h"
#include "preferences/SpecialSettingsTable.h"

#include "support/TestEnvironment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(ConnectionFieldRules, flagsWhatCannotWork)
{
    struct Case
    {
        const char* key;
        QString value;
        bool accepted;
    };
    // Ports are accepted from 1 to 65535 and only as digits. The server is required; surrounding
    // blanks pass, but an inner blank does not. deviceCode allows digits only, which is why "2o1"
    // with a letter o fails. areaCode may be empty but not start with +. countryCode is required,
    // while username may be empty and password may contain blanks.
    const Case cases[] = {
        { "port", QStringLiteral("7001"), true },
        { "port", QStringLiteral("1"), true },
        { "port", QStringLiteral("65535"), true },
        { "port", QStringLiteral("0"), false },
        { "port", QStringLiteral("70000"), false },
        { "port", QStringLiteral("70a"), false },
        { "port", QString(), false },
        { "server", QStringLiteral(" pbx.example.com "), true },
        { "server", QStringLiteral("pbx example"), false },
        { "server", QString(), false },
        { "deviceCode", QStringLiteral("201"), true },
        { "deviceCode", QStringLiteral("2o1"), false },
        { "areaCode", QString(), true },
        { "areaCode", QStringLiteral("30 "), true },
        { "areaCode", QStringLiteral("+30"), false },
        { "countryCode", QString(), false },
        { "username", QString(), true },
        { "password", QStringLiteral(" secret with blanks "), true },
    };
    for (const Case& test : cases) {
        // Every key in the table has to name a known field. The ASSERT stops the whole test at the
        // first unknown key instead of going on with a null field.
        const ConnectionFieldRules::Field* field = ConnectionFieldRules::fieldForKey(QString::fromLatin1(test.key));
        ASSERT_NE(field, nullptr) << test.key;
        // An empty string from problemFor means the value is accepted; any other string is the
        // message shown to the user.
        EXPECT_EQ(ConnectionFieldRules::problemFor(*field, test.value).isEmpty(), test.accepted)
            << test.key << " = '" << test.value.toStdString() << "'";
    }
}

TEST(ConnectionFieldRules, checksOnlyTheFieldsThePluginUses)
{
    // name is not a checked field here, and countryCode 49 is valid, so only the fields the
    // plug-in's flags switch on can produce problems.
    const QVariantMap configuration { { QStringLiteral("name"), QStringLiteral("Desk") },
        { QStringLiteral("countryCode"), QStringLiteral("49") } };
    const QVariantMap phone { { QStringLiteral("usesCountryCode"), true }, { QStringLiteral("usesServer"), false } };
    // With usesServer false and a valid countryCode, the phone-style plug-in reports nothing.
    EXPECT_TRUE(ConnectionFieldRules::problemsOf(configuration, phone).isEmpty());
    // usesPort is given as the string YES rather than a bool and still switches the port check on.
    // Server and port are both missing, so each one yields a problem keyed by its field name,
    // compared in the order port, server.
    const QVariantMap server { { QStringLiteral("usesCountryCode"), true }, { QStringLiteral("usesServer"), true },
        { QStringLiteral("usesPort"), QStringLiteral("YES") } };
    EXPECT_EQ(ConnectionFieldRules::problemsOf(configuration, server).keys(),
        QStringList({ QStringLiteral("port"), QStringLiteral("server") }));
}

TEST(SpecialSettingsTable, listsOnlyFreeKeysAndNeverWritesProtectedOnes)
{
    QVariantMap configuration { { QStringLiteral("server"), QStringLiteral("pbx") },
        { QStringLiteral("port"), QStringLiteral("7001") }, { QStringLiteral("zeta"), QStringLiteral("1") },
        { QStringLiteral("Alpha"), QStringLiteral("a") }, { QStringLiteral("beta"), 12 },
        { QStringLiteral("gone"), QStringLiteral("x") } };
    SpecialSettingsTable table;
    table.load(configuration);
    // server and port are protected and left out. The four free keys come back as Alpha, beta,
    // gone, zeta, so row 0 is Alpha, 1 beta, 2 gone and 3 zeta.
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.key(0), QStringLiteral("Alpha"));
    EXPECT_EQ(table.key(1), QStringLiteral("beta"));
    // The integer 12 is shown as text in the table.
    EXPECT_EQ(table.value(1), QStringLiteral("12"));

    // Renaming Alpha onto server drops Alpha from the saved map. The protected server keeps pbx,
    // and the value evil is never written.
    table.setKey(0, QStringLiteral("server"));      // renamed onto a protected key
    table.setValue(0, QStringLiteral("evil"));
    table.setValue(2, QStringLiteral("  "));         // "gone" emptied: removed
    // Keys and values are trimmed on save: " omega " becomes omega, " 2 " becomes 2, and zeta
    // disappears under its old name.
    table.setKey(3, QStringLiteral(" omega "));      // "zeta" renamed
    table.setValue(3, QStringLiteral(" 2 "));
    const int added = table.addRow();
    // A protected key typed into a new row is ignored, so port stays 7001.
    table.setKey(added, QStringLiteral("port"));     // a protected key typed in
    table.setValue(added, QStringLiteral("1"));
    const int another = table.addRow();
    table.setKey(another, QStringLiteral("newKey"));
    table.setValue(another, QStringLiteral("v"));
    table.save(&configuration);

    EXPECT_EQ(configuration.value(QStringLiteral("server")).toString(), QStringLiteral("pbx"));
    EXPECT_EQ(configuration.value(QStringLiteral("port")).toString(), QStringLiteral("7001"));
    EXPECT_FALSE(configuration.contains(QStringLiteral("Alpha")));
    EXPECT_FALSE(configuration.contains(QStringLiteral("gone")));
    EXPECT_FALSE(configuration.contains(QStringLiteral("zeta")));
    EXPECT_EQ(configuration.value(QStringLiteral("omega")).toString(), QStringLiteral("2"));
    EXPECT_EQ(configuration.value(QStringLiteral("newKey")).toString(), QStringLiteral("v"));
    // beta was never edited, so save leaves its original int value in place instead of writing
    // back the table's text.
    EXPECT_EQ(configuration.value(QStringLiteral("beta")).typeId(), QMetaType::Int) << "an untouched number stays a number";

    // After the save, the free keys are beta, newKey and omega, so row 0 is beta and removing that
    // row deletes it from the map.
    table.load(configuration);
    table.removeRow(0);
    table.save(&configuration);
    EXPECT_FALSE(configuration.contains(QStringLiteral("beta")));
}

TEST(ConnectionTypes, knownTypesFirstThenTheRestWithoutRegardToCase)
{
    // Telbrix and Tiptel USB come first in that fixed order, even though the input lists Tiptel
    // USB before Telbrix. The other names follow as Alpha, beta, zed.
    EXPECT_EQ(ConnectionsPane::orderedTypeNames({ QStringLiteral("zed"), QStringLiteral("Tiptel USB"),
                  QStringLiteral("Alpha"), QStringLiteral("Telbrix"), QStringLiteral("beta") }),
        QStringList({ QStringLiteral("Telbrix"), QStringLiteral("Tiptel USB"), QStringLiteral("Alpha"),
            QStringLiteral("beta"), QStringLiteral("zed") }));
}

TEST(LinkSchemes, descriptionNamesTheShownSchemesAndTheProductScheme)
{
    // Each shown scheme is listed with a colon, and the product name lowercased is always added
    // last. The sentence uses "type" instead of "types" when the product's own scheme is the only
    // one.
    EXPECT_EQ(LinkHandlerChoice::descriptionText(QStringLiteral("Orvane"), { QStringLiteral("call"), QStringLiteral("tel") }),
        QStringLiteral("Orvane supports dialing URI types call:, tel:, orvane:"));
    EXPECT_EQ(LinkHandlerChoice::descriptionText(QStringLiteral("Orvane"), {}),
        QStringLiteral("Orvane supports dialing URI type orvane:"));
    // The scheme bits are distinct powers of two, so several schemes can be combined in one mask.
    EXPECT_EQ(LinkHandlerChoice::debugBitForScheme(QStringLiteral("call")), 1);
    EXPECT_EQ(LinkHandlerChoice::debugBitForScheme(QStringLiteral("callto")), 2);
    EXPECT_EQ(LinkHandlerChoice::debugBitForScheme(QStringLiteral("tel")), 4);
}

TEST(TestCaller, cyclesThroughThreeCallersAndFourLines)
{
    auto digits = [](int click) {
        // Only digits are counted, so blanks, plus signs or other formatting in the sample numbers
        // do not affect the checks.
        return CallHandlingPane::sampleCaller(click).value(QStringLiteral("phoneNumber")).toString().count(
            QRegularExpression(QStringLiteral("[0-9]")));
    };
    // Clicks 0, 1 and 2 give three callers whose numbers have 22, 7 and 3 digits.
    EXPECT_EQ(digits(0), 22);
    EXPECT_EQ(digits(1), 7);
    EXPECT_EQ(digits(2), 3);
    // Callers repeat every three clicks, so click 3 shows caller 0 again.
    EXPECT_EQ(CallHandlingPane::sampleCaller(3).value(QStringLiteral("name")),
        CallHandlingPane::sampleCaller(0).value(QStringLiteral("name")));
    // Lines repeat every four clicks: 5 mod 4 = 1, hence uid_1. Click 3 is on a different line
    // than click 0, even though its caller is the same.
    EXPECT_EQ(CallHandlingPane::sampleCaller(5).value(QStringLiteral("uid")).toString(), QStringLiteral("uid_1"));
    EXPECT_NE(CallHandlingPane::sampleCaller(3).value(QStringLiteral("connectionName")),
        CallHandlingPane::sampleCaller(0).value(QStringLiteral("connectionName")));
}
