/*
 * Opens the help, release-notes and data-protection pages and a feedback mail through an opener,
 * and shows the shipped acknowledgements in a read-only window. Page addresses come from the
 * localised strings, so each language can point to its own page. Help and release notes fall back
 * to built-in addresses, while the data-protection page has no fallback.
 */
#include "orvane/HelpCommands.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"

#include <QDesktopServices>
#include <QFile>
#include <QPlainTextEdit>

namespace {

constexpr const char* kDefaultHelpURL = "https://orvane.org/help/";
constexpr const char* kDefaultReleaseNotesURL = "https://orvane.org/release-notes/";

} // namespace

// An empty opener is replaced by the desktop's handler, so the slots never call an empty function.
HelpCommands::HelpCommands(Opener opener, QObject* parent)
    : QObject(parent), m_open(opener ? std::move(opener) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{ }

// The acknowledgements window is created without a parent, so nothing else deletes it.
HelpCommands::~HelpCommands()
{
    delete m_acknowledgements;
}

// The key doubles as the default text, so getting the key back means no translation gives an
// address for it.
QString HelpCommands::localizedAddress(const char* key)
{
    const QString value = KVLocalized("Orvane", key, key);
    return value == QLatin1String(key) ? QString() : value;
}

bool HelpCommands::hasDataProtectionPage() const
{
    return !localizedAddress("KVDataProtectionInfoURL").isEmpty();
}

void HelpCommands::openHelpURL()
{
    const QString address = localizedAddress("KVHelpURL");
    m_open(QUrl(address.isEmpty() ? QString::fromLatin1(kDefaultHelpURL) : address));
}

void HelpCommands::openReleaseNotesURL()
{
    const QString address = localizedAddress("KVReleaseNotesURL");
    m_open(QUrl(address.isEmpty() ? QString::fromLatin1(kDefaultReleaseNotesURL) : address));
}

void HelpCommands::openDataProtectionInfoURL()
{
    const QString address = localizedAddress("KVDataProtectionInfoURL");
    if (address.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Cannot open data protection info page, KVDataProtectionInfoURL not set in localized strings");
        return;
    }
    m_open(QUrl(address));
}

QString HelpCommands::acknowledgementsPath()
{
    return KVStandardPaths::applicationShareFolder() + QStringLiteral("/Acknowledgements.txt");
}

// The window is built once, on the first read that succeeds, and reused, so later changes to the
// file are not shown. When the file cannot be opened, nothing is created and the next call tries
// again.
void HelpCommands::showAcknowledgementsPanel()
{
    if (!m_acknowledgements) {
        QFile file(acknowledgementsPath());
        if (!file.open(QIODevice::ReadOnly)) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Cannot open acknowledgements page (%@)",
                file.fileName());
            return;
        }
        m_acknowledgements = new QPlainTextEdit();
        m_acknowledgements->setReadOnly(true);
        m_acknowledgements->setPlainText(QString::fromUtf8(file.readAll()));
        m_acknowledgements->setWindowTitle(KVLocalized("Orvane", "Menu: Acknowledgements", "Acknowledgements"));
        m_acknowledgements->resize(560, 480);
    }
    m_acknowledgements->show();
    m_acknowledgements->raise();
}

QByteArray HelpCommands::feedbackMailLink(const QString& version, const QString& build)
{
    // Positional placeholders let a translation reorder the parts; the fourth part is always
    // empty.
    const QString subject = KVLocalizedFormat("Orvane", "%@ %@ (%@) Feedback (%@)", "%1$@ %2$@ (%3$@) Feedback (%4$@)",
        QStringLiteral("Orvane"), version, build, QString());
    const QString body = KVLocalized(
        "Orvane", "Please do not change the subject of this email.", "Please do not change the subject of this email.");
    return "mailto:" + QByteArray(kFeedbackAddress) + "?subject=" + QUrl::toPercentEncoding(subject)
        + "&body=" + QUrl::toPercentEncoding(body);
}

void HelpCommands::sendFeedback()
{
    const QString version = QStringLiteral(ORVANE_VERSION);
    // The version fills both the version and the build slot; the link is already percent-encoded,
    // hence fromEncoded in strict mode.
    m_open(QUrl::fromEncoded(feedbackMailLink(version, version), QUrl::StrictMode));
}
