#pragma once

// The ring tones the user can choose from: the files of the built-in
// "RingTones" folder, then those of the user's, the computer's and the
// site's "RingTones" folders (names beginning with "." left out), each shown
// by its file name without extension.

#include <QList>
#include <QString>
#include <QStringList>

struct RingTone
{
    QString path;
    QString name;
};

namespace RingTones {

QStringList folders();
QList<RingTone> inFolders(const QStringList& folders);
inline QList<RingTone> available() { return inFolders(folders()); }

} // namespace RingTones
