#pragma once

// The rows of the free key/value editor of a connection: every key of the
// connection's display configuration that has no field of its own, sorted
// without regard to case. Rows are added, removed and edited; saving writes
// them back into the configuration: keys of removed rows and former names of
// renamed keys go, every listed key gets its trimmed value (an empty value
// removes the key). Keys that have a field of their own (or are kept by the
// plug-ins) are never listed and never touched, whatever is typed.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class SpecialSettingsTable
{
public:
    static const QSet<QString>& protectedKeys();

    void load(const QVariantMap& configuration);
    void save(QVariantMap* configuration);

    int rowCount() const { return int(m_rows.size()); }
    QString key(int row) const { return m_rows.at(row).key; }
    QString value(int row) const { return m_rows.at(row).value; }
    // Appends an empty row; answers its index.
    int addRow();
    void removeRow(int row);
    void setKey(int row, const QString& key);
    void setValue(int row, const QString& value);

private:
    struct Row
    {
        QString key;
        QString value;
        QString loadedKey; // the key as loaded; empty for an added row
    };
    QList<Row> m_rows;
    QStringList m_keysToBeRemoved;
};
