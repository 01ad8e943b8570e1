// orvane: the application. Sets up crash handling and the log, reads the
// command line, and runs the application object with the call handling, the
// caller display and the configured telephone connections; --demo brings its
// own simulated telephone system and contacts, --headless writes what the
// windows would show to standard output.

#include "AppController.h"
#include "CrashHandlers.h"
#include "DemoSession.h"
#include "OrvaneApplication.h"
#include "OrvaneDBusService.h"
#include "OrvaneOptions.h"
#include "QuitSignals.h"

#include <KVTelephony/KVAlertPresenter.h>
#include <KVTelephony/KVRecordingAlertPresenter.h>

#include <KVFoundation/KVLocalization.h>
#include <KVFoundation/KVLog.h>
#include <KVFoundation/KVLogInfo.h>
#include <KVFoundation/UserDefaults.h>

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Delay between the end of a headless demo and the exit, so that the last
// status lines are written.
constexpr int kHeadlessDemoExitDelayMs = 500;

void setUpLogFile()
{
    KVLog::setLogFilePath(KVLog::standardLogFilePath(), true);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.registerDefaults({ { QStringLiteral("TraceCallState"), QStringLiteral("YES") },
        { QStringLiteral("TraceConfiguration"), QStringLiteral("YES") } });
    KVLogInfo::standardStartupLog();

    KVLog::removeOldLogfilesAsConfigured(KVLog::standardLogFolder());
}

// A second start: its links go to the running instance; without links the
// user decides whether a second instance runs. Answers the exit status, or
// -1 to go on.
int handOverToRunningInstance(const OrvaneOptions& options, bool headless)
{
    if (!options.links.isEmpty()) {
        QString error;
        if (OrvaneDBusService::handLinksToRunningInstance(options.links, &error)) {
            KVLog::logFunctionName("main", true, KVLogCondition::always(),
                "handed %@ to the running instance", options.links.join(QStringLiteral(", ")));
            return 0;
        }
        KVLog::logFunctionName(
            "main", true, KVLogCondition::always(), "cannot reach the running instance: %@", error);
        std::fprintf(
            stderr, "orvane: cannot reach the running Orvane: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const QString name = QStringLiteral("Orvane");
    KVAlert alert;
    alert.style = KVAlert::Style::Critical;
    alert.messageText = KVLocalizedFormat("Orvane", "%@ is already running", "%@ is already running", name);
    alert.informativeText = KVLocalizedFormat("Orvane",
        "It is not recommended to run a second instance of %@. Proceed only if you are sure you want to do "
        "that.",
        "It is not recommended to run a second instance of %@. Proceed only if you are sure you want to do "
        "that.",
        name);
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: Quit", "Quit")
                       << KVLocalized("Orvane", "App started twice panel: Proceed", "Proceed");
    KVRecordingAlertPresenter recorder;
    KVAlertPresenter* presenter
        = headless ? static_cast<KVAlertPresenter*>(&recorder) : KVAlertPresenter::shared();
    if (presenter->runModal(alert) == 0)
        return 0;
    KVLog::logFunctionName("main", true, KVLogCondition::always(), "=== running second instance ===");
    return -1;
}

// Fennick must not run at the same time: a critical alert, then the end.
void reportConflictingProduct(bool headless)
{
    const QString name = QStringLiteral("Orvane");
    KVAlert alert;
    alert.style = KVAlert::Style::Critical;
    alert.messageText = KVLocalized("Orvane", "Fennick is running", "Fennick is running");
    alert.informativeText = KVLocalizedFormat("Orvane",
        "%@ cannot run at the same time as Fennick. Please quit Fennick before starting %@",
        "%1$@ cannot run at the same time as Fennick. Please quit Fennick before starting %2$@", name, name);
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: Quit", "Quit");
    KVRecordingAlertPresenter recorder;
    KVAlertPresenter* presenter
        = headless ? static_cast<KVAlertPresenter*>(&recorder) : KVAlertPresenter::shared();
    presenter->runModal(alert);
}

int printAndExit(const QString& text, FILE* stream, int status)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    CrashHandlers::installSignalHandlers();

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

    if (options.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setOrganizationDomain(QStringLiteral("orvane.org"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.orvane.Orvane"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<DemoSession> demo;
    if (options.demo) {
        demo = std::make_unique<DemoSession>(options.scenario, options.headless);
        if (!demo->prepareSettingsDomain())
            return printAndExit(QStringLiteral("%1: %2\n").arg(programName, demo->errorString()), stderr, 1);
    }
    setUpLogFile();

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
            QObject::connect(demo.get(), &DemoSession::simulatorFinished, &application,
                [] { QTimer::singleShot(kHeadlessDemoExitDelayMs, qApp, &QCoreApplication::quit); });
        }
    }

    QuitSignals::install();
    OrvaneApplication orvane(settings);
    OrvaneDBusService::Handlers handlers;
    handlers.openURL = [&orvane](const QString& url) { orvane.handleLink(url); };
    handlers.makeCall = [&orvane](const QString& number) { return orvane.makeCall(number); };
    handlers.hangUp = [&orvane] { return orvane.hangUp(); };
    handlers.lastCallersNumber = [&orvane] { return orvane.appController()->lastCallersNumber(); };
    OrvaneDBusService service(handlers);
    bool noBus = false;
    if (!service.registerService(&noBus) && !noBus) {
        const int status = handOverToRunningInstance(options, options.headless);
        if (status >= 0)
            return status;
    }
    if (OrvaneDBusService::conflictingProductIsRunning()) {
        reportConflictingProduct(options.headless);
        return 0;
    }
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
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &orvane,
        [&orvane] { orvane.applicationWillTerminate(); });
    const int status = application.exec();
    demo.reset();
    return status;
}
