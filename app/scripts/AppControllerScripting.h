#pragma once

// The call-script side of the application delegate: turns each call event
// into a handler call with its texts, in this order:
//
//   incoming          connection name, number, call ID
//   acceptedIncoming  connection name, number, call ID
//   contactFound      connection name, number, call ID, contact name,
//                     organisation, the contact's data source
//   outgoing          connection name, number
//   acceptedOutgoing  connection name, number
//   cleared           connection name
//
// Numbers are converted by the connection to "PhoneNumberFormatForCallScripts".
// With "ProcessCalls" on, the script chosen as "ActiveCallScript" (a path
// beginning with "/", or the name of a built-in script) is queued on the
// launcher. A chosen script that does not exist is reported once in an alert
// and switches the feature off. It also lists the scripts a user can choose
// from the four script folders.

#include "controller/AppControllerServices.h"

#include <QString>
#include <QStringList>

class KVAlertPresenter;
class KVAppleScriptLauncher;
class UserDefaults;

class AppControllerScripting : public CallScriptLauncher
{
public:
    struct Parts
    {
        UserDefaults* defaults = nullptr;
        KVAlertPresenter* alerts = nullptr;
        KVAppleScriptLauncher* launcher = nullptr;
    };

    explicit AppControllerScripting(const Parts& parts);

    void runAppleScriptForIncomingCallWithID(
        const QString& callID, const QString& fromNumber, KVTelephonyConnection* onConnection) override;
    void runAppleScriptForAcceptedIncomingCallWithID(
        const QString& callID, const QString& fromNumber, KVTelephonyConnection* onConnection) override;
    void runAppleScriptForAcceptedOutgoingCallToNumber(
        const QString& number, KVTelephonyConnection* onConnection) override;
    void runAppleScriptForOutgoingCallToNumber(
        const QString& number, KVTelephonyConnection* onConnection) override;
    void runAppleScriptForClearedCallOnConnection(KVTelephonyConnection* connection) override;
    void runAppleScriptForFoundContact(const ContactPtr& contact, const QString& forCall,
        const QString& withNumber, KVTelephonyConnection* onConnection) override;

    // The connection stands first in the parameters; the script gets its name.
    void runAppleScriptHandler(
        const QString& handler, KVTelephonyConnection* connection, const QStringList& parameters);

    // Every script a user can choose: built-in ones by file name, the others
    // by full path; names beginning with "." are left out; sorted without
    // regard to case.
    static QStringList availableScriptFiles();
    // The built-in folder, the user's, the computer's and (when
    // $ORVANE_SITE_DIR is set) the site's "Scripts" folder.
    static QStringList scriptFolders();
    static QString pathToBuiltinScriptFiles();
    // The chosen script's path, or the null text when none is chosen.
    QString pathToActiveCallScriptFile() const;

private:
    QString numberForScripts(const QString& number, KVTelephonyConnection* connection) const;
    void switchOff();

    Parts m_parts;
};
