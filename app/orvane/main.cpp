// orvane: the application. A start that finds Orvane running hands its links
// to it or brings it forward and ends, before it needs a display, a log file
// or the settings. Otherwise it sets up crash handling and the log, and runs
// the application object with the call handling, the caller display and the
// configured telephone connections; --demo brings its own simulated telephone
// system and contacts, --headless writes what the windows would show to
// standard output.

#include "controller/AppController.h"
#include "orvane/CrashHandlers.h"
#include "orvane/DemoSession.h"
#include "diagnostics/DiagnosticsBundle.h"
#include "orvane/DisplayCheck.h"
#include "diagnostics/KVAssertionHandler.h"
#include "orvane/OrvaneApplication.h"
#include "orvane/OrvaneDBusService.h"
#include "orvane/OrvaneOptions.h"
#include "orvane/OrvaneServices.h"
#include "orvane/QuitSignals.h"
#include "orvane/RunningInstance.h"
#include "orvane/WidgetAlertPresenter.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogInfo.h"
#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Delay between the end of a headless demo and the exit, so that the last
// status lines are written.
constexpr int kHeadlessDemoExitDelayMs = 500;

const QString kApplicationName = QStringLiteral("Orvane");

void setUpLogFile(UserDefaults& defaults)
{
    KVLog::setLogFilePath(KVLog::standardLogFilePath(), true);
    defaults.registerDefaults({ { QStringLiteral("TraceCallState"), QStringLiteral("YES") },
        { QStringLiteral("TraceConfiguration"), QStringLiteral("YES") } });
    KVLogInfo::standardStartupLog();

    KVLog::removeOldLogfiles(KVLog::standardLogFolder(), defaults.logFileLimits());
}

// The alerts of a start that ends before the application object exists:
// message boxes, or log lines without a display (the default button answers).
KVAlertPresenter& startAlerts(bool headless)
{
    static WidgetAlertPresenter widgets;
    static KVRecordingAlertPresenter recorder;
    return headless ? static_cast<KVAlertPresenter&>(recorder) : widgets;
}

int printAndExit(const QString& text, FILE* stream, int status)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return status;
}

// When Orvane already runs in this session: its links go to it, a plain
// launch brings it forward (as launching a running application does on the
// desktop), and a headless start is refused. Answers the exit status, or
// nothing when no Orvane runs and this start goes on.
std::optional<int> handOverToRunningInstance(const OrvaneOptions& options, const QString& programName)
{
    RunningInstance running;
    const QString name = QString::fromLatin1(OrvaneDBusService::kServiceName);
    if (!running.nameHasOwner(name))
        return std::nullopt;
    QString error;
    if (!options.links.isEmpty()) {
        for (const QString& link : options.links) {
            if (!running.call("OpenURL", { link }, &error))
                return printAndExit(
                    QStringLiteral("%1: cannot hand %2 to the running Orvane: %3\n").arg(programName, link, error),
                    stderr, 1);
        }
        return 0;
    }
    if (options.headless) {
        const std::optional<quint32> pid = running.ownerProcessID(name);
        return printAndExit(QStringLiteral("%1: Orvane is already running%2; use --new-instance to start a "
                                           "second one\n")
                                .arg(programName, pid ? QStringLiteral(" (process %1)").arg(*pid) : QString()),
            stderr, 1);
    }
    if (!running.call("Activate", {}, &error))
        return printAndExit(
            QStringLiteral("%1: cannot reach the running Orvane: %2\n").arg(programName, error), stderr, 1);
    return 0;
}

// A start asked for explicitly (--new-instance) while Orvane runs: with a
// display the user decides; without one the option is the answer. Answers
// the exit status, or -1 to go on.
int askToRunSecondInstance(bool headless)
{
    if (!headless) {
        KVAlert alert;
        alert.style = KVAlert::Style::Critical;
        alert.messageText
            = KVLocalizedFormat("Orvane", "%@ is already running", "%@ is already running", kApplicationName);
        alert.informativeText = KVLocalizedFormat("Orvane",
            "It is not recommended to run a second instance of %@. Proceed only if you are sure you want to do "
            "that.",
            "It is not recommended to run a second instance of %@. Proceed only if you are sure you want to do "
            "that.",
            kApplicationName);
        alert.buttonTitles << KVLocalized("Orvane", "Panel button: Quit", "Quit")
                           << KVLocalized("Orvane", "App started twice panel: Proceed", "Proceed");
        if (startAlerts(headless).runModal(alert) == 0)
            return 0;
    }
    KVLog::logFunctionName("main", true, KVLogCondition::always(), "=== running second instance ===");
    return -1;
}

// Fennick must not run at the same time: a critical alert (a log line
// without a display) and the reason on standard error.
int reportConflictingProduct(bool headless, const QString& programName)
{
    KVAlert alert;
    alert.style = KVAlert::Style::Critical;
    alert.messageText = KVLocalized("Orvane", "Fennick is running", "Fennick is running");
    alert.informativeText = KVLocalizedFormat("Orvane",
        "%@ cannot run at the same time as Fennick. Please quit Fennick before starting %@",
        "%1$@ cannot run at the same time as Fennick. Please quit Fennick before starting %2$@",
        kApplicationName, kApplicationName);
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: Quit", "Quit");
    startAlerts(headless).runModal(alert);
    // Said on the terminal as well, not only in the log.
    KVLog::clearLogFilePath();
    return printAndExit(QStringLiteral("%1: %2\n").arg(programName, alert.informativeText), stderr, 1);
}

// --diagnostics FILE: the support archive of this user's Orvane (its log
// files, whichever process writes them), without starting Orvane.
int writeDiagnostics(const QString& path, const QString& programName)
{
    QString error;
    if (!DiagnosticsBundle(DiagnosticsBundle::sourcesOfThisProgram()).writeTo(path, &error))
        return printAndExit(QStringLiteral("%1: cannot write %2: %3\n").arg(programName, path, error), stderr, 1);
    return printAndExit(QStringLiteral("%1: diagnostics written to %2 (passwords left out; nothing was sent)\n")
                            .arg(programName, path),
        stdout, 0);
}

} // namespace

int main(int argc, char* argv[])
{
    CrashHandlers::installSignalHandlers();
    // Failed assertions are reported, never fatal: on the main thread with an
    // alert when "ShowAssertionDialog" is on, elsewhere as a log line.
    static KVAssertionHandler assertionHandler;
    assertionHandler.install();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString programName = QFileInfo(arguments.value(0, QStringLiteral("orvane"))).fileName();
    const OrvaneOptions options = OrvaneOptions::parse(arguments);
    if (!options.error.isEmpty())
        return printAndExit(
            QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(programName, options.error), stderr, 2);
    if (options.help)
        return printAndExit(OrvaneOptions::helpText(programName), stdout, 0);
    if (options.version)
        return printAndExit(QStringLiteral("orvane %1\n").arg(QStringLiteral(ORVANE_VERSION)), stdout, 0);
    if (!options.diagnosticsFile.isEmpty())
        return writeDiagnostics(options.diagnosticsFile, programName);
    // A demo has settings of its own and runs beside an Orvane that runs.
    if (!options.newInstance && !options.demo) {
        if (const std::optional<int> status = handOverToRunningInstance(options, programName))
            return *status;
    }

    if (options.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setApplicationDisplayName(kApplicationName);
    QApplication::setOrganizationDomain(QStringLiteral("orvane.org"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.orvane.Orvane"));
    const std::unique_ptr<QApplication> application = DisplayCheck::createApplication(argc, argv, programName);
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<DemoSession> demo;
    if (options.demo) {
        demo = std::make_unique<DemoSession>(options.scenario, options.headless);
        if (!demo->prepareSettingsDomain())
            return printAndExit(QStringLiteral("%1: %2\n").arg(programName, demo->errorString()), stderr, 1);
    }
    // The composition root: the main-thread hand-off and the settings now,
    // the application's services once this start goes on (OrvaneApplication).
    OrvaneServices services;
    setUpLogFile(services.settings());

    // Owned here before the application comes up, so that a start that loses
    // the name to another one still hands over instead of running twice.
    OrvaneDBusService service;
    bool noBus = false;
    if (!service.registerService(&noBus) && !noBus) {
        if (demo) {
            KVLog::logFunctionName("main", true, KVLogCondition::always(),
                "demo: Orvane already runs; its links and commands stay with it");
        } else if (!options.newInstance) {
            // Started at the same moment as the running one: hand over after
            // all, with the messages on the terminal.
            const QString logFile = KVLog::optionalLogFilePath();
            KVLog::clearLogFilePath();
            if (const std::optional<int> status = handOverToRunningInstance(options, programName))
                return *status;
            KVLog::setOptionalLogFilePath(logFile);
        } else {
            if (const int status = askToRunSecondInstance(options.headless); status >= 0)
                return status;
        }
    }
    if (OrvaneDBusService::conflictingProductIsRunning())
        return reportConflictingProduct(options.headless, programName);

    OrvaneApplication::Settings settings;
    settings.headless = options.headless;
    if (demo) {
        demo->writeDemoSettings();
        if (!demo->startSimulator()) {
            KVLog::logFunctionName("main", true, KVLogCondition::always(), "demo: %@", demo->errorString());
            return printAndExit(QStringLiteral("%1: %2\n").arg(programName, demo->errorString()), stdout, 1);
        }
        settings.useStoredConnections = false;
        settings.connectionDescriptions = { demo->connectionDescription() };
        if (options.headless) {
            QObject::connect(demo.get(), &DemoSession::simulatorFinished, application.get(),
                [] { QTimer::singleShot(kHeadlessDemoExitDelayMs, qApp, &QCoreApplication::quit); });
        }
    }

    QuitSignals::install();
    OrvaneApplication orvane(services, settings);
    OrvaneDBusService::Handlers handlers;
    handlers.openURL = [&orvane](const QString& url) { orvane.handleLink(url); };
    handlers.makeCall = [&orvane](const QString& number, std::function<void(bool)> done) {
        orvane.makeCall(number, std::move(done));
    };
    handlers.hangUp = [&orvane] { return orvane.hangUp(); };
    handlers.lastCallersNumber = [&orvane] { return orvane.appController()->lastCallersNumber(); };
    handlers.activate = [&orvane] { orvane.activate(); };
    service.setHandlers(handlers);
    for (const QString& link : options.links)
        orvane.handleLink(link);
    if (demo && !options.headless)
        std::printf("Orvane demo: a simulated telephone system rings your extension 201 every few seconds;\n"
                    "the caller-ID window shows who calls. Press Ctrl+C to stop.\n");
    std::fflush(stdout);
    QTimer::singleShot(0, &orvane, [&orvane] {
        orvane.applicationDidFinishLaunching();
        QTimer::singleShot(0, [] { CrashHandlers::installUncaughtExceptionHandler(); });
    });
    QObject::connect(application.get(), &QCoreApplication::aboutToQuit, &orvane,
        [&orvane] { orvane.applicationWillTerminate(); });
    const int status = QApplication::exec();
    demo.reset();
    KVLog::flushRepeatedLines();
    return status;
}
