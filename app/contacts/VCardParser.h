#pragma once

// Reads the cards of one vCard file (2.1, 3.0 or 4.0; several cards per file).
// Splitting a file into cards is separate from parsing one card, so that a
// damaged card costs only itself. The parser behind it stays in the .cpp.

#include "contacts/VCardRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The parser's card type (libebook-contacts), named here without its header.
typedef struct _EVCard EVCard;

struct VCardParseResult
{
    QList<VCardRecord> records;
    // What was wrong with the file, one short text each ("truncated card at
    // the end", "broken photo in card 3"); the cards that could be read are
    // in records all the same.
    QStringList problems;
};

class VCardParser
{
public:
    // A photo (decoded) larger than this is left out of its card: no caller
    // picture is that large, and the card comes from outside.
    static constexpr qsizetype kMaximumPhotoBytes = 8 * 1024 * 1024;

    enum class Photos {
        // The picture's bytes go into the record.
        Decode,
        // A readable picture is checked and left in the file: the record
        // names origin, the card's position and its place in the bytes
        // (photoFile, photoCard, photoCardOffset, photoCardLength).
        LeaveInFile,
    };

    // origin names the file; a card without UID gets "<origin>#<n>" (n counts
    // the cards of the file from 1), which stays the same while the file does.
    static VCardParseResult parse(const QByteArray& bytes, const QString& origin, Photos photos = Photos::Decode);

    // The record of a card that is already parsed (an address-book service's
    // contact is such a card). Pictures given only as a link are left out.
    static VCardRecord recordFromCard(EVCard* card);

    // The text of every complete BEGIN:VCARD ... END:VCARD block, in order
    // (views into bytes). A block still open at the end sets truncated.
    static QList<QByteArrayView> splitCards(QByteArrayView bytes, bool* truncated);

    // The lines of a block that the record is made of (folded lines and
    // quoted-printable soft line breaks joined), as the parser reads them:
    // the properties no record keeps (addresses, notes, revision stamps,
    // keys, sounds, ...) are left out before the parser sees them.
    static QByteArray relevantLines(QByteArrayView block);
    // The same into a buffer that is reused from card to card.
    static void relevantLines(QByteArrayView block, QByteArray& lines);

    // A block that is not valid UTF-8 is an old export in a legacy character
    // set: its non-ASCII lines are converted from their CHARSET (else
    // Windows-1252) to UTF-8.
    static QByteArray toUtf8Card(const QByteArray& block);

    // "urn:uuid:1234" and "1234" name the same card; UIDs are kept in the
    // second form.
    static QString plainUid(const QString& uid);
};
