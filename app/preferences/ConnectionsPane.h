#pragma once

// The "Connections" pane: the list of the telephone connections (inactive
// ones dimmed), "+" (one installed type is added at once, several are
// offered in a dialog), "−", the selected connection's settings and the
// lock for connections whose plug-in asks for an authorization. With no
// connection at all it says how to begin.

#include <QPointer>
#include <QWidget>

class ConnectionSettingsAuthority;
class ConnectionSettingsView;
class KVAlertPresenter;
class KVConnectionManager;
#include "KVTelephony/KVTelephonyConnection.h"
class QLabel;
class QListWidget;
class QPushButton;
class RingTonePlayer;
class UserDefaults;

class ConnectionsPane : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        KVConnectionManager* manager = nullptr;
        UserDefaults* defaults = nullptr;
        KVAlertPresenter* alerts = nullptr;
        ConnectionSettingsAuthority* authority = nullptr;
        RingTonePlayer* ringTonePlayer = nullptr;
    };

    explicit ConnectionsPane(const Parts& parts, QWidget* parent = nullptr);

    // The connection types in menu order: "IP Phone", "Telbrix", "Tiptel
    // USB" first when installed, the others after them without regard to case.
    static QStringList orderedTypeNames(const QStringList& names);

    // Reloads the list from the manager (first: the window opens for the
    // first time, so an inactive selection moves to an active connection).
    void updateConnectionList(bool firstOpen = false);
    void commitEditing();

    // The "+" button: adds a connection, asking for the type when several are installed.
    void addConnection();
    KVTelephonyConnection* addConnectionOfType(const QString& typeName);
    void removeConnection();

    KVTelephonyConnection* selectedConnection() const;
    void selectConnection(KVTelephonyConnection* connection);
    QListWidget* connectionList() const { return m_list; }
    ConnectionSettingsView* settingsView() const { return m_settings; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* lockButton() const { return m_lockButton; }
    // Without an authority (tests, a build without polkit) nothing is locked.
    bool selectedConnectionSettingsAreUnlocked() const
    {
        return m_unlocked || !m_parts.authority || !selectionNeedsAuthorization();
    }

private:
    void selectionChanged();
    void redrawRows();
    void toggleDefaultConnection(KVTelephonyConnection* connection);
    bool selectionNeedsAuthorization() const;
    void updateSelectedConnectionSettingsAreUnlocked();
    void lockClicked();
    void askAuthority(bool interactive);

    Parts m_parts;
    QListWidget* m_list;
    QLabel* m_emptyHint;
    ConnectionSettingsView* m_settings;
    QPushButton* m_addButton;
    QPushButton* m_removeButton;
    QPushButton* m_lockButton;
    QLabel* m_lockText;
    QPointer<KVTelephonyConnection> m_shown;
    bool m_unlocked = false;
    bool m_askedAuthority = false;
};
