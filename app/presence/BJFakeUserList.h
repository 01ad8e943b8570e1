#pragma once

// Made-up colleagues for screenshots of the Local Users window: with the
// setting "EnableBonjourWindowScreenshotMode" on, the users come from the
// property list "fakeBonjourListConfiguration.plist" in the user's data
// folder instead of the network. It holds an array of dictionaries with
// "remoteUser" (name) and "connectionState" (line state), optionally
// "remoteUserImagePath" (picture file) and "contactName" (party name).

#include "presence/BJPeer.h"

#include <QList>
#include <QString>

namespace BJFakeUserList {

QString standardPath();
// Entry i (from 1) is the user "Testclient i" with line "000i"; the first
// entry without a mandatory key ends the list (with a log line).
QList<BJPeer> read(const QString& path);

} // namespace BJFakeUserList
