#pragma once

// Whether the user may change the settings of connections whose plug-in
// asks for it: the polkit action "org.orvane.Orvane.modify-connections"
// (policy file share/polkit-1/actions/org.orvane.Orvane.policy). The
// preferences window asks through this interface, so that tests put their
// own answer in place of the system's.

#include <QObject>
#include <QString>

#include <functional>

class ConnectionSettingsAuthority
{
public:
    static constexpr const char* kModifyConnectionsAction = "org.orvane.Orvane.modify-connections";

    virtual ~ConnectionSettingsAuthority() = default;
    // Asks without a password dialog (interactive false) or lets the desktop
    // ask the user (true); done hears whether the action is allowed.
    virtual void checkAuthorization(bool interactive, std::function<void(bool authorized)> done) = 0;
};

// The system's polkit authority on the system bus. Without polkit the
// settings stay unlocked (one log line): nothing else could unlock them.
class PolkitAuthority : public QObject, public ConnectionSettingsAuthority
{
    Q_OBJECT
public:
    explicit PolkitAuthority(QObject* parent = nullptr);
    void checkAuthorization(bool interactive, std::function<void(bool authorized)> done) override;
};
