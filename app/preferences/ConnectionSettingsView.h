#pragma once

// The settings of the selected connection, in tabs: "Info" (name, use,
// codes and prefixes, ring tone), "Server" ("Phone" for a connection
// without a server: server, port, user name, password and the test
// button), "Advanced" (the plug-in's own panel) and "Special" (the free
// key/value editor, with "EnableSpecialConnectionSettings"). Every edit goes
// into the connection's display configuration at once; each field is
// checked as it is typed, with its problem shown right below it.

#include "preferences/RingTones.h"
#include "preferences/SpecialSettingsTable.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class AdvancedPanelView;
class ConnectionTester;
class KVAdvancedConfigurationPanelController;
#include "KVTelephony/KVTelephonyConnection.h"
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class RingTonePlayer;
class UserDefaults;

class ConnectionSettingsView : public QWidget
{
    Q_OBJECT
public:
    ConnectionSettingsView(UserDefaults* defaults, RingTonePlayer* ringTonePlayer, QWidget* parent = nullptr);
    ~ConnectionSettingsView() override;

    // The connection to edit (null: nothing shown). The former one's open
    // edits are committed first.
    void setConnection(KVTelephonyConnection* connection);
    KVTelephonyConnection* connection() const { return m_connection; }
    // Writes the free editor's rows into the display configuration.
    void commitEditing();
    void setEditable(bool editable);

    // For tests and the first run: the editor of a field, the problem
    // shown for it, the tabs, the test result.
    QLineEdit* fieldEditor(const QString& key) const;
    QString shownProblem(const QString& key) const;
    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* testButton() const { return m_testButton; }
    QLabel* testResult() const { return m_testResult; }
    QTableWidget* specialTable() const { return m_specialTable; }
    QComboBox* ringTonePopup() const { return m_ringTonePopup; }

Q_SIGNALS:
    // Name, use or default changed: the list redraws.
    void listedValuesChanged();
    void defaultToggled(KVTelephonyConnection* connection);

private:
    struct FieldWidgets
    {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* problem = nullptr;
    };
    QWidget* makeInfoTab();
    QWidget* makeServerTab();
    QWidget* makeSpecialTab();
    QWidget* makeRingToneRow();
    void addField(class QFormLayout* form, const char* key);
    void fieldEdited(const QString& key, const QString& text);
    void showProblem(const QString& key);
    void loadFields();
    void loadRingTone();
    void loadSpecialTable();
    void showServerTab(bool usesServer);
    void showAdvancedTab();
    void updateTrunkTexts();
    void setValue(const QString& key, const QVariant& value);
    QVariant value(const QString& key) const;
    void runTest();
    void specialCellChanged(int row, int column);

    UserDefaults* m_defaults;
    RingTonePlayer* m_ringTonePlayer;
    QPointer<KVTelephonyConnection> m_connection;
    QList<RingTone> m_ringTones;
    SpecialSettingsTable m_special;
    bool m_loading = false;

    QTabWidget* m_tabs = nullptr;
    QWidget* m_infoTab = nullptr;
    QWidget* m_serverTab = nullptr;
    QWidget* m_advancedTab = nullptr;
    QWidget* m_specialTab = nullptr;
    QHash<QString, FieldWidgets> m_fields;
    QLabel* m_type = nullptr;
    QLabel* m_trunkDescription = nullptr;
    QCheckBox* m_active = nullptr;
    QCheckBox* m_default = nullptr;
    QCheckBox* m_usesRingTone = nullptr;
    QComboBox* m_ringTonePopup = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_testButton = nullptr;
    QLabel* m_testResult = nullptr;
    ConnectionTester* m_tester = nullptr;
    QTableWidget* m_specialTable = nullptr;
    QHash<KVAdvancedConfigurationPanelController*, AdvancedPanelView*> m_advancedViews;
    QPointer<AdvancedPanelView> m_shownAdvancedView;
};
