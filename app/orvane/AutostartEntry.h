#pragma once

// "Start Orvane when I log in": the XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/org.orvane.Orvane.desktop) that the desktop
// session runs at login. Written atomically when switched on, removed when
// switched off; an entry the user disabled in the session settings
// (Hidden=true or X-GNOME-Autostart-enabled=false) counts as off.

#include <QString>

class AutostartEntry
{
public:
    // folder: the autostart folder (default: the user's); command: what the
    // entry runs (default: this program).
    explicit AutostartEntry(const QString& folder = {}, const QString& command = {});

    QString path() const;
    bool isEnabled() const;
    // False with the reason in *error when the entry cannot be written or removed.
    bool setEnabled(bool enabled, QString* error);

private:
    QString m_folder;
    QString m_command;
};
