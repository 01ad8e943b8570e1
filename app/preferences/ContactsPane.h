#pragma once

// The "Contacts" pane: the LDAP directory (server, bind name, search base
// and the password, which goes into the keyring, never into the settings
// file) and the favourites group. Values are read when the window is shown
// and stored when it closes.

#include <QWidget>

class PreferencesManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class UserDefaults;

class ContactsPane : public QWidget
{
    Q_OBJECT
public:
    ContactsPane(UserDefaults* defaults, PreferencesManager* preferences, QWidget* parent = nullptr);

    // Reads the settings and (from the keyring) the password; groups: the
    // address-book group names for the favourites choice.
    void load(const QStringList& groups);
    void save();

    QCheckBox* ldapEnabled() const { return m_enabled; }
    QLineEdit* ldapField(const QString& key) const;
    QLineEdit* passwordField() const { return m_password; }
    QComboBox* favoritesPopup() const { return m_favorites; }

private:
    void updateEnabledState();
    void storeText(const QString& key, const QString& text);

    UserDefaults* m_defaults;
    PreferencesManager* m_preferences;
    QCheckBox* m_enabled;
    QLineEdit* m_server;
    QLineEdit* m_userDN;
    QLineEdit* m_searchBase;
    QLineEdit* m_password;
    QLabel* m_passwordNote;
    QComboBox* m_favorites;
    bool m_passwordEdited = false;
};
