/*
 * Edits the LDAP directory settings and the favorites group, stored in user defaults, while the
 * LDAP password goes through PreferencesManager. load() fills the widgets from defaults and starts
 * an asynchronous password lookup. save() writes back only values that differ. m_passwordEdited
 * links the two: once the user types a password, a late lookup result does not overwrite it.
 */
#include "preferences/ContactsPane.h"

#include "core/PreferencesManager.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QString l10n(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

} // namespace

ContactsPane::ContactsPane(UserDefaults* defaults, PreferencesManager* preferences, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_preferences(preferences),
      m_enabled(new QCheckBox(l10n("Search an LDAP directory", "Search an LDAP directory"))), m_server(new QLineEdit),
      m_userDN(new QLineEdit), m_searchBase(new QLineEdit), m_password(new QLineEdit), m_passwordNote(new QLabel),
      m_favorites(new QComboBox)
{
    // The object names equal the defaults keys, so ldapField() can find a field by its defaults
    // key.
    m_server->setObjectName(QStringLiteral("LDAPServer"));
    m_userDN->setObjectName(QStringLiteral("LDAPUserDN"));
    m_searchBase->setObjectName(QStringLiteral("LDAPSearchBase"));
    m_server->setPlaceholderText(QStringLiteral("ldap://ldap.example.com"));
    m_userDN->setPlaceholderText(QStringLiteral("cn=reader,dc=example,dc=com"));
    m_searchBase->setPlaceholderText(QStringLiteral("ou=people,dc=example,dc=com"));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordNote->setWordWrap(true);
    m_passwordNote->setText(l10n("LDAP password note", "The password is kept in your keyring, not in a file."));
    m_passwordNote->setStyleSheet(QStringLiteral("color: palette(mid);"));

    auto* directory = new QGroupBox(l10n("Directory", "Directory"));
    auto* form = new QFormLayout(directory);
    form->addRow(m_enabled);
    form->addRow(l10n("Server:", "Server:"), m_server);
    form->addRow(l10n("Bind name (DN):", "Bind name (DN):"), m_userDN);
    form->addRow(l10n("Password:", "Password:"), m_password);
    form->addRow(QString(), m_passwordNote);
    form->addRow(l10n("Search base:", "Search base:"), m_searchBase);

    auto* favorites = new QGroupBox(l10n("Favorites", "Favorites"));
    auto* favoritesForm = new QFormLayout(favorites);
    favoritesForm->addRow(l10n("Favorites group:", "Group of favorites:"), m_favorites);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(directory);
    layout->addWidget(favorites);
    layout->addStretch();
    connect(m_enabled, &QCheckBox::toggled, this, &ContactsPane::updateEnabledState);
    // textEdited fires only on user input, not on setText(), so filling in the looked-up password
    // does not set this flag.
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
}

QLineEdit* ContactsPane::ldapField(const QString& key) const
{
    return findChild<QLineEdit*>(key);
}

void ContactsPane::updateEnabledState()
{
    // The directory fields are usable only while the LDAP checkbox is ticked; the password note
    // stays as it is.
    for (QWidget* field : { static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_userDN),
             static_cast<QWidget*>(m_searchBase), static_cast<QWidget*>(m_password) })
        field->setEnabled(m_enabled->isChecked());
}

void ContactsPane::load(const QStringList& groups)
{
    m_enabled->setChecked(m_defaults->boolForKey(QStringLiteral("LDAPEnabled")));
    const QString server = m_defaults->stringForKey(QStringLiteral("LDAPServer"));
    const QString userDN = m_defaults->stringForKey(QStringLiteral("LDAPUserDN"));
    m_server->setText(server);
    m_userDN->setText(userDN);
    m_searchBase->setText(m_defaults->stringForKey(QStringLiteral("LDAPSearchBase")));
    // The field is emptied until the lookup answers, and the lookup is made only when directory,
    // server and bind name are all set.
    m_password->clear();
    m_passwordEdited = false;
    if (m_enabled->isChecked() && !server.isEmpty() && !userDN.isEmpty()) {
        m_preferences->ldapPasswordForServer(server, userDN, [pane = QPointer<ContactsPane>(this)](const QString& password) {
            if (pane && !pane->m_passwordEdited)
                pane->m_password->setText(password);
        });
    }
    m_favorites->clear();
    // The "(none)" entry carries empty data, which save() treats as no favorites group.
    m_favorites->addItem(l10n("Favorites: none", "(none)"), QString());
    for (const QString& group : groups)
        m_favorites->addItem(group, group);
    const QString favorite = m_defaults->stringForKey(QStringLiteral("FavoritesCategory"));
    // A stored group that is no longer among the groups is appended so it stays selectable; with
    // no stored group, findData returns -1 and qMax selects "(none)".
    if (!favorite.isEmpty() && m_favorites->findData(favorite) < 0)
        m_favorites->addItem(favorite, favorite);
    m_favorites->setCurrentIndex(qMax(0, m_favorites->findData(favorite)));
    updateEnabledState();
}

// Writes only on a real change, so an unchanged pane does not rewrite defaults.
void ContactsPane::storeText(const QString& key, const QString& text)
{
    if (m_defaults->stringForKey(key) != text)
        m_defaults->setString(text, key);
}

void ContactsPane::save()
{
    if (m_defaults->boolForKey(QStringLiteral("LDAPEnabled")) != m_enabled->isChecked())
        m_defaults->setBool(m_enabled->isChecked(), QStringLiteral("LDAPEnabled"));
    const QString server = m_server->text().trimmed();
    const QString userDN = m_userDN->text().trimmed();
    storeText(QStringLiteral("LDAPServer"), server);
    storeText(QStringLiteral("LDAPUserDN"), userDN);
    storeText(QStringLiteral("LDAPSearchBase"), m_searchBase->text().trimmed());
    const QString password = m_password->text();
    // An empty password field leaves the stored password alone rather than erasing it; the result
    // of storing it is ignored.
    if (m_enabled->isChecked() && !server.isEmpty() && !userDN.isEmpty() && !password.isEmpty())
        m_preferences->setLDAPPassword(password, server, userDN, [](bool) {});
    m_passwordEdited = false;
    const QString favorite = m_favorites->currentData().toString();
    // "(none)" removes the key, but only when a non-empty value is stored.
    if (favorite.isEmpty()) {
        if (m_defaults->objectForKey(QStringLiteral("FavoritesCategory")).isValid()
            && !m_defaults->stringForKey(QStringLiteral("FavoritesCategory")).isEmpty())
            m_defaults->removeObjectForKey(QStringLiteral("FavoritesCategory"));
    } else {
        storeText(QStringLiteral("FavoritesCategory"), favorite);
    }
}
