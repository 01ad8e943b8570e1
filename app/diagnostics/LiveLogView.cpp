/*
 * Shows the tail of one log file and appends to it as the file grows. follow() picks the file,
 * restartFromEnd() clears the view and puts the read offset near the end, and readNewLines(), run
 * on each watcher notice, reads on from that offset. Bytes after the last newline wait in
 * m_partialLine until their line is complete.
 */
#include "diagnostics/LiveLogView.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QScrollBar>

#include <sys/stat.h>

namespace {

quint64 inodeOf(const QString& path)
{
    struct stat info;
    // Zero when stat fails, so a file that appears or vanishes also counts as a different file.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

} // namespace

LiveLogView::LiveLogView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(kMaximumLines);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LiveLogView::readNewLines);
}

void LiveLogView::follow(const QString& path)
{
    if (!m_path.isEmpty())
        m_watcher.removePath(m_path);
    m_path = path;
    restartFromEnd();
}

void LiveLogView::restartFromEnd()
{
    clear();
    m_partialLine.clear();
    m_inode = inodeOf(m_path);
    const qint64 size = QFileInfo(m_path).size();
    // For a 300000-byte file reading starts at 300000 − 262144 = 37856; a smaller file is read
    // from 0.
    m_offset = qMax<qint64>(0, size - kInitialBytes);
    // Begin at a line start when the read does not start at the beginning.
    if (m_offset > 0) {
        QFile file(m_path);
        // A byte other than a newline before the offset means the offset lies inside a line, so
        // the rest of that line is skipped.
        if (file.open(QIODevice::ReadOnly) && file.seek(m_offset - 1) && file.read(1) != "\n") {
            file.readLine();
            m_offset = file.pos();
        }
    }
    if (!m_path.isEmpty() && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
    readNewLines();
}

void LiveLogView::readNewLines()
{
    if (m_path.isEmpty())
        return;
    // Replaced files drop out of the watcher; take the new one up.
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A shorter file was truncated and a new inode means the file was replaced; either way the old
    // offset no longer applies.
    if (file.size() < m_offset || inodeOf(m_path) != m_inode) {
        restartFromEnd();
        return;
    }
    file.seek(m_offset);
    const QByteArray bytes = m_partialLine + file.readAll();
    m_offset = file.pos();
    // For the bytes "a\nb" end is 1: "a" is shown and "b" is kept; with no newline at all
    // everything is kept and nothing shown.
    const qsizetype end = bytes.lastIndexOf('\n');
    m_partialLine = bytes.mid(end + 1);
    if (end < 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    // The view follows the new end only if the user was already at the end, so reading older lines
    // is not disturbed.
    const bool atEnd = bar->value() == bar->maximum();
    // Log lines are shown as plain text, whatever they contain.
    appendPlainText(QString::fromUtf8(bytes.left(end)));
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString LiveLogView::textToCopy() const
{
    QString selected = textCursor().selectedText();
    // selectedText() separates lines with U+2029, which is turned back into newlines for the
    // clipboard.
    if (!selected.isEmpty())
        return selected.replace(QChar::ParagraphSeparator, u'\n');
    return toPlainText();
}
