/*
 * Runs the orvane-defaults commands against a UserDefaults store, printing results to one stream
 * and messages to the other, and returns an exit code from ExitCode. run takes the command word,
 * moves a "--force" that comes right after it into m_force, and hands the rest to read, write,
 * remove or list. read, remove and list synchronise the store before looking at its persistent
 * domain. write and remove ask mayReplaceSettingsFile before changing anything, and saved turns a
 * failed save into a printed reason and Failure. The one known domain name may come before the key
 * and is dropped.
 */
#include "orvane-defaults/DefaultsCommand.h"

#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <algorithm>

namespace {

// The only domain this tool accepts or prints; "domains" shows it, and takeDomain and write
// compare a leading operand against it.
const QString kDomain = QString::fromLatin1(UserDefaults::kApplicationIdentifier);

// The text a value is shown as: texts unchanged, booleans 1/0, numbers in
// decimal, arrays and dictionaries in the condensed form.
QString shown(const QVariant& value)
{
    // Texts are returned as they are; every other type goes through KV::describe.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return KV::describe(value);
}

std::optional<bool> parseBool(const QString& text)
{
    // Case-insensitive, so "YES", "True" and "1" all give true; any other word, such as "y" or
    // "2", gives nullopt, which write reports as a usage error.
    const QString t = text.toLower();
    if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

DefaultsCommand::DefaultsCommand(UserDefaults& defaults, QTextStream& out, QTextStream& err)
    : m_defaults(defaults), m_out(out), m_err(err)
{ }

QString DefaultsCommand::usage()
{
    return QStringLiteral("Usage: orvane-defaults COMMAND [org.orvane.Orvane] ARGUMENTS\n"
                          "Reads and writes the user defaults of Orvane (%1).\n"
                          "\n"
                          "Commands:\n"
                          "  read                     show every setting of the user's domain\n"
                          "  read KEY                 show one setting (booleans show as 1 or 0)\n"
                          "  write KEY VALUE          store VALUE as a text\n"
                          "  write KEY -string TEXT   store a text\n"
                          "  write KEY -bool B        store a boolean (YES, NO, true, false, 1, 0)\n"
                          "  write KEY -int N         store an integer\n"
                          "  write KEY -float F       store a floating-point number\n"
                          "  write KEY -array V...    store an array of texts\n"
                          "  delete KEY               remove a setting (also: remove)\n"
                          "  delete                   remove every setting of the user's domain\n"
                          "  domains                  show the settings domain\n"
                          "  list                     show every setting, one per line\n"
                          "  -h, --help               show this help\n"
                          "\n"
                          "  write --force ..., delete --force ...\n"
                          "                           also when the settings file cannot be read (it is\n"
                          "                           kept as FILE.broken; without --force nothing is written)\n"
                          "\n"
                          "The domain org.orvane.Orvane may be given before the key, as in\n"
                          "  orvane-defaults write org.orvane.Orvane TraceLDAP NO\n"
                          "A running Orvane sees a change when it next synchronises its settings.\n"
                          "Exit status: 0 done, 1 failure (a missing key, an unreadable settings file, settings\n"
                          "that cannot be saved; the reason is printed), 2 wrong usage.\n")
        .arg(UserDefaults::standardDomainFilePath());
}

int DefaultsCommand::run(const QStringList& arguments)
{
    // With no command at all the exit code is 2 (UsageError), not 1.
    if (arguments.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = arguments.first();
    QStringList operands = arguments.mid(1);
    // Only right after the command, so that a value "--force" stays a value.
    m_force = !operands.isEmpty() && operands.first() == QLatin1String("--force");
    if (m_force)
        operands.removeFirst();
    // Help is accepted as "-h", "--help" or a bare "help" command and goes to standard output with
    // exit code 0.
    if (command == QLatin1String("-h") || command == QLatin1String("--help")
        || command == QLatin1String("help")) {
        m_out << usage();
        return Success;
    }
    if (command == QLatin1String("read"))
        return read(operands);
    if (command == QLatin1String("write"))
        return write(operands);
    if (command == QLatin1String("delete") || command == QLatin1String("remove"))
        return remove(operands);
    if (command == QLatin1String("domains")) {
        m_out << kDomain << '\n';
        return Success;
    }
    if (command == QLatin1String("list"))
        return list();
    // An unknown command word also ends as a usage error.
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

// operandsWithoutDomain is the most operands the command takes when no domain is given. With a
// limit of 1, ["Other", "Key"] makes "Other" an unknown domain and returns false, while ["Key"] is
// left alone and returns true. Operands left after the domain is dropped are not counted, so
// ["org.orvane.Orvane", "a", "b"] passes.
bool DefaultsCommand::takeDomain(QStringList& operands, qsizetype operandsWithoutDomain)
{
    if (!operands.isEmpty() && operands.first() == kDomain) {
        operands.removeFirst();
        return true;
    }
    if (operands.size() > operandsWithoutDomain) {
        m_err << "orvane-defaults: Domain " << operands.first() << " does not exist (only " << kDomain
              << " is known)\n";
        return false;
    }
    return true;
}

int DefaultsCommand::read(const QStringList& arguments)
{
    QStringList operands = arguments;
    if (!takeDomain(operands, 1))
        return Failure;
    // The store is synchronised before the domain is read, in both the whole-domain and single-key
    // cases.
    m_defaults.synchronize();
    // Without a key the whole persistent domain is printed as a brace block, one indented "key =
    // value;" per line; an empty domain prints only the two braces.
    if (operands.isEmpty()) {
        m_out << "{\n";
        const QVariantMap domain = m_defaults.persistentDomain();
        for (auto it = domain.constBegin(); it != domain.constEnd(); ++it)
            m_out << "    " << it.key() << " = " << shown(it.value()) << ";\n";
        m_out << "}\n";
        return Success;
    }
    const QString key = operands.first();
    // A key that is absent yields an invalid QVariant, which is reported as a missing
    // domain/default pair with Failure.
    const QVariant value = m_defaults.persistentDomain().value(key);
    if (!value.isValid()) {
        m_err << "orvane-defaults: The domain/default pair of (" << kDomain << ", " << key
              << ") does not exist\n";
        return Failure;
    }
    m_out << shown(value) << '\n';
    return Success;
}

// A settings file that cannot be read holds the user's settings all the
// same; writing would replace it by a file with a single setting.
bool DefaultsCommand::mayReplaceSettingsFile()
{
    // Goes ahead when the file was read without trouble or --force was given; otherwise it prints
    // the reason and the path the old file would be kept under, and the caller stops before
    // saving.
    if (!m_defaults.domainFileWasBroken() || m_force)
        return true;
    m_err << "orvane-defaults: the settings file " << m_defaults.domainFilePath()
          << " cannot be read (" << m_defaults.brokenDomainFileReason() << ").\n"
          << "Mend it, or run the command again with --force to start a new file (the old one is kept as "
          << UserDefaults::brokenFilePathFor(m_defaults.domainFilePath()) << ").\n";
    return false;
}

bool DefaultsCommand::saved(bool ok)
{
    // Returns ok unchanged, so callers can write saved(...) ? Success : Failure; only a false
    // result adds lastSaveError to the error stream.
    if (!ok)
        m_err << "orvane-defaults: the settings were not saved: " << m_defaults.lastSaveError()
              << "\nThe settings file was left as it was.\n";
    return ok;
}

int DefaultsCommand::write(const QStringList& arguments)
{
    QStringList operands = arguments;
    // write does not use takeDomain: a leading known domain is dropped, but any other first word
    // is taken as the key.
    if (!operands.isEmpty() && operands.first() == kDomain)
        operands.removeFirst();
    if (operands.size() < 2)
        return usageError(QStringLiteral("write needs a key and a value"));
    const QString key = operands[0];
    const QString type = operands[1];
    QVariant value;
    // The second operand counts as a type flag only when it is "-" followed by a letter. So "write
    // K -5" stores the text "-5", and a lone "-" is a text too.
    const bool typed = type.startsWith(u'-') && type.size() > 1 && type[1].isLetter();
    if (!typed) {
        // An untyped write takes exactly key and value; more operands mean the user forgot -array.
        if (operands.size() != 2)
            return usageError(QStringLiteral("write takes one value; use -array for several"));
        value = type;
    } else if (type == QLatin1String("-array")) {
        // -array takes every operand after the flag, none included, so "write K -array" stores an
        // empty array; the text list is converted to a variant list.
        value = QVariant(operands.mid(2));
        value.convert(QMetaType(QMetaType::QVariantList));
    } else {
        // Checked before the flag is recognised, so "write K -date" with no value reports "-date
        // takes exactly one value" rather than an unknown type.
        if (operands.size() != 3)
            return usageError(QStringLiteral("%1 takes exactly one value").arg(type));
        const QString text = operands[2];
        bool ok = true;
        if (type == QLatin1String("-string")) {
            value = text;
        } else if (type == QLatin1String("-bool") || type == QLatin1String("-boolean")) {
            const std::optional<bool> b = parseBool(text);
            ok = b.has_value();
            // The false in value_or is never saved: ok is false then, and the usage error below
            // returns first.
            value = b.value_or(false);
        } else if (type == QLatin1String("-int") || type == QLatin1String("-integer")) {
            // Trimmed so that " 42 " parses; text such as "4.2" sets ok to false.
            value = text.trimmed().toLongLong(&ok);
        } else if (type == QLatin1String("-float")) {
            value = text.trimmed().toDouble(&ok);
        } else {
            return usageError(QStringLiteral("unknown value type %1").arg(type));
        }
        if (!ok)
            return usageError(QStringLiteral("\"%1\" is not a valid value for %2").arg(text, type));
    }
    // Asked only after the value has parsed, so a usage error is reported even when the settings
    // file is broken.
    if (!mayReplaceSettingsFile())
        return Failure;
    return saved(m_defaults.setObject(value, key)) ? Success : Failure;
}

int DefaultsCommand::remove(const QStringList& arguments)
{
    QStringList operands = arguments;
    if (!takeDomain(operands, 1))
        return Failure;
    // Synchronises, then checks for a broken file before either clearing the domain or removing
    // one key.
    m_defaults.synchronize();
    if (!mayReplaceSettingsFile())
        return Failure;
    if (operands.isEmpty())
        return saved(m_defaults.setPersistentDomain({})) ? Success : Failure;
    const QString key = operands.first();
    // A missing key is reported as in read, and nothing is saved.
    if (!m_defaults.persistentDomain().contains(key)) {
        m_err << "orvane-defaults: The domain/default pair of (" << kDomain << ", " << key
              << ") does not exist\n";
        return Failure;
    }
    return saved(m_defaults.removeObjectForKey(key)) ? Success : Failure;
}

int DefaultsCommand::list()
{
    // Like read without a key, but with no braces and no semicolons; run passes no operands, so
    // extra words after "list" are ignored.
    m_defaults.synchronize();
    const QVariantMap domain = m_defaults.persistentDomain();
    for (auto it = domain.constBegin(); it != domain.constEnd(); ++it)
        m_out << it.key() << " = " << shown(it.value()) << '\n';
    return Success;
}

int DefaultsCommand::usageError(const QString& message)
{
    // Every usage error points to --help and exits with 2.
    m_err << "orvane-defaults: " << message << "\nTry 'orvane-defaults --help' for more information.\n";
    return UsageError;
}
