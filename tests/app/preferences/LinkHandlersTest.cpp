// The applications for telephone links through the desktop's own registry
// (GIO over desktop entries and mimeapps.list in the test's XDG folders):
// a scheme only Orvane handles is not offered and Orvane becomes its
// default, a scheme with two applications is offered with the default
// selected and a choice changes it, and "DebugURISchemeHandlers" 7 hides
// every choice.

#include "preferences/CallHandlingPane.h"
#include "preferences/LinkHandlerChoice.h"
#include "preferences/UriSchemeHandlerRegistry.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kOrvane = QStringLiteral("org.orvane.Orvane.desktop");
const QString kSoftphone = QStringLiteral("org.example.Softphone.desktop");

// Writes a minimal desktop entry listing the given MIME types; an ASSERT failure here returns only
// from this helper.
void writeEntry(const QString& folder, const QString& id, const QString& name, const QString& mimeTypes)
{
    QDir().mkpath(folder);
    QFile file(folder + u'/' + id);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true %u\nMimeType=%2\n")
                   .arg(name, mimeTypes)
                   .toUtf8());
}

// The system's folders are replaced before GIO reads them for the first time.
class LinkHandlers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_system = new QTemporaryDir;
        qputenv("XDG_DATA_DIRS", s_system->path().toLocal8Bit());
        const QString apps = s_system->filePath(QStringLiteral("applications"));
        // The application handles four schemes and Softphone only tel and callto, so call and
        // orvane each have exactly one handler.
        writeEntry(apps, kOrvane, QStringLiteral("Orvane"),
            QStringLiteral("x-scheme-handler/tel;x-scheme-handler/callto;x-scheme-handler/call;x-scheme-handler/orvane;"));
        writeEntry(apps, kSoftphone, QStringLiteral("Softphone"),
            QStringLiteral("x-scheme-handler/tel;x-scheme-handler/callto;"));
        // What the system's package manager does after installing an application.
        ASSERT_EQ(QProcess::execute(QStringLiteral("update-desktop-database"), { apps }), 0);
        QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
        // Relies on XDG_CONFIG_HOME already being set; this user list makes Softphone the default
        // for tel and callto.
        QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\nx-scheme-handler/tel=org.example.Softphone.desktop;\n"
                   "x-scheme-handler/callto=org.example.Softphone.desktop;\n");
    }
    static void TearDownTestSuite() { delete s_system; }

    static QTemporaryDir* s_system;
    QTemporaryDir m_folder;
    // Each test gets its own defaults file inside its own temporary folder.
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    GioUriSchemeHandlerRegistry m_registry;
    LinkHandlerChoice m_choice { &m_registry, kOrvane, QStringLiteral("Orvane") };
};

QTemporaryDir* LinkHandlers::s_system = nullptr;

} // namespace

TEST_F(LinkHandlers, offersOnlySchemesWithAChoiceAndMakesOrvaneTheDefaultOfTheOthers)
{
    CallHandlingPane pane(CallHandlingPane::Parts { &m_defaults, &m_choice, QStringLiteral("Orvane"), QString(), {} });
    // Loading the pane is what sets the application as the default of the schemes it alone
    // handles.
    pane.load();

    EXPECT_TRUE(pane.handlerPopup(QStringLiteral("call"))->parentWidget()->isHidden()) << "one handler: no choice";
    EXPECT_EQ(m_registry.defaultHandlerForScheme(QStringLiteral("call")), kOrvane);
    EXPECT_EQ(m_registry.defaultHandlerForScheme(QStringLiteral("orvane")), kOrvane);

    QComboBox* tel = pane.handlerPopup(QStringLiteral("tel"));
    EXPECT_FALSE(tel->parentWidget()->isHidden());
    EXPECT_EQ(tel->count(), 2);
    // The existing user default for tel is kept and shown selected.
    EXPECT_EQ(tel->currentText(), QStringLiteral("Softphone")) << "the user's default is kept";
    EXPECT_EQ(pane.linkDescription()->text(),
        QStringLiteral("Orvane supports dialing URI types call:, callto:, tel:, orvane:"));

    tel->setCurrentIndex(tel->findText(QStringLiteral("Orvane")));
    // setCurrentIndex does not emit activated, so it is emitted by hand as a user's choice would;
    // only tel changes, callto stays with Softphone.
    Q_EMIT tel->activated(tel->currentIndex());
    EXPECT_EQ(m_registry.defaultHandlerForScheme(QStringLiteral("tel")), kOrvane);
    EXPECT_EQ(m_registry.defaultHandlerForScheme(QStringLiteral("callto")), kSoftphone);
}

TEST_F(LinkHandlers, debugSettingSevenHidesEveryChoice)
{
    // Must be set before the pane is built and loaded.
    m_defaults.setInteger(7, QStringLiteral("DebugURISchemeHandlers"));
    CallHandlingPane pane(CallHandlingPane::Parts { &m_defaults, &m_choice, QStringLiteral("Orvane"), QString(), {} });
    pane.load();
    // Every choosable scheme's popup is hidden, and the description names only the orvane scheme.
    for (const QString& scheme : LinkHandlerChoice::choosableSchemes())
        EXPECT_TRUE(pane.handlerPopup(scheme)->parentWidget()->isHidden()) << scheme.toStdString();
    EXPECT_EQ(pane.linkDescription()->text(), QStringLiteral("Orvane supports dialing URI type orvane:"));
}

TEST_F(LinkHandlers, unknownSchemeHasNoHandlers)
{
    // No desktop entry in the test folders lists mailto, so the optional is empty.
    EXPECT_FALSE(m_choice.handlersOfScheme(QStringLiteral("mailto")).has_value());
}
