#pragma once

// A rich-text (RTF) document on disk that grows by appending coloured
// paragraphs. The file always stays a complete document: it ends with the
// closing brace, and each new paragraph is written over that brace together
// with a new one, so appending costs the same whatever the size of the file
// and the earlier content is never read or written again.
//
//   {\rtf1\ansi\ansicpg1252\deff0{\fonttbl...}{\colortbl;...}\f0\fs20
//   {\cf12 -[(Foo *)0x5581 bar], message}\par
//   }
//
// The colour table is fixed: the named colours of palette(). A file that
// does not begin with this writer's header or does not end with "}" (written
// by something else, or cut short) is kept as "<file>.broken" and a new
// document is started. Appends take an exclusive lock on the file, so two
// processes writing one file do not interleave inside a paragraph.

#include "KVFoundation/KVFoundationExport.h"

#include <QByteArray>
#include <QList>
#include <QString>

class KVFOUNDATION_EXPORT KVRichTextLogFile
{
public:
    struct NamedColor
    {
        const char* name; // "red", as in the palette accessor "redColor"
        quint8 red, green, blue;
    };
    // The palette, in colour-table order (index 0 is black).
    static const QList<NamedColor>& palette();
    // The palette index of a colour name: "redColor", "red" or "Red"; 0
    // (black) for a missing or unknown name.
    static int paletteIndexOfColorName(const QString& name);

    // The header every file of this writer begins with.
    static QByteArray header();
    // One paragraph as RTF: braces and backslashes escaped, non-ASCII as
    // \uN\'3f, tabs as \tab, line breaks as \line, other control characters
    // dropped.
    static QByteArray paragraph(const QString& text, int paletteIndex);

    explicit KVRichTextLogFile(const QString& path);
    const QString& path() const { return m_path; }

    // Appends one paragraph; false (with errorString()) when the file cannot
    // be written.
    bool append(const QString& text, int paletteIndex);
    QString errorString() const { return m_error; }

private:
    enum class Outcome { Written, Failed, NotADocument };
    static Outcome appendLocked(int fd, qint64 size, const QByteArray& entry);

    QString m_path;
    QString m_error;
};
