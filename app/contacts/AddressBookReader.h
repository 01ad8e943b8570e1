#pragma once

// Reads vCard files into the cards the address book keeps. A first reading
// of a vdir (one file per person) is mostly opening and parsing 50,000 small
// files, so the files are shared out among threads, one per core; each file
// is read with a few system calls into a buffer its thread reuses, and its
// cards come out compact (AddressBookCard) with the text the search index
// needs. Pictures are checked but left in the file; photoOfCard() reads one
// when a contact is shown.

#include "contacts/AddressBookCard.h"
#include "contacts/AddressBookFolderScanner.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <string>
#include <vector>

class AddressBookReader
{
public:
    // Files larger than this are not read (a vCard export of 100,000 cards
    // without pictures is far smaller).
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;

    struct File
    {
        // The stamp of the file that was read (its size, time and inode
        // when it was opened); size -1 when it has gone.
        AddressBookFileStamp stamp;
        std::vector<AddressBookCard> cards;
        // The searched text of each card (AddressBookIndex::searchedText).
        std::vector<std::string> searchedTexts;
        // "<path>: what was wrong", at most one line for the file.
        QStringList problems;
    };

    // The files in the order given; many are read by several threads.
    static std::vector<File> read(const QList<AddressBookFileStamp>& files);
    static File readOne(const AddressBookFileStamp& file, QByteArray& buffer);

    // The picture of a card left in its file (photoFile, photoCard and the
    // card's place in the file), when the card there still has the record's
    // UID; else nothing. Reads only that card's bytes.
    static QByteArray photoOfCard(const VCardRecord& record);
};
