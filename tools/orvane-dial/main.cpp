// orvane-dial: the contact dial action. Takes a contact (a vCard file, or
// standard input) and one of its numbers, or a number and name parts given
// as options, builds the link of Orvane's own scheme with the contact's name
// as its label and opens it with xdg-open, which hands it to Orvane (or
// prints it with --print). Address books that open tel: links need none of
// this; it serves contact viewers and mail programs that run a command per
// number (khard, mutt).

#include "orvane-dial/ContactCard.h"
#include "orvane-dial/DialLink.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

// Failed covers both a missing number and a link that cannot be built or opened.
enum Status { Done = 0, Failed = 1, UsageError = 64 };

QString text(const char* key, const char* english)
{
    // main uses this for the plugin name in log messages and for the link scheme.
    return KVLocalized("OrvaneABDialer", key, english);
}

int fail(const QString& message, int status)
{
    // Returns the status it is given, so callers can write "return fail(...)".
    QTextStream(stderr) << "orvane-dial: " << message << "\n";
    return status;
}

// The contact from the vCard file ("-": standard input) and its number at
// the 1-based index; an error text otherwise.
QString readContact(const QString& path, int index, ContactCard* card, QString* number)
{
    // Returns an empty text on success, with card and number filled in; for example index 2 on a
    // card with three numbers picks numbers.at(1), while 0 or 4 gives an error.
    QFile file;
    // "-" opens standard input; otherwise the comma expression sets the file name and then opens
    // the file.
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // The whole input is read at once and decoded as UTF-8.
    if (!ContactCard::parse(QString::fromUtf8(file.readAll()), card))
        return QStringLiteral("%1 holds no vCard").arg(path == QLatin1String("-") ? QStringLiteral("standard input") : path);
    if (index < 1 || index > card->numbers.size())
        return QStringLiteral("the contact has no telephone number %1 (it has %2)").arg(index).arg(card->numbers.size());
    *number = card->numbers.at(index - 1);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Dials a contact's telephone number with Orvane: builds the orvane: link labelled with the contact's name\n"
        "and opens it with xdg-open. The contact comes from a vCard file (or standard input with -), the number\n"
        "by its position on the card (1: the first, the default); or give --number and the name parts.\n"
        "Exit status: 0 done, 1 no number to dial or the link could not be made or opened, 64 wrong usage."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the vCard file, - for standard input"),
        QStringLiteral("[FILE|-] [INDEX]"));
    parser.addPositionalArgument(QStringLiteral("INDEX"), QStringLiteral("which of the card's numbers (from 1)"));
    const QCommandLineOption print(QStringLiteral("print"), QStringLiteral("Print the link instead of opening it."));
    const QCommandLineOption number(QStringLiteral("number"), QStringLiteral("The number to dial."), QStringLiteral("TEXT"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Name part: title (Dr.)."), QStringLiteral("TEXT"));
    const QCommandLineOption first(QStringLiteral("first"), QStringLiteral("Name part: first name."), QStringLiteral("TEXT"));
    const QCommandLineOption middle(QStringLiteral("middle"), QStringLiteral("Name part: middle name."), QStringLiteral("TEXT"));
    const QCommandLineOption last(QStringLiteral("last"), QStringLiteral("Name part: last name."), QStringLiteral("TEXT"));
    const QCommandLineOption suffix(QStringLiteral("suffix"), QStringLiteral("Name part: suffix."), QStringLiteral("TEXT"));
    const QCommandLineOption organization(QStringLiteral("organization"), QStringLiteral("The organisation."), QStringLiteral("TEXT"));
    parser.addOptions({ print, number, title, first, middle, last, suffix, organization });
    // parse is used instead of process, so errors go out with this tool's prefix and exit code 64.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText() + QStringLiteral("\nTry 'orvane-dial --help'."), UsageError);
    // parse does not act on --help by itself, so the help text is printed here.
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return Done;
    }

    ContactCard card;
    QString chosen;
    const QStringList positional = parser.positionalArguments();
    // With --number no FILE or INDEX may be given; the name parts come from the options, and an
    // unset option gives an empty part.
    if (parser.isSet(number)) {
        if (!positional.isEmpty())
            return fail(QStringLiteral("give either --number or a vCard, not both\nTry 'orvane-dial --help'."), UsageError);
        // Filled in member order: title, first, middle and last name, suffix, organisation, and an
        // empty number list.
        card = { parser.value(title), parser.value(first), parser.value(middle), parser.value(last),
            parser.value(suffix), parser.value(organization), {} };
        chosen = parser.value(number);
    } else {
        bool indexIsNumber = true;
        // INDEX defaults to 1; text such as "two" clears indexIsNumber and becomes a usage error.
        // FILE defaults to "-", standard input.
        const int index = positional.size() > 1 ? positional.at(1).toInt(&indexIsNumber) : 1;
        if (positional.size() > 2 || !indexIsNumber)
            return fail(QStringLiteral("expected [FILE|-] [INDEX]\nTry 'orvane-dial --help'."), UsageError);
        const QString error = readContact(positional.value(0, QStringLiteral("-")), index, &card, &chosen);
        if (!error.isEmpty())
            return fail(error, Failed);
    }
    // A number made only of blanks counts as empty, so nothing is opened.
    if (DialLink::dialableNumber(chosen).isEmpty())
        return fail(QStringLiteral("the number is empty; there is nothing to dial"), Failed);

    const QString pluginName = text("ABPluginName", "orvaneABDialer");
    const QString encoded = DialLink::encodedText(card, chosen);
    // StrictMode rejects malformed percent-escapes; the link needs both a valid URL and a
    // non-empty scheme.
    const QUrl url(text("ABDialerURLScheme", "orvane") + u':' + encoded, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        KVLog::logWithFormat("%@: Cannot create URL from \"%@\"", pluginName, encoded);
        return Failed;
    }
    const QString link = url.toString(QUrl::FullyEncoded);
    if (parser.isSet(print)) {
        QTextStream(stdout) << link << "\n";
        return Done;
    }
    // QProcess::execute waits for xdg-open and returns its exit code, or a negative value when it
    // cannot start or crashes; any nonzero result counts as failure.
    if (QProcess::execute(QStringLiteral("xdg-open"), { link }) != 0) {
        KVLog::logWithFormat("%@: NSWorkspace cannot open URL \"%@\"", pluginName, link);
        return Failed;
    }
    return Done;
}
