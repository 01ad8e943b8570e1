#pragma once

// The text a user selected in any program, for "Dial selected number": the
// primary selection (X11 and Wayland keep the last selected text there), or
// the clipboard when there is no selection. Holding no text (an image,
// nothing at all) is an error with a sentence for the user.

#include <QString>

class QClipboard;

class SelectionText
{
public:
    // Either the text or the error.
    struct Result
    {
        QString text;
        QString error;
    };

    static Result read(const QClipboard* clipboard);
};
