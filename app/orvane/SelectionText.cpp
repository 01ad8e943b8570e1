/*
 * Reads the selected text for the dial-selection command. It prefers the primary selection when
 * the platform has one, otherwise it uses the clipboard. The text is trimmed, and a missing or
 * blank text yields an empty text plus a localized error, logged under TraceService.
 */
#include "orvane/SelectionText.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QClipboard>
#include <QMimeData>

namespace {

const KVTraceKey kTraceService("TraceService");

const QMimeData* offeredData(const QClipboard* clipboard)
{
    if (clipboard->supportsSelection()) {
        const QMimeData* selection = clipboard->mimeData(QClipboard::Selection);
        // A selection that exists but offers no formats, as when nothing is selected, falls
        // through to the clipboard.
        if (selection && !selection->formats().isEmpty())
            return selection;
    }
    return clipboard->mimeData(QClipboard::Clipboard);
}

} // namespace

SelectionText::Result SelectionText::read(const QClipboard* clipboard)
{
    const QMimeData* data = clipboard ? offeredData(clipboard) : nullptr;
    if (!data || !data->hasText()) {
        KVLog::logFunctionName("callNumberService", true, KVLogCondition::traceKey(kTraceService),
            "Pasteboard does not contain a string");
        return { {}, KVLocalized("Orvane", "Pasteboard does not contain a string.",
                         "Pasteboard does not contain a string.") };
    }
    // Trimming turns "  +1 555 0100 " into "+1 555 0100"; text of only whitespace becomes empty
    // and takes the second error.
    const QString text = data->text().trimmed();
    if (text.isEmpty()) {
        KVLog::logFunctionName("callNumberService", true, KVLogCondition::traceKey(kTraceService),
            "Error in retrieving string from pasteboard");
        return { {}, KVLocalized("Orvane", "Error in retrieving string from pasteboard.",
                         "Error in retrieving string from pasteboard.") };
    }
    return { text, {} };
}
