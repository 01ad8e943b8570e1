// The contact dial action: the link it builds from a contact's name parts and
// number, the vCard it reads them from, and the program orvane-dial with its
// localised scheme, its log lines and xdg-open.

#include "orvane-dial/ContactCard.h"
#include "orvane-dial/DialLink.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One link case: the contact's name parts, the number to dial and the exact link expected.
struct LinkCase
{
    ContactCard card;
    QString number;
    QString link;
};

// Builds a card with the given name parts and organisation, and with no numbers.
ContactCard named(const QString& title, const QString& first, const QString& middle, const QString& last,
    const QString& suffix, const QString& organization)
{
    return { title, first, middle, last, suffix, organization, {} };
}

struct DialRun
{
    int status = -1;
    QString out;
    QString err;
};

// environment entries are added to or override the inherited environment; input goes to stdin,
// which is then closed so a program reading "-" sees end of file.
DialRun runDial(const QStringList& arguments, const QByteArray& input = {}, const QMap<QString, QString>& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(OrvaneTest::programPath(QStringLiteral("orvane-dial")), arguments);
    process.write(input);
    process.closeWriteChannel();
    DialRun run;
    // status stays -1 on a timeout or crash, but the output is still read for the failure message.
    if (process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Three TEL properties: a plain work number, a grouped one holding only blanks, and a cell number
// folded onto a continuation line that begins with a space.
const QByteArray kCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dr. Anna Maria Becker\r\n"
                         "N:Becker;Anna;Maria;Dr.;jr.\r\nORG:Becker & Partner;Sales\r\n"
                         "TEL;TYPE=WORK:+49 30 1234-567\r\nitem1.TEL:  \r\nTEL;TYPE=CELL:+49 170\r\n 5550123\r\n"
                         "END:VCARD\r\n";

} // namespace

TEST(DialLink, buildsTheLabelledLinkAsTheContactsApplicationDoes)
{
    // A link is the scheme, the label parts joined by %20, then ":%20" and the number; without any
    // label part it is just scheme:number.
    const LinkCase cases[] {
        // The two examples.
        { named(QStringLiteral("Dr."), QStringLiteral("A"), {}, QStringLiteral("B"), {}, QStringLiteral("C")),
            QStringLiteral("+49 30 1234-567"), QStringLiteral("orvane:Dr.%20A%20B%20C:%20+49%2030%201234-567") },
        { named({}, {}, {}, {}, {}, {}), QStringLiteral("030 123"), QStringLiteral("orvane:030%20123") },
        // Every part in its place; surrounding blanks and line breaks trimmed, empty parts add no blank.
        { named(QStringLiteral(" Prof. "), QStringLiteral("\nJan"), QStringLiteral("  "), QStringLiteral("Kowalski\t"),
              QStringLiteral("PhD"), QStringLiteral("ACME")),
            QStringLiteral(" 0301234\n"), QStringLiteral("orvane:Prof.%20Jan%20Kowalski%20PhD%20ACME:%200301234") },
        { named({}, {}, {}, {}, {}, QStringLiteral("Stadtwerke")), QStringLiteral("110"),
            QStringLiteral("orvane:Stadtwerke:%20110") },
        // Characters a path may not hold are encoded (UTF-8 for the rest).
        { named({}, QStringLiteral("Jürgen"), {}, QStringLiteral("O'Brien #2"), {}, QStringLiteral("50% & Co?")),
            QStringLiteral("*31#"), QStringLiteral("orvane:J%C3%BCrgen%20O'Brien%20%232%2050%25%20&%20Co%3F:%20*31%23") },
    };
    // The scheme is passed in, so a localised scheme changes only the prefix.
    for (const LinkCase& c : cases)
        EXPECT_EQ(DialLink::linkText(QStringLiteral("orvane"), c.card, c.number), c.link) << c.link.toStdString();
    // A number of blanks only offers nothing to dial.
    EXPECT_TRUE(DialLink::dialableNumber(QStringLiteral(" \t\n ")).isEmpty());
}

TEST(ContactCard, readsNamePartsOrganisationAndNumbersOfTheFirstCard)
{
    ContactCard card;
    // A second card follows the first; every value checked below must come from the first card.
    ASSERT_TRUE(ContactCard::parse(QString::fromUtf8(kCard + "BEGIN:VCARD\nN:Other;;;;\nTEL:1\nEND:VCARD\n"), &card));
    EXPECT_EQ(card.title, QStringLiteral("Dr."));
    EXPECT_EQ(card.firstName, QStringLiteral("Anna"));
    EXPECT_EQ(card.middleName, QStringLiteral("Maria"));
    EXPECT_EQ(card.lastName, QStringLiteral("Becker"));
    EXPECT_EQ(card.suffix, QStringLiteral("jr."));
    // Only the first ORG component is kept; the department "Sales" is dropped.
    EXPECT_EQ(card.organization, QStringLiteral("Becker & Partner"));
    // A grouped property counts; a folded line is joined.
    EXPECT_EQ(card.numbers, (QStringList { QStringLiteral("+49 30 1234-567"), QStringLiteral("  "),
                                QStringLiteral("+49 1705550123") }));

    // vCard 4.0: escapes undone, a tel: URI value is its number.
    ContactCard v4;
    ASSERT_TRUE(ContactCard::parse(QStringLiteral("BEGIN:VCARD\nVERSION:4.0\nN:M\\;ller;Eva\\, Marie;;;\n"
                                                  "ORG:Foo\\, Bar\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+49-30-5550\n"
                                                  "END:VCARD\n"),
        &v4));
    // Escaped semicolons and commas become literal characters instead of splitting fields.
    EXPECT_EQ(v4.lastName, QStringLiteral("M;ller"));
    EXPECT_EQ(v4.firstName, QStringLiteral("Eva, Marie"));
    EXPECT_EQ(v4.organization, QStringLiteral("Foo, Bar"));
    // The tel: prefix of a URI value is dropped, and the number keeps its dashes.
    EXPECT_EQ(v4.numbers, QStringList { QStringLiteral("+49-30-5550") });

    ContactCard none;
    // Text without BEGIN:VCARD is no card, so parse returns false.
    EXPECT_FALSE(ContactCard::parse(QStringLiteral("N:Becker;Anna\n"), &none));
}

TEST(OrvaneDialProgram, printsTheLinkOfTheChosenNumberAndRefusesBlankOnes)
{
    // "-" reads the card from stdin and "3" picks the third number, counting from 1: the folded
    // cell number, joined as +49 1705550123.
    DialRun run = runDial({ QStringLiteral("--print"), QStringLiteral("-"), QStringLiteral("3") }, kCard);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("orvane:Dr.%20Anna%20Maria%20Becker%20jr.%20Becker%20&%20Partner:%20+49%201705550123\n"));

    // With --number and no card the link carries no label.
    run = runDial({ QStringLiteral("--print"), QStringLiteral("--number"), QStringLiteral("030 123") });
    EXPECT_EQ(run.out, QStringLiteral("orvane:030%20123\n"));

    // A number of blanks, and a number the card does not have: nothing to dial.
    for (const QString& index : { QStringLiteral("2"), QStringLiteral("4") }) {
        // Number 2 is only blanks and number 4 does not exist; both exit 1 with a message on
        // stderr and nothing on stdout.
        run = runDial({ QStringLiteral("--print"), QStringLiteral("-"), index }, kCard);
        EXPECT_EQ(run.status, 1) << index.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
    // An index that is not a number is a usage error, exit 64.
    EXPECT_EQ(runDial({ QStringLiteral("-"), QStringLiteral("two") }, kCard).status, 64);
}

TEST(OrvaneDialProgram, aLocalisedSchemeChangesEveryLinkAndABadOneIsLogged)
{
    QTemporaryDir share;
    QDir().mkpath(share.filePath(QStringLiteral("l10n")));
    // Writes a translation table for the language xx holding the URL scheme and the plug-in name
    // used in log lines.
    const auto useScheme = [&](const QByteArray& scheme) {
        QFile table(share.filePath(QStringLiteral("l10n/OrvaneABDialer.xx.json")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("{\"ABDialerURLScheme\": \"" + scheme + "\", \"ABPluginName\": \"dialer-xx\"}");
    };
    // Points the program at the temporary share directory and selects the language xx.
    const QMap<QString, QString> environment { { QStringLiteral("ORVANE_SHARE_DIR"), share.path() },
        { QStringLiteral("ORVANE_LANGUAGE"), QStringLiteral("xx") } };
    useScheme("orvanexx");
    DialRun run = runDial({ QStringLiteral("--print"), QStringLiteral("--number"), QStringLiteral("030 123"),
                          QStringLiteral("--last"), QStringLiteral("B") },
        {}, environment);
    // The localised scheme replaces orvane, and --last B supplies the only label part.
    EXPECT_EQ(run.out, QStringLiteral("orvanexx:B:%20030%20123\n"));

    // A scheme containing a space cannot form a URL, so the program exits 1 and logs under the
    // table's plug-in name, quoting the encoded number.
    useScheme("no scheme");
    run = runDial({ QStringLiteral("--print"), QStringLiteral("--number"), QStringLiteral("030 123") }, {}, environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(QLatin1String("dialer-xx: Cannot create URL from \"030%20123\""))) << run.err.toStdString();
}

TEST(OrvaneDialProgram, opensTheLinkWithXdgOpenAndLogsWhenItCannot)
{
    // A fake xdg-open in a temporary directory, placed first on PATH, records the link it is
    // given.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // printf '%s' writes no newline, so the record holds exactly the link.
    opener.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\n");
    opener.close();
    // The script must be executable or the program could not run it.
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    DialRun run = runDial({ QStringLiteral("--number"), QStringLiteral("+49 30 1"), QStringLiteral("--first"), QStringLiteral("A") },
        {}, { { QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin") } });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), QByteArray("orvane:A:%20+49%2030%201"));

    // An opener that fails.
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The replacement opener exits 4, and the program must then exit 1 and log the link it could
    // not open.
    opener.write("#!/bin/sh\nexit 4\n");
    opener.close();
    run = runDial({ QStringLiteral("--number"), QStringLiteral("030 1") }, {},
        { { QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin") } });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QLatin1String("orvaneABDialer: NSWorkspace cannot open URL \"orvane:030%201\"")))
        << run.err.toStdString();
}
