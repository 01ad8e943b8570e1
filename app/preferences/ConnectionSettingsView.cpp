/*
 * Edits the selected connection's settings in tabs, writing each change straight into its display
 * configuration through setValue. The m_loading flag guards that path while setConnection, the
 * ring-tone load and the free-editor table fill the widgets, so filling never writes back and
 * never raises defaultToggled. setConnection commits the former connection's open edits, fills the
 * fields, then adapts the tab set: the server tab's title, the trunk texts, the plug-in's advanced
 * panel and the special tab. The view adds and removes the Advanced and Special tabs at runtime,
 * so it deletes them itself. The connection test runs through ConnectionTester, whose finished
 * signal re-enables the button.
 */
#include "preferences/ConnectionSettingsView.h"

#include "preferences/AdvancedPanelView.h"
#include "preferences/ConnectionFieldRules.h"
#include "preferences/ConnectionTester.h"

#include "controller/AppControllerServices.h"

#include "KVTelephony/KVAdvancedConfigurationPanelController.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The description under the trunk number (key and English text alike).
const char kTrunkHint[] = "Number of your trunk line (without ext)";
// The variant setConnection picks through updateTrunkTexts for the Tiptel plug-in.
const char kTrunkHintTiptel[] = "Number of your trunk line (without ext if any)";

QString l10n(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

QString yesNo(bool flag)
{
    // Flags are stored as "YES" or "NO" texts and read back through KV::boolValue.
    return flag ? QStringLiteral("YES") : QStringLiteral("NO");
}

QLabel* problemLabel()
{
    // Starts hidden; showProblem shows it only once a problem exists, and plain text keeps the
    // message from being read as markup.
    auto* label = new QLabel;
    label->setStyleSheet(QStringLiteral("color: #b00020;"));
    label->setTextFormat(Qt::PlainText);
    label->setVisible(false);
    return label;
}

} // namespace

ConnectionSettingsView::ConnectionSettingsView(UserDefaults* defaults, RingTonePlayer* ringTonePlayer, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_ringTonePlayer(ringTonePlayer), m_ringTones(RingTones::available()),
      m_tabs(new QTabWidget), m_tester(new ConnectionTester(this))
{
    m_infoTab = makeInfoTab();
    m_serverTab = makeServerTab();
    // The Advanced tab starts as an empty page with a layout; showAdvancedTab puts the plug-in's
    // panel into it and adds the tab only when a panel exists.
    m_advancedTab = new QWidget;
    new QVBoxLayout(m_advancedTab);
    m_specialTab = makeSpecialTab();
    m_tabs->addTab(m_infoTab, l10n("Tab: Info", "Info"));
    m_tabs->addTab(m_serverTab, l10n("Tab: Server", "Server"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    // Success and failure get different colors; failure uses the same color as the field problem
    // labels.
    connect(m_tester, &ConnectionTester::finished, this, [this](bool succeeded, const QString& text) {
        m_testButton->setEnabled(true);
        m_testResult->setStyleSheet(succeeded ? QStringLiteral("color: #1b5e20;") : QStringLiteral("color: #b00020;"));
        m_testResult->setText(text);
    });
    // Leaving the free editor saves it.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        // Switching between any tabs other than the free editor also commits, which refreshes the
        // shown advanced panel.
        if (m_tabs->currentWidget() != m_specialTab)
            commitEditing();
    });
    // With no connection the whole tab widget is hidden.
    setConnection(nullptr);
}

ConnectionSettingsView::~ConnectionSettingsView()
{
    // Tabs taken out of the tab view belong to no one else.
    delete m_advancedTab;
    delete m_specialTab;
}

void ConnectionSettingsView::addField(QFormLayout* form, const char* key)
{
    // The field's table entry decides the label, echo mode, input hint and placeholder; the
    // problem label sits hidden under the editor.
    const ConnectionFieldRules::Field* field = ConnectionFieldRules::fieldForKey(QString::fromLatin1(key));
    FieldWidgets widgets;
    widgets.label = new QLabel(ConnectionFieldRules::labelText(*field));
    widgets.edit = new QLineEdit;
    // The editor's object name is the configuration key.
    widgets.edit->setObjectName(QString::fromLatin1(key));
    widgets.problem = problemLabel();
    if (field->kind == ConnectionFieldRules::Kind::Secret)
        widgets.edit->setEchoMode(QLineEdit::Password);
    if (field->kind == ConnectionFieldRules::Kind::Port || field->kind == ConnectionFieldRules::Kind::Digits)
        widgets.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    if (field->required)
        widgets.edit->setPlaceholderText(l10n("Field placeholder: required", "required"));
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(widgets.edit);
    column->addWidget(widgets.problem);
    form->addRow(widgets.label, column);
    const QString name = QString::fromLatin1(key);
    // textEdited fires only on user typing, so the setText calls in loadFields store nothing.
    connect(widgets.edit, &QLineEdit::textEdited, this, [this, name](const QString& text) { fieldEdited(name, text); });
    m_fields.insert(name, widgets);
}

QWidget* ConnectionSettingsView::makeInfoTab()
{
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    m_type = new QLabel;
    form->addRow(l10n("Connection type:", "Connection type:"), m_type);
    m_active = new QCheckBox(l10n("Use this connection", "Use this connection"));
    m_default = new QCheckBox(l10n("Dial on this connection (default)", "Dial on this connection (default)"));
    m_active->setObjectName(QStringLiteral("isActive"));
    m_default->setObjectName(QStringLiteral("isDefault"));
    form->addRow(QString(), m_active);
    form->addRow(QString(), m_default);
    m_trunkDescription = new QLabel;
    m_trunkDescription->setWordWrap(true);
    m_trunkDescription->setStyleSheet(QStringLiteral("color: palette(mid);"));
    for (const ConnectionFieldRules::Field& field : ConnectionFieldRules::infoFields()) {
        addField(form, field.key);
        // The trunk description gets its own row directly below the trunk-number field.
        if (qstrcmp(field.key, "companyCode") == 0)
            form->addRow(QString(), m_trunkDescription);
    }
    form->addRow(l10n("Ring tone:", "Ring tone:"), makeRingToneRow());
    connect(m_active, &QCheckBox::toggled, this, [this](bool on) {
        setValue(QStringLiteral("isActive"), yesNo(on));
        Q_EMIT listedValuesChanged();
    });
    connect(m_default, &QCheckBox::toggled, this, [this](bool on) {
        setValue(QStringLiteral("isDefault"), yesNo(on));
        // Only a user's checking raises defaultToggled; unchecking does not, and during loading
        // setValue drops the write as well.
        if (on && !m_loading)
            Q_EMIT defaultToggled(m_connection);
        Q_EMIT listedValuesChanged();
    });
    return tab;
}

QWidget* ConnectionSettingsView::makeRingToneRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_usesRingTone = new QCheckBox(l10n("Ring", "Ring"));
    m_ringTonePopup = new QComboBox;
    for (const RingTone& tone : std::as_const(m_ringTones))
        m_ringTonePopup->addItem(tone.name, tone.path);
    m_playButton = new QPushButton(l10n("Play", "Play"));
    layout->addWidget(m_usesRingTone);
    layout->addWidget(m_ringTonePopup, 1);
    layout->addWidget(m_playButton);
    connect(m_usesRingTone, &QCheckBox::toggled, this, [this](bool on) {
        setValue(QStringLiteral("usesRingTone"), yesNo(on));
        // Turning ringing on without a stored tone stores the popup's current tone, so a ringing
        // connection always carries a path when a tone is listed.
        if (on && value(QStringLiteral("ringTonePath")).toString().isEmpty() && m_ringTonePopup->currentIndex() >= 0)
            setValue(QStringLiteral("ringTonePath"), m_ringTonePopup->currentData());
    });
    // activated fires only on a user's choice, so setCurrentIndex in loadRingTone stores nothing.
    connect(m_ringTonePopup, &QComboBox::activated, this,
        [this](int index) { setValue(QStringLiteral("ringTonePath"), m_ringTonePopup->itemData(index)); });
    connect(m_playButton, &QPushButton::clicked, this, [this] {
        const QString path = value(QStringLiteral("ringTonePath")).toString();
        // Plays the stored path rather than the popup's text, and only with a player and a
        // non-empty path.
        if (m_ringTonePlayer && !path.isEmpty())
            m_ringTonePlayer->play(path);
    });
    return row;
}

QWidget* ConnectionSettingsView::makeServerTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    for (const ConnectionFieldRules::Field& field : ConnectionFieldRules::serverFields())
        addField(form, field.key);
    layout->addLayout(form);
    m_testButton = new QPushButton(l10n("Test connection", "Test connection"));
    m_testResult = new QLabel;
    m_testResult->setWordWrap(true);
    m_testResult->setTextFormat(Qt::PlainText);
    m_testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_testButton);
    testRow->addWidget(m_testResult, 1);
    layout->addLayout(testRow);
    layout->addStretch();
    connect(m_testButton, &QPushButton::clicked, this, &ConnectionSettingsView::runTest);
    return tab;
}

QWidget* ConnectionSettingsView::makeSpecialTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    // Row n of this table mirrors row n of m_special; the add and remove handlers keep that
    // pairing.
    m_specialTable = new QTableWidget(0, 2);
    m_specialTable->setHorizontalHeaderLabels({ l10n("Special settings: key", "Key"), l10n("Special settings: value", "Value") });
    m_specialTable->horizontalHeader()->setStretchLastSection(true);
    m_specialTable->verticalHeader()->hide();
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"));
    auto* remove = new QPushButton(QStringLiteral("−"));
    add->setAccessibleName(l10n("Add setting", "Add setting"));
    remove->setAccessibleName(l10n("Remove setting", "Remove setting"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addWidget(m_specialTable);
    layout->addLayout(buttons);
    connect(m_specialTable, &QTableWidget::cellChanged, this, &ConnectionSettingsView::specialCellChanged);
    connect(add, &QPushButton::clicked, this, [this] {
        // The model gets the row first; m_loading silences cellChanged while the empty cells are
        // set, then the key cell opens for typing.
        const int row = m_special.addRow();
        m_loading = true;
        m_specialTable->insertRow(row);
        m_specialTable->setItem(row, 0, new QTableWidgetItem);
        m_specialTable->setItem(row, 1, new QTableWidgetItem);
        m_loading = false;
        m_specialTable->editItem(m_specialTable->item(row, 0));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_specialTable->currentRow();
        // Nothing is removed without a current row; otherwise the model and the table drop the
        // same index.
        if (row < 0)
            return;
        m_special.removeRow(row);
        m_specialTable->removeRow(row);
    });
    return tab;
}

void ConnectionSettingsView::specialCellChanged(int row, int column)
{
    // Cell changes caused by filling the table are not written back into m_special.
    if (m_loading)
        return;
    // Column 0 holds the key, column 1 the value.
    const QString text = m_specialTable->item(row, column)->text();
    if (column == 0)
        m_special.setKey(row, text);
    else
        m_special.setValue(row, text);
}

QLineEdit* ConnectionSettingsView::fieldEditor(const QString& key) const
{
    // An unknown key gives default widgets, so the result is null.
    return m_fields.value(key).edit;
}

QString ConnectionSettingsView::shownProblem(const QString& key) const
{
    const FieldWidgets widgets = m_fields.value(key);
    // Hidden problem labels report nothing, and showProblem hides them whenever the field's editor
    // is hidden.
    return widgets.problem && !widgets.problem->isHidden() ? widgets.problem->text() : QString();
}

QVariant ConnectionSettingsView::value(const QString& key) const
{
    // Reads the display configuration of the current connection; with none, the result is an
    // invalid variant.
    return m_connection ? m_connection->mutableDisplayConfiguration()->value(key) : QVariant();
}

void ConnectionSettingsView::setValue(const QString& key, const QVariant& value)
{
    // Writes are dropped while loading or without a connection; an invalid value removes the key
    // instead of storing it.
    if (m_loading || !m_connection)
        return;
    QVariantMap* display = m_connection->mutableDisplayConfiguration();
    if (value.isValid())
        display->insert(key, value);
    else
        display->remove(key);
}

void ConnectionSettingsView::fieldEdited(const QString& key, const QString& text)
{
    const ConnectionFieldRules::Field* field = ConnectionFieldRules::fieldForKey(key);
    // Secrets are stored as typed and everything else trimmed, e.g. " 030 " is stored as "030"
    // while the editor keeps the blanks.
    setValue(key, field->kind == ConnectionFieldRules::Kind::Secret ? text : text.trimmed());
    showProblem(key);
    // Of the typed fields only the name shows in the connection list.
    if (key == QLatin1String("name"))
        Q_EMIT listedValuesChanged();
}

void ConnectionSettingsView::showProblem(const QString& key)
{
    const FieldWidgets widgets = m_fields.value(key);
    // Checks the editor's text, not the stored value, so the check sees untrimmed input.
    const QString problem = ConnectionFieldRules::problemFor(*ConnectionFieldRules::fieldForKey(key), widgets.edit->text());
    widgets.problem->setText(problem);
    widgets.problem->setVisible(!problem.isEmpty() && !widgets.edit->isHidden());
}

void ConnectionSettingsView::setConnection(KVTelephonyConnection* connection)
{
    // Open special-editor rows go into the former connection first; a former connection already
    // deleted reads as null and is skipped.
    if (m_connection)
        commitEditing();
    m_connection = connection;
    m_tabs->setVisible(connection != nullptr);
    if (!connection)
        return;
    // The display configuration is built on the first show of a connection and reused afterwards.
    if (!connection->hasDisplayConfiguration())
        connection->updateDisplayConfiguration();
    // While m_loading is set, the checkboxes' toggled handlers store nothing and raise no
    // defaultToggled, though listedValuesChanged still fires.
    m_loading = true;
    m_type->setText(connection->plugin() ? connection->plugin()->pluginName() : QString());
    m_active->setChecked(KV::boolValue(value(QStringLiteral("isActive"))));
    m_default->setChecked(KV::boolValue(value(QStringLiteral("isDefault"))));
    loadFields();
    loadRingTone();
    m_testResult->clear();
    m_loading = false;
    // The tab reads "Server" when the connection uses any of server, port, user name or password,
    // and "Phone" otherwise.
    showServerTab(connection->usesServer() || connection->usesPort() || connection->usesUsername()
        || connection->usesPassword());
    // These steps run after m_loading is cleared; loadSpecialTable sets the flag again around its
    // own filling.
    updateTrunkTexts();
    showAdvancedTab();
    loadSpecialTable();
}

void ConnectionSettingsView::loadFields()
{
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const ConnectionFieldRules::Field* field = ConnectionFieldRules::fieldForKey(it.key());
        // Fields the connection's capabilities do not cover are hidden but still filled, and their
        // problem labels stay hidden.
        const bool shown = !field->capability || m_connection->capability(QString::fromLatin1(field->capability));
        it->label->setVisible(shown);
        it->edit->setVisible(shown);
        it->edit->setText(value(it.key()).toString());
        showProblem(it.key());
    }
}

void ConnectionSettingsView::loadRingTone()
{
    const QString path = value(QStringLiteral("ringTonePath")).toString();
    const int index = m_ringTonePopup->findData(path);
    // A stored path that no listed tone has, or none at all, selects the first tone.
    m_ringTonePopup->setCurrentIndex(index >= 0 ? index : 0);
    const bool rings = KV::boolValue(value(QStringLiteral("usesRingTone")));
    m_usesRingTone->setChecked(rings);
    // A ringing connection with an unlisted path gets the first tone's path written straight into
    // the display configuration, because setValue would drop it during loading.
    if (rings && index < 0 && m_ringTonePopup->count() > 0)
        m_connection->mutableDisplayConfiguration()->insert(QStringLiteral("ringTonePath"), m_ringTonePopup->itemData(0));
    // With no tones installed the popup and the play button are disabled.
    m_ringTonePopup->setEnabled(m_ringTonePopup->count() > 0);
    m_playButton->setEnabled(m_ringTonePopup->count() > 0);
}

void ConnectionSettingsView::showServerTab(bool usesServer)
{
    const int index = m_tabs->indexOf(m_serverTab);
    if (index >= 0)
        m_tabs->setTabText(index, usesServer ? l10n("Tab: Server", "Server") : l10n("Tab: Phone", "Phone"));
    m_testButton->setText(usesServer ? l10n("Test connection", "Test connection") : l10n("Test device", "Test device"));
}

void ConnectionSettingsView::updateTrunkTexts()
{
    KVOrvanePlugin* plugin = m_connection->plugin();
    // Tiptel is recognized by the plug-in's identifier; without a plug-in the view's own table
    // gives the texts.
    const bool tiptel = plugin && plugin->pluginIdentifier() == QLatin1String("org.orvane.plugin.tiptel");
    // With a Tiptel telephone the trunk number may include the extension.
    const QString description = tiptel ? plugin->localizedString("Orvane", kTrunkHintTiptel, kTrunkHintTiptel)
        : plugin                        ? plugin->localizedString("Orvane", kTrunkHint, kTrunkHint)
                                        : l10n(kTrunkHint, kTrunkHint);
    const QString title = plugin ? plugin->localizedString("Orvane", "Trunk Number: (plugin specific)", "Trunk number:")
                                 : l10n("Trunk Number: (plugin specific)", "Trunk number:");
    m_fields.value(QStringLiteral("companyCode")).label->setText(title);
    m_trunkDescription->setText(description);
    // The trunk description shows only for connections that use a phone line number.
    m_trunkDescription->setVisible(m_connection->usesPhoneLineNumber());
}

void ConnectionSettingsView::showAdvancedTab()
{
    const int index = m_tabs->indexOf(m_advancedTab);
    KVOrvanePlugin* plugin = m_connection->plugin();
    AdvancedPanelView* view = nullptr;
    // The plug-in is asked for the view of this connection before its controller is read; one view
    // is created per controller and kept in m_advancedViews for reuse.
    if (plugin && m_connection->hasAdvancedPanel()) {
        plugin->advancedViewForConnection(m_connection);
        KVAdvancedConfigurationPanelController* controller = plugin->advancedViewController();
        view = m_advancedViews.value(controller);
        if (!view && controller) {
            view = AdvancedPanelView::create(controller, m_advancedTab);
            if (view)
                m_advancedViews.insert(controller, view);
        }
    }
    // The former panel is taken out of the layout and hidden but kept in the cache.
    if (m_shownAdvancedView && m_shownAdvancedView != view) {
        m_advancedTab->layout()->removeWidget(m_shownAdvancedView);
        m_shownAdvancedView->hide();
    }
    m_shownAdvancedView = view;
    // Without a panel the Advanced tab is removed if present.
    if (!view) {
        if (index >= 0)
            m_tabs->removeTab(index);
        return;
    }
    m_advancedTab->layout()->addWidget(view);
    view->show();
    view->refresh();
    if (index < 0)
        m_tabs->insertTab(m_tabs->indexOf(m_serverTab) + 1, m_advancedTab, l10n("Tab: Advanced", "Advanced"));
}

void ConnectionSettingsView::loadSpecialTable()
{
    // The setting is read on each setConnection, so changing it takes effect when the next
    // connection is shown.
    const bool enabled = m_defaults && m_defaults->boolForKey(QStringLiteral("EnableSpecialConnectionSettings"));
    const int index = m_tabs->indexOf(m_specialTab);
    if (!enabled) {
        if (index >= 0)
            m_tabs->removeTab(index);
        return;
    }
    if (index < 0)
        m_tabs->addTab(m_specialTab, l10n("Tab: Special", "Special"));
    // The model loads from the display configuration and the table is rebuilt from the model, so
    // their row indices match.
    m_special.load(*m_connection->mutableDisplayConfiguration());
    m_loading = true;
    m_specialTable->setRowCount(m_special.rowCount());
    for (int row = 0; row < m_special.rowCount(); ++row) {
        m_specialTable->setItem(row, 0, new QTableWidgetItem(m_special.key(row)));
        m_specialTable->setItem(row, 1, new QTableWidgetItem(m_special.value(row)));
    }
    m_loading = false;
}

void ConnectionSettingsView::commitEditing()
{
    if (!m_connection)
        return;
    // Special rows are saved only while that tab is shown.
    if (m_tabs->indexOf(m_specialTab) >= 0)
        m_special.save(m_connection->mutableDisplayConfiguration());
    // Settings the panel or the editor changed show in the fields.
    if (m_shownAdvancedView)
        m_shownAdvancedView->refresh();
}

void ConnectionSettingsView::setEditable(bool editable)
{
    // The Advanced tab is not in this list; its panel gets setEditable separately below.
    for (QWidget* page : { m_infoTab, m_serverTab, m_specialTab })
        page->setEnabled(editable);
    // The test tries what is typed and changes nothing: it stays available.
    m_testButton->setEnabled(!m_tester->isRunning());
    if (m_shownAdvancedView)
        m_shownAdvancedView->setEditable(editable);
}

void ConnectionSettingsView::runTest()
{
    if (!m_connection)
        return;
    // The button stays disabled until finished arrives; the test uses the display configuration,
    // so it tries typed values that are not yet saved.
    m_testButton->setEnabled(false);
    m_testResult->setStyleSheet(QString());
    m_testResult->setText(l10n("Test: running", "Trying…"));
    m_tester->test(m_connection->plugin(), *m_connection->mutableDisplayConfiguration());
}
