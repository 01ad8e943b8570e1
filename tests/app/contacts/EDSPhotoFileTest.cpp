// Pictures that the desktop's address-book service keeps as files: only a
// plain file of modest size in a book's photo folder is read, whatever the
// link in the contact says.

#include "contacts/EDSPhotoFile.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns true only when the file opens and every byte is written; a short write counts as
// failure, so the ASSERTs below stop the test before a half-built fixture is read.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(EDSPhotoFile, readsOnlyPlainFilesOfModestSizeInAPhotoFolder)
{
    QTemporaryDir home;
    // The photo folder sits under a temporary home shaped like the address-book store; everything
    // else in that temporary folder counts as outside it.
    const QString photos = home.filePath(QStringLiteral("evolution/addressbook/book-1/photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    ASSERT_TRUE(QDir().mkpath(photos + QStringLiteral("/folder")));
    ASSERT_TRUE(writeFile(photos + QStringLiteral("/nina.png"), "picture"));
    ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("secret")), "not a picture"));
    // A symlink inside the folder that points at a file outside it: its name looks valid, so
    // refusing it has to depend on what the link leads to.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("secret")), photos + QStringLiteral("/link.png")));
    // A named pipe with a picture's name; reading it would block with no writer, so it checks that
    // a file that is not regular is refused before any read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(photos + QStringLiteral("/pipe.png")).constData(), 0600), 0);
    QFile large(photos + QStringLiteral("/large.png"));
    // Resizing to one byte over kMaximumSize makes a file just past the limit without writing its
    // content.
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(EDSPhotoFile::kMaximumSize + 1));
    large.close();

    const auto fileUri = [](const QString& path) { return QUrl::fromLocalFile(path).toString(); };
    struct Case
    {
        const char* what;
        QString uri;
        QByteArray expected;
    };
    // Only the first case expects content; each other case names a path that leaves the folder, is
    // not a plain file, is too large or missing, or is not a local file URI, and expects an empty
    // array.
    const Case cases[] = {
        { "a picture in the folder", fileUri(photos + QStringLiteral("/nina.png")), "picture" },
        { "a link out of the folder", fileUri(photos + QStringLiteral("/link.png")), {} },
        { "dot-dot out of the folder", QStringLiteral("file://") + photos + QStringLiteral("/../../../../secret"), {} },
        { "a file elsewhere", fileUri(home.filePath(QStringLiteral("secret"))), {} },
        { "a pipe", fileUri(photos + QStringLiteral("/pipe.png")), {} },
        { "a folder", fileUri(photos + QStringLiteral("/folder")), {} },
        { "too large", fileUri(photos + QStringLiteral("/large.png")), {} },
        { "missing", fileUri(photos + QStringLiteral("/gone.png")), {} },
        { "on the network", QStringLiteral("https://example.org/evolution/addressbook/b/photos/nina.png"), {} },
        { "on another host", QStringLiteral("file://elsewhere") + photos + QStringLiteral("/nina.png"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString whyNot;
        EXPECT_EQ(EDSPhotoFile::read(c.uri, &whyNot), c.expected);
        // Content and reason exclude each other: a refusal must say why, and a successful read
        // must leave whyNot empty; the reason is printed when this check fails.
        EXPECT_EQ(whyNot.isEmpty(), !c.expected.isEmpty()) << whyNot.toStdString();
    }
}

} // namespace
