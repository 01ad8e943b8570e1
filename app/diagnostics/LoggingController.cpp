/*
 * The Logging window: a table of LoggingConfiguration's rows above a LiveLogView of the current
 * log. Table edits go through itemChanged into the configuration, and reloadTable rebuilds every
 * item from the configuration's rows. Nothing reaches the user defaults until the window closes,
 * when closeEvent commits a pending name edit, writes the configuration back and emits
 * settingsApplied. Each time a hidden window is opened, the configuration is rebuilt from the
 * current defaults and the log view restarts from the end of its file.
 */
#include "diagnostics/LoggingController.h"

#include "diagnostics/LiveLogView.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Every text of this window uses the Orvane localization table, with the English as fallback.
QString text(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

// The table, able to take over a name that is still being typed when the
// window closes.
class LoggingTable : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;
    void commitEditing()
    {
        // Outside EditingState there is no open editor whose text could be lost.
        if (state() != EditingState)
            return;
        const QList<QWidget*> editors = viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* editor : editors) {
            // commitData writes the editor's text into the item, which emits itemChanged and so
            // reaches setLoggingName before writeBack runs.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

} // namespace

LoggingController::LoggingController(
    UserDefaults& defaults, const QList<LoggingCategory>& categories, QWidget* parent)
    : QWidget(parent, Qt::Window), m_defaults(defaults), m_categories(categories)
{
    // An empty list means the resource file; the loaded list is kept, so rebuilding the
    // configuration on reopening does not read the file again.
    if (m_categories.isEmpty())
        m_categories = LoggingConfiguration::loadCategories(LoggingConfiguration::resourcePath());
    m_configuration = std::make_unique<LoggingConfiguration>(m_defaults, m_categories);
    m_openLogFolder = [] { QDesktopServices::openUrl(QUrl::fromLocalFile(KVLog::standardLogFolder())); };
    setWindowTitle(text("Logging window title", "Logging"));
    setObjectName(QStringLiteral("Logging"));

    auto* intro = new QLabel(text("Logging window: explanation",
        "Switch on the logging of the areas that support asked about. The changes take effect when you close "
        "this window."));
    intro->setWordWrap(true);

    m_table = new LoggingTable(0, 2);
    m_table->setHorizontalHeaderLabels({ text("Logging column: name", "Logging"), text("Logging column: state", "On") });
    m_table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    // Every check-box click and name edit lands in itemChanged; reloadTable's own changes are
    // ignored there through m_reloading.
    connect(m_table, &QTableWidget::itemChanged, this, &LoggingController::itemChanged);
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
        [this] { m_removeButton->setEnabled(selectedSettingCanBeDeleted()); });

    auto* addButton = new QPushButton(text("Logging button: add", "Add Trace Key"));
    m_removeButton = new QPushButton(text("Logging button: remove", "Remove"));
    m_removeButton->setEnabled(false);
    connect(addButton, &QPushButton::clicked, this, &LoggingController::addSetting);
    connect(m_removeButton, &QPushButton::clicked, this, &LoggingController::removeSetting);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(addButton);
    rowButtons->addWidget(m_removeButton);
    rowButtons->addStretch();

    auto* settings = new QWidget;
    auto* settingsLayout = new QVBoxLayout(settings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(intro);
    settingsLayout->addWidget(m_table);
    settingsLayout->addLayout(rowButtons);

    m_logView = new LiveLogView;
    auto* copyButton = new QPushButton(text("Logging button: copy", "Copy"));
    auto* folderButton = new QPushButton(text("Logging button: open log folder", "Open Log Folder"));
    auto* doneButton = new QPushButton(text("Panel button: Done", "Done"));
    connect(copyButton, &QPushButton::clicked, this, &LoggingController::copyLog);
    connect(folderButton, &QPushButton::clicked, this, &LoggingController::openLogFolder);
    connect(doneButton, &QPushButton::clicked, this, &QWidget::close);
    auto* logButtons = new QHBoxLayout;
    logButtons->addWidget(copyButton);
    logButtons->addWidget(folderButton);
    logButtons->addStretch();
    logButtons->addWidget(doneButton);
    auto* logPart = new QWidget;
    auto* logLayout = new QVBoxLayout(logPart);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(new QLabel(text("Logging window: current log", "Current log file:")));
    logLayout->addWidget(m_logView);
    logLayout->addLayout(logButtons);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(settings);
    splitter->addWidget(logPart);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    // The table is filled before its height is measured, so the vertical header's length covers
    // all rows.
    reloadTable();
    // Every row in view without scrolling (up to a point); the log gets the rest.
    const int rowsHeight = m_table->verticalHeader()->length() + m_table->horizontalHeader()->sizeHint().height()
        + 2 * m_table->frameWidth();
    // Capped at 440 pixels; with more rows the table scrolls.
    m_table->setMinimumHeight(qMin(rowsHeight, 440));
    resize(760, 700);
    // The first row is not preselected as the table would do with the focus.
    doneButton->setFocus();
}

LoggingController::~LoggingController() = default;

void LoggingController::setLogFile(const QString& path)
{
    m_logView->follow(path);
}

bool LoggingController::selectedSettingCanBeDeleted() const
{
    const int row = m_table->currentRow();
    // currentRow() can stay set after the selection is cleared, so hasSelection() is checked too;
    // category rows can never be removed.
    return row >= 0 && m_table->selectionModel()->hasSelection() && !m_configuration->isCategoryRow(row);
}

void LoggingController::openLoggingPanel()
{
    if (!isVisible()) {
        // Only for a hidden window: the rows are rebuilt from the defaults as they are now, and
        // the log view starts again from the end of its file.
        m_configuration = std::make_unique<LoggingConfiguration>(m_defaults, m_categories);
        reloadTable();
        if (!m_logView->path().isEmpty())
            m_logView->follow(m_logView->path());
    }
    // An already visible window is only raised and activated, keeping the rows it shows.
    show();
    raise();
    activateWindow();
}

void LoggingController::openLogFolder()
{
    if (m_openLogFolder)
        m_openLogFolder();
}

void LoggingController::addSetting()
{
    m_configuration->addSetting();
    reloadTable();
    const int row = m_table->rowCount() - 1;
    // The new row is the last one; its name cell opens for editing at once, and the row stores
    // nothing until it gets a name.
    m_table->setCurrentCell(row, NameColumn);
    m_table->editItem(m_table->item(row, NameColumn));
}

void LoggingController::removeSetting()
{
    if (!selectedSettingCanBeDeleted())
        return;
    // The configuration removes the trace key from the defaults immediately, not on close.
    m_configuration->removeSetting(m_table->currentRow());
    // Cleared before reloading so that the remove button ends up disabled.
    m_table->clearSelection();
    reloadTable();
}

void LoggingController::copyLog()
{
    QApplication::clipboard()->setText(m_logView->textToCopy());
}

void LoggingController::reloadTable()
{
    m_reloading = true;
    const QList<LoggingRow>& rows = m_configuration->rows();
    // Items are replaced for every row; setRowCount also drops the row left past the end after a
    // removal.
    m_table->setRowCount(int(rows.size()));
    // Category rows and single trace keys in two different row colours.
    const QBrush categoryBackground = palette().alternateBase();
    const QBrush individualBackground = palette().base();
    for (int row = 0; row < rows.size(); ++row) {
        const bool category = m_configuration->isCategoryRow(row);
        auto* name = new QTableWidgetItem(rows[row].displayName);
        // Category names are fixed; only individual rows take a typed name.
        name->setFlags(category ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        if (!category && rows[row].displayName.isEmpty())
            name->setToolTip(text("Logging row: name hint", "The trace key's name without \"Trace\", for example LDAP"));
        auto* state = new QTableWidgetItem;
        Qt::ItemFlags stateFlags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        // Without ItemIsEnabled the base category's check box is shown but cannot be toggled.
        if (m_configuration->isStateEditable(row))
            stateFlags |= Qt::ItemIsEnabled;
        state->setFlags(stateFlags);
        state->setCheckState(rows[row].state ? Qt::Checked : Qt::Unchecked);
        for (QTableWidgetItem* item : { name, state })
            item->setBackground(category ? categoryBackground : individualBackground);
        m_table->setItem(row, NameColumn, name);
        m_table->setItem(row, StateColumn, state);
    }
    m_removeButton->setEnabled(selectedSettingCanBeDeleted());
    m_reloading = false;
}

void LoggingController::itemChanged(QTableWidgetItem* item)
{
    if (m_reloading)
        return;
    if (item->column() == StateColumn) {
        // setState ignores row 0, matching its disabled check box.
        m_configuration->setState(item->row(), item->checkState() == Qt::Checked);
    } else {
        m_configuration->setLoggingName(item->row(), item->text());
        // Shows the name as it is stored ("TraceLDAP" typed becomes "LDAP").
        const QString stored = m_configuration->rows().value(item->row()).displayName;
        // The text is rewritten under m_reloading so that this change does not come back into
        // itemChanged.
        if (item->text() != stored) {
            m_reloading = true;
            item->setText(stored);
            m_reloading = false;
        }
    }
}

void LoggingController::closeEvent(QCloseEvent* event)
{
    windowWillClose();
    QWidget::closeEvent(event);
}

void LoggingController::windowWillClose()
{
    // A name still being typed counts.
    static_cast<LoggingTable*>(m_table)->commitEditing();
    // Written first, so that the KVLog calls below work from the settings just stored.
    m_configuration->writeBack();
    KVLog::initializeTraceDefaultsDict();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "logging settings applied; trace keys on: %@",
        KVLog::activatedTraceDefaultsKeys().join(QStringLiteral(", ")));
    // Emitted on every close, after the defaults are written.
    Q_EMIT settingsApplied();
}
