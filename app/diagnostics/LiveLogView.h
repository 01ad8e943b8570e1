#pragma once

// A read-only view of the end of a log file that follows what is appended:
// the last lines when it starts, then every new complete line as the file
// grows (told by the file-system watcher, no polling). A file that shrinks
// or is replaced is read again from its end.

#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QString>

class LiveLogView : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaximumLines = 2000;
    // How much of an existing file is read when following starts.
    static constexpr qint64 kInitialBytes = 256 * 1024;

    explicit LiveLogView(QWidget* parent = nullptr);

    void follow(const QString& path);
    const QString& path() const { return m_path; }
    // The selected text, or every line shown when nothing is selected.
    QString textToCopy() const;

public Q_SLOTS:
    // Reads what was appended since the last read.
    void readNewLines();

private:
    void restartFromEnd();

    QString m_path;
    QFileSystemWatcher m_watcher;
    qint64 m_offset = 0;
    QByteArray m_partialLine;
    quint64 m_inode = 0;
};
