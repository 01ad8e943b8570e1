// orvane-numbers: shows what Orvane does with a telephone number on a line.
//   orvane-numbers --line line.plist --to dialable 0301234567
//   orvane-numbers --country 49 --area 30 --detect 030123456
// Exit status: 0 done, 1 the number converts to nothing (reason on standard
// error), 2 bad arguments (usage on standard error).
#include "orvane-numbers/NumbersCommandLine.h"

#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int run(const NumbersRequest& request)
{
    const QVariantMap& line = request.line;
    using C = KVTelephonyNumberConverter;
    const KVTelephonyNumberFormat expected = C::numberFormatForIntegerValue(request.expected);
    const qint32 from = request.from != 0
                            ? request.from
                            : C::probableNumberFormatOfForConnectionDescription(request.number, &line, expected);
    if (request.detect) {
        print(stdout, C::descriptionOfNumberFormat(from));
        return 0;
    }
    const QList<qint32> destinations = request.all ? destinationFormatsForAll() : QList<qint32>{request.to};
    QString reason;
    bool anyResult = false;
    for (qint32 to : destinations) {
        QString why;
        const QString result = C::numberByConvertingFromTo(request.number, from, to, &line, &why);
        anyResult = anyResult || !result.isEmpty();
        if (reason.isEmpty())
            reason = why;
        if (request.all)
            print(stdout, QStringLiteral("%1 %2").arg(shortNameOfNumberFormat(to), -24).arg(result));
        else if (!result.isEmpty())
            print(stdout, result);
    }
    if (anyResult)
        return 0;
    print(stderr, QStringLiteral("orvane-numbers: %1 gives no number: %2")
                      .arg(request.number, reason.isEmpty() ? QStringLiteral("no result") : reason));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-numbers"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    const NumbersParseResult parsed = parseNumbersCommandLine(QCoreApplication::arguments());
    if (parsed.help) {
        print(stdout, parsed.helpText.trimmed());
        return 0;
    }
    if (parsed.version) {
        print(stdout, QStringLiteral("orvane-numbers %1").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parsed.request) {
        print(stderr, QStringLiteral("orvane-numbers: %1").arg(parsed.error));
        print(stderr, parsed.helpText.trimmed());
        return 2;
    }

    // The same built-in limit the application registers, so that a line
    // without its own limit converts as it does in Orvane.
    UserDefaults& defaults = UserDefaults::standard();
    defaults.registerDefaults({{QStringLiteral("LocalNumberLengthLimit"), 5}});
    if (parsed.request->trace)
        defaults.setArgumentDomain({{QStringLiteral("TraceNumberConversion"), 10}});
    KVLog::initializeTraceDefaultsDict();
    return run(*parsed.request);
}
