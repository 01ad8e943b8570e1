#include "orvane/DisplayCheck.h"

#include <QList>

#include <unistd.h>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QString text;
};

// Set only while the application object is created (main thread, before
// any other thread exists).
QtMessageHandler g_previousHandler = nullptr;
QList<HeldMessage>* g_heldMessages = nullptr;
QByteArray g_programName;

// Qt reports the missing display with a warning and then a fatal message,
// after which it aborts. The warnings are held back until the outcome is
// known; the fatal message becomes the one line of messageForMissingDisplay.
void holdMessagesWhileCreating(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        g_heldMessages->append({ type, text });
        return;
    }
    const QByteArray line = g_programName + ": " + DisplayCheck::messageForMissingDisplay().toLocal8Bit() + '\n';
    if (::write(STDERR_FILENO, line.constData(), size_t(line.size())) < 0) { }
    ::_exit(1);
}

} // namespace

QString DisplayCheck::messageForMissingDisplay()
{
    const QString x11 = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString which;
    if (!wayland.isEmpty())
        which = QStringLiteral("\"%1\"").arg(wayland);
    if (!x11.isEmpty())
        which += (which.isEmpty() ? QString() : QStringLiteral(" or ")) + QStringLiteral("\"%1\"").arg(x11);
    if (which.isEmpty())
        which = QStringLiteral("(DISPLAY and WAYLAND_DISPLAY are not set)");
    return QStringLiteral("cannot open the display %1; use --headless").arg(which);
}

std::unique_ptr<QApplication> DisplayCheck::createApplication(int& argc, char** argv, const QString& programName)
{
    QList<HeldMessage> held;
    g_heldMessages = &held;
    g_programName = programName.toLocal8Bit();
    g_previousHandler = qInstallMessageHandler(holdMessagesWhileCreating);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    g_heldMessages = nullptr;
    for (const HeldMessage& message : std::as_const(held)) {
        switch (message.type) {
        case QtDebugMsg:
            qDebug("%s", qUtf8Printable(message.text));
            break;
        case QtInfoMsg:
            qInfo("%s", qUtf8Printable(message.text));
            break;
        default:
            qWarning("%s", qUtf8Printable(message.text));
            break;
        }
    }
    return application;
}
