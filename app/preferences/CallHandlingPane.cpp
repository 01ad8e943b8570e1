/*
 * Builds the call-handling settings pane: a call-script chooser with its path, the number format
 * given to scripts, the bring-to-front option, a test button for the caller-ID window and one
 * handler popup per telephone-link scheme. load() copies the defaults into the controls, and
 * save() writes back only the values that differ. The handler popups act at once through the
 * link-handler part and are rebuilt after each choice. Parts supplies the defaults, the
 * application name, the link handlers (the links group is hidden without them) and the callback
 * that shows a caller.
 */
#include "preferences/CallHandlingPane.h"

#include "preferences/LinkHandlerChoice.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const KVTraceKey kTraceAppleScript("TraceAppleScript");
const KVTraceKey kTraceCallerIDGhostWindow("TraceCallerIDGhostWindow");

QString l10n(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

// The tag is the integer stored as the number format. Changing a tag changes what save() writes
// for that entry and which stored value load() recognises.
struct NumberFormatItem
{
    const char* key;
    const char* english;
    int tag;
};

// l10n-table Orvane
const NumberFormatItem kNumberFormats[] = {
    { "Number format: international", "International (+49 30 1234567)", 10 },
    { "Number format: phone book", "Phone book (030 1234567)", 11 },
    { "Number format: dialable", "Dialable (0 030 1234567)", 12 },
    { "Number format: digits", "Digits without prefixes (49301234567)", 31 },
};

} // namespace

CallHandlingPane::CallHandlingPane(const Parts& parts, QWidget* parent)
    : QWidget(parent), m_parts(parts), m_scriptPopup(new QComboBox), m_scriptPath(new QLabel),
      m_numberFormatPopup(new QComboBox), m_bringToFront(new QCheckBox), m_linkDescription(new QLabel)
{
    m_bringToFront->setText(KVLocalizedFormat("Orvane", "Bring app to front when a call comes in",
        "Bring %@ to front when a call comes in", m_parts.applicationName));
    for (const NumberFormatItem& item : kNumberFormats)
        m_numberFormatPopup->addItem(l10n(item.key, item.english), item.tag);
    m_scriptPath->setTextFormat(Qt::PlainText);
    m_scriptPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_scriptPath->setStyleSheet(QStringLiteral("color: palette(mid);"));

    auto* scripts = new QGroupBox(l10n("Call script", "Call script"));
    auto* scriptForm = new QFormLayout(scripts);
    scriptForm->addRow(l10n("Script:", "Script:"), m_scriptPopup);
    scriptForm->addRow(QString(), m_scriptPath);
    scriptForm->addRow(l10n("Numbers for the script:", "Numbers for the script:"), m_numberFormatPopup);

    auto* links = new QGroupBox(l10n("Telephone links", "Telephone links"));
    if (!m_parts.linkHandlers)
        links->hide();
    auto* linkForm = new QFormLayout(links);
    m_linkDescription->setWordWrap(true);
    linkForm->addRow(m_linkDescription);
    // One row per choosable scheme, kept in maps keyed by scheme so that updateLinkHandlers can
    // fill, show or hide it. The scheme is captured by value, so each popup reports its own
    // scheme.
    for (const QString& scheme : LinkHandlerChoice::choosableSchemes()) {
        auto* popup = new QComboBox;
        popup->setObjectName(scheme + QStringLiteral("HandlerPopup"));
        auto* label = new QLabel(KVLocalizedFormat("Orvane", "Open links with", "Open %@: links with", scheme));
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(label);
        rowLayout->addWidget(popup, 1);
        linkForm->addRow(row);
        m_handlerPopups.insert(scheme, popup);
        m_handlerRows.insert(scheme, row);
        connect(popup, &QComboBox::activated, this, [this, scheme](int index) { handlerChosen(scheme, index); });
    }

    auto* calls = new QGroupBox(l10n("Incoming calls", "Incoming calls"));
    auto* callsLayout = new QVBoxLayout(calls);
    auto* test = new QPushButton(l10n("Show a test caller", "Show a test caller"));
    test->setObjectName(QStringLiteral("testCallerIDButton"));
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(test);
    testRow->addStretch();
    callsLayout->addWidget(m_bringToFront);
    callsLayout->addLayout(testRow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calls);
    layout->addWidget(scripts);
    layout->addWidget(links);
    layout->addStretch();
    // showScriptPath follows every change of the selected script, including changes made by
    // setCurrentIndex in load().
    connect(m_scriptPopup, &QComboBox::currentIndexChanged, this, &CallHandlingPane::showScriptPath);
    connect(test, &QPushButton::clicked, this, &CallHandlingPane::testCallerIDWindow);
}

// Rebuilds the list while keeping the earlier choice if it is still listed. Each item's data is
// the script path; the "(none)" item holds an empty string, which save() turns into removing the
// key.
void CallHandlingPane::setScriptFiles(const QStringList& scripts)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceAppleScript), "Script file list was set to: %@",
        scripts.join(QStringLiteral(", ")));
    m_scripts = scripts;
    const QString chosen = m_scriptPopup->currentData().toString();
    // Blocks currentIndexChanged during clear and refill, so showScriptPath runs once at the end
    // instead of for each intermediate step.
    const QSignalBlocker blocker(m_scriptPopup);
    m_scriptPopup->clear();
    m_scriptPopup->addItem(l10n("Call script: none", "(none)"), QString());
    for (const QString& script : scripts) {
        const QString name = QFileInfo(script).completeBaseName();
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceAppleScript), "Adding script file '%@' (%@) to menu",
            name, script);
        m_scriptPopup->addItem(name, script);
    }
    m_scriptPopup->setEnabled(!scripts.isEmpty());
    // findData answers -1 when the earlier choice is gone, and qMax turns that into 0, the
    // "(none)" item. With no scripts the popup is disabled and holds only "(none)".
    m_scriptPopup->setCurrentIndex(qMax(0, m_scriptPopup->findData(chosen)));
    showScriptPath();
}

void CallHandlingPane::showScriptPath()
{
    const QString script = m_scriptPopup->currentData().toString();
    if (script.isEmpty()) {
        m_scriptPath->clear();
        return;
    }
    // A relative path is shown as built-in. An absolute path under the home folder is shortened
    // with a tilde, e.g. home /home/user and /home/user/Scripts/dial.scpt show as
    // ~/Scripts/dial.scpt.
    if (!QFileInfo(script).isAbsolute()) {
        m_scriptPath->setText(l10n("built-in", "built-in"));
        return;
    }
    const QString home = QDir::homePath();
    // Matching home plus a slash keeps a sibling folder such as /home/user2 from being shortened
    // for home /home/user.
    m_scriptPath->setText(script.startsWith(home + u'/') ? u'~' + script.mid(home.size()) : script);
}

void CallHandlingPane::load()
{
    const QString active = m_parts.defaults->stringForKey(QStringLiteral("ActiveCallScript"));
    m_scriptPopup->setCurrentIndex(qMax(0, m_scriptPopup->findData(active)));
    // A stored format that is not in the list gets its own item. For example, format 20 adds
    // "Number format 20" with tag 20, so save() finds it unchanged and writes nothing.
    const int format = m_parts.defaults->integerForKey(QStringLiteral("PhoneNumberFormatForCallScripts"));
    // A format set elsewhere stays as it is: closing the window must not change it.
    if (m_numberFormatPopup->findData(format) < 0)
        m_numberFormatPopup->addItem(KVLocalizedFormat("Orvane", "Number format %d", "Number format %d", format), format);
    m_numberFormatPopup->setCurrentIndex(qMax(0, m_numberFormatPopup->findData(format)));
    m_bringToFront->setChecked(m_parts.defaults->boolForKey(QStringLiteral("PutAppToFrontWithIncomingCall")));
    showScriptPath();
    updateLinkHandlers();
}

// A key is written only when its value differs, so saving an untouched pane leaves the defaults as
// they are. The "(none)" choice removes the script key instead of storing an empty string.
void CallHandlingPane::save()
{
    UserDefaults& defaults = *m_parts.defaults;
    const QString script = m_scriptPopup->currentData().toString();
    if (script.isEmpty())
        defaults.removeObjectForKey(QStringLiteral("ActiveCallScript"));
    else if (defaults.stringForKey(QStringLiteral("ActiveCallScript")) != script)
        defaults.setString(script, QStringLiteral("ActiveCallScript"));
    const int format = m_numberFormatPopup->currentData().toInt();
    if (defaults.integerForKey(QStringLiteral("PhoneNumberFormatForCallScripts")) != format)
        defaults.setInteger(format, QStringLiteral("PhoneNumberFormatForCallScripts"));
    if (defaults.boolForKey(QStringLiteral("PutAppToFrontWithIncomingCall")) != m_bringToFront->isChecked())
        defaults.setBool(m_bringToFront->isChecked(), QStringLiteral("PutAppToFrontWithIncomingCall"));
}

void CallHandlingPane::updateLinkHandlers()
{
    if (!m_parts.linkHandlers)
        return;
    // A bit mask: a scheme whose debug bit is set gets an empty popup, is left out of the
    // description and has its row hidden.
    const int hidden = m_parts.defaults->integerForKey(QStringLiteral("DebugURISchemeHandlers"));
    QStringList shown;
    for (const QString& scheme : LinkHandlerChoice::choosableSchemes()) {
        QComboBox* popup = m_handlerPopups.value(scheme);
        const QSignalBlocker blocker(popup);
        popup->clear();
        m_handlerIdentifiers.remove(scheme);
        bool visible = false;
        if (!(hidden & LinkHandlerChoice::debugBitForScheme(scheme))) {
            // Display names and identifiers are parallel lists, and the default identifier's index
            // selects the entry (-1, meaning no selection, if it is absent). The row appears only
            // when there are at least two handlers, but a scheme with a single handler is still
            // named in the description.
            if (const auto handlers = m_parts.linkHandlers->handlersOfScheme(scheme)) {
                shown << scheme;
                popup->addItems(handlers->displayNames);
                m_handlerIdentifiers.insert(scheme, handlers->identifiers);
                popup->setCurrentIndex(int(handlers->identifiers.indexOf(handlers->defaultIdentifier)));
                visible = handlers->identifiers.size() >= 2;
            }
        }
        m_handlerRows.value(scheme)->setVisible(visible);
    }
    m_parts.linkHandlers->handlersOfScheme(LinkHandlerChoice::productScheme());
    m_linkDescription->setText(LinkHandlerChoice::descriptionText(m_parts.applicationName, shown));
}

// The popup index selects the identifier at the same position in m_handlerIdentifiers; an
// out-of-range index is logged and ignored. Rebuilding after makeDefault makes the popup show the
// default as the handler part reports it.
void CallHandlingPane::handlerChosen(const QString& scheme, int index)
{
    const QStringList identifiers = m_handlerIdentifiers.value(scheme);
    if (index < 0 || index >= identifiers.size()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Selection index %ld exceeds element count of %@ menu",
            long(index), scheme);
        return;
    }
    m_parts.linkHandlers->makeDefault(scheme, identifiers.at(index));
    updateLinkHandlers();
}

// click % 3 picks the person and click % 4 picks the connection name and uid, so the combinations
// repeat every 12 clicks. Example: click 5 gives "Ben" with number 112, "Telbrix Professional" and
// uid_1. The samples cover a long name with umlauts, an empty organization and short numbers.
QVariantMap CallHandlingPane::sampleCaller(int click)
{
    struct Sample
    {
        const char* name;
        const char* organization;
        const char* number;
    };
    static const Sample samples[] = {
        { "Maximilian Müller-Lüdenscheidt", "Bäckerei & Konditorei Straßenbühl GmbH", "+49 (0) 2351 123 456 789 012 345" },
        { "Eva Nowak", "", "5552368" },
        { "Ben", "", "112" },
    };
    static const char* const connections[]
        = { "Telbrix Office", "Telbrix Professional", "Telbrix Home", "Tiptel 290" };
    const Sample& sample = samples[click % 3];
    return QVariantMap {
        { QStringLiteral("name"), QString::fromUtf8(sample.name) },
        { QStringLiteral("organization"), QString::fromUtf8(sample.organization) },
        { QStringLiteral("phoneNumber"), QString::fromUtf8(sample.number) },
        { QStringLiteral("connectionName"), QString::fromLatin1(connections[click % 4]) },
        { QStringLiteral("uid"), QStringLiteral("uid_%1").arg(click % 4) },
    };
}

void CallHandlingPane::testCallerIDWindow()
{
    // The counter is read before it is incremented, so the first click is 0.
    const int click = m_testClicks++;
    const QVariantMap caller = sampleCaller(click);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
        "num = %d, divResult.rem = %d, uid = %@", click, click % 3, caller.value(QStringLiteral("uid")).toString());
    // Without a callback, a click only advances the counter and writes the trace line.
    if (m_parts.showCallerID)
        m_parts.showCallerID(caller);
}
