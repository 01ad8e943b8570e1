// Conversions per second of the number converter, next to Google's
// libphonenumber doing a comparable job (Parse + Format(E164) +
// Format(NATIONAL)) on the same inputs, and next to a bare digit extraction
// (the floor: no conversion can be cheaper than reading the digits once).
//
//   build/<dir>/bench/number_conversion --benchmark_counters_tabular=true
//
// Two input sets:
//  - Table: every input of the German and North-American reference tables,
//    converted to every destination format (the converter's own work);
//  - Corpus: 10,000 numbers in mixed notations from gen_numbers.py, each
//    detected (ambiguous ones taken as phone-book numbers, as contact numbers
//    are) and converted to international and phone-book form (the job
//    libphonenumber's Parse + two Formats does).
// Figures to read: ns_per_number of Orvane against the peer (target: the
// peer at least 30 times slower) and against DigitExtraction (target: at
// most 20 times the floor). Trace keys are off (a private, empty defaults file).

#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "support/NumberConversionTable.h"

#include <benchmark/benchmark.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

struct Input
{
    QString number;
    std::string utf8;
    qint32 source;        // table inputs: their source format; corpus: 0 (detect)
    bool german;          // which line (and peer region) it belongs to
    std::string e164;     // corpus only: the expected international form
};

const QVariantMap& lineFor(bool german)
{
    static const QVariantMap de = NumberConversionTable::germanLine();
    static const QVariantMap na = NumberConversionTable::northAmericanLine();
    return german ? de : na;
}

// Every input of the reference tables the converter's tests check.
std::vector<Input> tableInputs()
{
    std::vector<Input> inputs;
    const auto add = [&inputs](const QList<NumberConversionTable::Row>& rows, bool german) {
        for (const NumberConversionTable::Row& row : rows)
            inputs.push_back({QString::fromLatin1(row.input), row.input, row.source, german, {}});
    };
    add(NumberConversionTable::germanRows(), true);
    add(NumberConversionTable::northAmericanRows(), false);
    return inputs;
}

std::vector<Input> corpusInputs()
{
    static std::vector<Input> corpus = [] {
        std::vector<Input> inputs;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("numbers.tsv"));
        const int status = QProcess::execute(
            QStringLiteral("python3"),
            {BenchSupport::dataFolder() + QStringLiteral("/gen_numbers.py"), QStringLiteral("--count"),
             QStringLiteral("10000"), QStringLiteral("--seed"), QStringLiteral("20240501"), QStringLiteral("-o"), path});
        QFile file(path);
        if (status != 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "number_conversion: could not generate the corpus with gen_numbers.py\n");
            return inputs;
        }
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
            if (fields.size() != 3)
                continue;
            const QString number = QString::fromUtf8(fields[1]);
            inputs.push_back({number, fields[1].toStdString(), 0, fields[0] == "DE", fields[2].toStdString()});
        }
        return inputs;
    }();
    return corpus;
}

// The floor: the digits of the text, nothing else.
QString digitsOf(const QString& text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

void BM_Orvane_Table(benchmark::State& state)
{
    const std::vector<Input> inputs = tableInputs();
    qint64 conversions = 0;
    for (auto _ : state) {
        for (const Input& input : inputs) {
            const QVariantMap& line = lineFor(input.german);
            for (qint32 to : NumberConversionTable::kDestinations) {
                benchmark::DoNotOptimize(
                    KVTelephonyNumberConverter::numberByConvertingFromTo(input.number, input.source, to, &line));
                ++conversions;
            }
        }
    }
    state.SetItemsProcessed(conversions);
    state.counters["ns_per_number"] = benchmark::Counter(double(conversions) * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Peer_Table(benchmark::State& state)
{
    const std::vector<Input> inputs = tableInputs();
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    qint64 numbers = 0;
    for (auto _ : state) {
        for (const Input& input : inputs) {
            PhoneNumber number;
            std::string e164;
            std::string national;
            util.Parse(input.utf8, input.german ? "DE" : "US", &number);
            util.Format(number, PhoneNumberUtil::E164, &e164);
            util.Format(number, PhoneNumberUtil::NATIONAL, &national);
            benchmark::DoNotOptimize(e164);
            benchmark::DoNotOptimize(national);
            ++numbers;
        }
    }
    state.SetItemsProcessed(numbers);
    state.counters["ns_per_number"] =
        benchmark::Counter(double(numbers) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DigitExtraction_Table(benchmark::State& state)
{
    const std::vector<Input> inputs = tableInputs();
    qint64 numbers = 0;
    for (auto _ : state) {
        for (const Input& input : inputs) {
            benchmark::DoNotOptimize(digitsOf(input.number));
            ++numbers;
        }
    }
    state.SetItemsProcessed(numbers);
    state.counters["ns_per_number"] =
        benchmark::Counter(double(numbers) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Orvane_Corpus(benchmark::State& state)
{
    const std::vector<Input>& inputs = corpusInputs();
    qint64 numbers = 0;
    qint64 agreeing = 0;
    bool firstPass = true;
    for (auto _ : state) {
        for (const Input& input : inputs) {
            const QVariantMap& line = lineFor(input.german);
            const QString international = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(
                input.number, KVTelephonyNumberFormat_International, &line, KVTelephonyNumberFormat_PhoneBook);
            const QString phoneBook = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(
                input.number, KVTelephonyNumberFormat_PhoneBook, &line, KVTelephonyNumberFormat_PhoneBook);
            benchmark::DoNotOptimize(phoneBook);
            if (firstPass && international.toStdString() == input.e164)
                ++agreeing;
            ++numbers;
        }
        firstPass = false;
    }
    state.SetItemsProcessed(numbers);
    state.counters["ns_per_number"] =
        benchmark::Counter(double(numbers) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["e164_agreement"] = inputs.empty() ? 0.0 : double(agreeing) / double(inputs.size());
}

void BM_Peer_Corpus(benchmark::State& state)
{
    const std::vector<Input>& inputs = corpusInputs();
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    qint64 numbers = 0;
    for (auto _ : state) {
        for (const Input& input : inputs) {
            PhoneNumber number;
            std::string e164;
            std::string national;
            util.Parse(input.utf8, input.german ? "DE" : "US", &number);
            util.Format(number, PhoneNumberUtil::E164, &e164);
            util.Format(number, PhoneNumberUtil::NATIONAL, &national);
            benchmark::DoNotOptimize(national);
            ++numbers;
        }
    }
    state.SetItemsProcessed(numbers);
    state.counters["ns_per_number"] =
        benchmark::Counter(double(numbers) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DigitExtraction_Corpus(benchmark::State& state)
{
    const std::vector<Input>& inputs = corpusInputs();
    qint64 numbers = 0;
    for (auto _ : state) {
        for (const Input& input : inputs) {
            benchmark::DoNotOptimize(digitsOf(input.number));
            ++numbers;
        }
    }
    state.SetItemsProcessed(numbers);
    state.counters["ns_per_number"] =
        benchmark::Counter(double(numbers) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Orvane_Table);
BENCHMARK(BM_Peer_Table);
BENCHMARK(BM_DigitExtraction_Table);
BENCHMARK(BM_Orvane_Corpus);
BENCHMARK(BM_Peer_Corpus);
BENCHMARK(BM_DigitExtraction_Corpus);

} // namespace

int main(int argc, char** argv)
{
    // Trace keys off whatever the user's own settings say.
    QTemporaryDir home;
    qputenv("ORVANE_DEFAULTS_FILE", home.filePath(QStringLiteral("defaults.plist")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    KVLog::initializeTraceDefaultsDict();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
