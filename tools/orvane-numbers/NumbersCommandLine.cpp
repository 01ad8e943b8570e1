/*
 * Turns the orvane-numbers arguments into a NumbersRequest, or into help, version or an error
 * message. addOptions declares --line, one digit option per kCodeOptions entry, --length-limit,
 * one switch per kFlagOptions entry, the three format options and --detect, --all and --trace.
 * parseNumbersCommandLine builds the line configuration from a --line file first and then lays the
 * single options over it, so an option wins over the same key in the file. Formats go through
 * numberFormatForArgument, which accepts a value, a short name or a full description. The first
 * error stops parsing, and the request is set only when there is no error.
 */
#include "orvane-numbers/NumbersCommandLine.h"

#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVPropertyList.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// Stripped from a format's description to make the short names used on the command line.
const QString kDescriptionPrefix = QStringLiteral("KVTelephonyNumberFormat_");
// The format values the command line accepts; a numeric argument outside this list is rejected.
const QList<qint32> kAllFormats{0, 1, 2, 10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 31};

// A text option and the configuration key it sets.
struct CodeOption
{
    const char* name;
    const char* key;
    const char* help;
};

// Each entry ties an option to the configuration key it sets; for example "line-number" sets
// "companyCode".
constexpr CodeOption kCodeOptions[] = {
    {"country", "countryCode", "Country code without prefix, e.g. 49."},
    {"area", "areaCode", "Area code without the long-distance prefix, e.g. 30."},
    {"line-number", "companyCode", "Number of the line before the extension digits, e.g. 1234."},
    {"local-prefix", "localCallPrefix", "Digits that get an outside line, e.g. 0."},
    {"long-distance-prefix", "longDistanceCallPrefix", "Digits dialled before an area code."},
    {"international-prefix", "internationalCallPrefix", "Digits dialled before a country code."},
};

struct FlagOption
{
    const char* name;
    const char* key;
    const char* help;
};

// These switches can only set their key to "YES"; leaving one out keeps any value the --line file
// gave.
constexpr FlagOption kFlagOptions[] = {
    {"include-local-prefix", "longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix",
     "The long-distance and international prefixes already begin with the local prefix."},
    {"always-area-code", "alwaysDialAreaCode", "Dial the area code for every external number."},
    {"always-international", "useInternationalDialingForAllExternalCalls",
     "Dial every external number in international form."},
    {"always-external", "alwaysDialExternally", "Dial numbers on the own line through the outside line."},
};

// Accepts blanks, digits, '*' and '#', and an empty text; "0 30" passes, while "+49" fails.
bool isCode(const QString& text)
{
    for (const QChar c : text) {
        if (!(c.isSpace() || (c >= u'0' && c <= u'9') || c == u'*' || c == u'#'))
            return false;
    }
    return true;
}

// The configuration in a --line file: a configuration dictionary, or a whole
// connection description holding one under "configuration".
std::optional<QVariantMap> readLineFile(const QString& path, QString* error)
{
    // A missing path or a directory is reported as "no such file" before any reading is tried.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("--line: %1: no such file").arg(path);
        return std::nullopt;
    }
    const KVPropertyList::ReadResult result = KVPropertyList::readFile(path);
    // A property list whose root is not a dictionary, such as an array, fails too; the reader's
    // own message is added in parentheses when it has one.
    if (!result.ok() || result.value.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("--line: %1: not a property-list dictionary%2")
                     .arg(path, result.error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.error));
        return std::nullopt;
    }
    const QVariantMap map = result.value.toMap();
    const QVariant inner = map.value(QStringLiteral("configuration"));
    // When "configuration" holds a dictionary, only that is used; otherwise the whole file is the
    // configuration, including any other keys.
    return inner.typeId() == QMetaType::QVariantMap ? inner.toMap() : map;
}

void addOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Shows what Orvane does with a telephone number on a given line: the detected format "
                       "and the number converted into another format."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("line"), QStringLiteral("Connection configuration (property list)."),
                      QStringLiteral("FILE")});
    for (const CodeOption& option : kCodeOptions)
        parser.addOption({QString::fromLatin1(option.name), QString::fromLatin1(option.help),
                          QStringLiteral("DIGITS")});
    parser.addOption({QStringLiteral("length-limit"),
                      QStringLiteral("Numbers of at most N digits may be extensions (0: none)."), QStringLiteral("N")});
    for (const FlagOption& option : kFlagOptions)
        parser.addOption({QString::fromLatin1(option.name), QString::fromLatin1(option.help)});
    // One text shared by the help of --from, --to and --expected.
    const QString formatHelp = QStringLiteral(
        "a name (international, phonebook, dialable, dialable-external, dialable-longdistance, "
        "dialable-international, extension, noprefixes, noprefixes-international), a value or a description");
    parser.addOption({QStringLiteral("from"), QStringLiteral("Format of the number (default: detect); ") + formatHelp,
                      QStringLiteral("FORMAT")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("Format to convert to (default: international)."),
                      QStringLiteral("FORMAT")});
    parser.addOption({QStringLiteral("expected"), QStringLiteral("Format to assume when detection is ambiguous."),
                      QStringLiteral("FORMAT")});
    parser.addOption({QStringLiteral("detect"), QStringLiteral("Print the detected format only.")});
    parser.addOption({QStringLiteral("all"), QStringLiteral("Print the number in every destination format.")});
    parser.addOption({QStringLiteral("trace"), QStringLiteral("Show the conversion's trace lines.")});
    parser.addPositionalArgument(QStringLiteral("number"), QStringLiteral("The telephone number."));
}

bool readFormatOption(const QCommandLineParser& parser, const char* name, qint32* format, QString* error)
{
    const QString option = QString::fromLatin1(name);
    // An option that is not given leaves *format as it was, so the request's default stays.
    if (!parser.isSet(option))
        return true;
    const std::optional<qint32> value = numberFormatForArgument(parser.value(option));
    if (!value) {
        *error = QStringLiteral("--%1: unknown number format '%2'").arg(option, parser.value(option));
        return false;
    }
    *format = *value;
    return true;
}

// Inserts into a map that may already hold the --line file's values, overwriting the keys that are
// given.
bool readLineOptions(const QCommandLineParser& parser, QVariantMap* line, QString* error)
{
    for (const CodeOption& option : kCodeOptions) {
        const QString name = QString::fromLatin1(option.name);
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        if (!isCode(value)) {
            *error = QStringLiteral("--%1: '%2' is not a digit string").arg(name, value);
            return false;
        }
        line->insert(QString::fromLatin1(option.key), value);
    }
    if (parser.isSet(QStringLiteral("length-limit"))) {
        bool ok = false;
        const int limit = parser.value(QStringLiteral("length-limit")).toInt(&ok);
        // "-1" and "abc" are rejected; 0 is accepted.
        if (!ok || limit < 0) {
            *error = QStringLiteral("--length-limit: '%1' is not a number of digits")
                         .arg(parser.value(QStringLiteral("length-limit")));
            return false;
        }
        line->insert(QStringLiteral("LocalNumberLengthLimit"), limit);
    }
    for (const FlagOption& option : kFlagOptions) {
        if (parser.isSet(QString::fromLatin1(option.name)))
            line->insert(QString::fromLatin1(option.key), QStringLiteral("YES"));
    }
    return true;
}

} // namespace

// A description "KVTelephonyNumberFormat_Dialable_External" becomes "dialable-external": the
// prefix is dropped, the rest lower-cased and each '_' made '-'.
QString shortNameOfNumberFormat(qint32 format)
{
    QString name = KVTelephonyNumberConverter::descriptionOfNumberFormat(format);
    if (name.startsWith(kDescriptionPrefix))
        name = name.mid(kDescriptionPrefix.size());
    return name.toLower().replace(u'_', u'-');
}

// Checked in order: empty gives nothing; an integer is accepted only when listed in kAllFormats
// and never falls through to name matching; then the aliases "extension" and "detect"; then a
// short name, ignoring case, or an exact full description.
std::optional<qint32> numberFormatForArgument(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 value = wanted.toLongLong(&isNumber);
    if (isNumber)
        return kAllFormats.contains(value) ? std::optional<qint32>(qint32(value)) : std::nullopt;
    if (wanted.compare(QStringLiteral("extension"), Qt::CaseInsensitive) == 0)
        return KVTelephonyNumberFormat_InternalExtension;
    if (wanted.compare(QStringLiteral("detect"), Qt::CaseInsensitive) == 0)
        return KVTelephonyNumberFormat_Unspecified;
    for (qint32 format : kAllFormats) {
        if (wanted.compare(shortNameOfNumberFormat(format), Qt::CaseInsensitive) == 0 ||
            wanted == KVTelephonyNumberConverter::descriptionOfNumberFormat(format))
            return format;
    }
    return std::nullopt;
}

QList<qint32> destinationFormatsForAll()
{
    // The formats printed by --all; 0, 1, 2, 20, 21 and 22 are left out.
    return {10, 11, 12, 13, 14, 15, 30, 31};
}

NumbersParseResult parseNumbersCommandLine(const QStringList& arguments)
{
    NumbersParseResult out;
    QCommandLineParser parser;
    addOptions(parser);
    // Captured before parsing, so the help text is available to the caller even when parsing
    // fails.
    out.helpText = parser.helpText();
    // parse leaves error handling to the caller; nothing is printed here.
    if (!parser.parse(arguments)) {
        out.error = parser.errorText();
        return out;
    }
    // --help is answered before --version and before any option values are checked.
    if (parser.isSet(QStringLiteral("help"))) {
        out.help = true;
        return out;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out.version = true;
        return out;
    }
    NumbersRequest request;
    if (parser.isSet(QStringLiteral("line"))) {
        // readLineFile writes its message straight into out.error.
        const std::optional<QVariantMap> line = readLineFile(parser.value(QStringLiteral("line")), &out.error);
        if (!line)
            return out;
        request.line = *line;
    }
    // Evaluated left to right and stops at the first failure, so out.error holds only the first
    // problem.
    if (!readLineOptions(parser, &request.line, &out.error) ||
        !readFormatOption(parser, "from", &request.from, &out.error) ||
        !readFormatOption(parser, "to", &request.to, &out.error) ||
        !readFormatOption(parser, "expected", &request.expected, &out.error))
        return out;
    const QStringList numbers = parser.positionalArguments();
    // Exactly one number is needed; none and several are separate errors.
    if (numbers.size() != 1) {
        out.error = numbers.isEmpty() ? QStringLiteral("no number given")
                                      : QStringLiteral("one number expected, got %1").arg(numbers.size());
        return out;
    }
    request.number = numbers.first();
    request.detect = parser.isSet(QStringLiteral("detect"));
    request.all = parser.isSet(QStringLiteral("all"));
    request.trace = parser.isSet(QStringLiteral("trace"));
    // This conflict is checked last, after every option value has been accepted.
    if (request.detect && request.all) {
        out.error = QStringLiteral("--detect and --all exclude each other");
        return out;
    }
    // Only a complete request is stored; every earlier return leaves it unset.
    out.request = request;
    return out;
}
