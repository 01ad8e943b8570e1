#pragma once

// What the Logging window edits: groups of trace keys ("categories", from the
// resource LoggingConfig.json) switched on and off as a whole, and single
// trace keys set by hand ("individual settings"), as one list of rows.
//
// The first category is the base category and always on. The categories'
// states are kept in the user default "LoggingCategoryActivation" (an array
// of booleans); an individual row named N stands for the user default
// "TraceN". writeBack() stores the rows as trace keys; a key that belongs to
// an active category is on even when an inactive category or an individual
// row names it too.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class UserDefaults;

struct LoggingCategory
{
    QString displayName;
    QStringList contents;
};

struct LoggingRow
{
    QString displayName;
    bool state = false;
};

class LoggingConfiguration
{
public:
    static constexpr const char* kResourceName = "LoggingConfig.json";

    // The categories of the file; when it cannot be read (or holds no
    // category) one line is logged and the base category alone is used.
    static QList<LoggingCategory> loadCategories(const QString& path);
    // The resource in the application's resources.
    static QString resourcePath();

    LoggingConfiguration(UserDefaults& defaults, const QList<LoggingCategory>& categories);

    const QList<LoggingCategory>& baseLoggingConfig() const { return m_categories; }
    const QSet<QString>& traceDefaultKeysInBaseLoggingConfig() const { return m_categoryKeys; }
    const QList<bool>& loggingCategoryActivations() const { return m_activations; }
    // The individual trace keys found at creation, with their values.
    const QVariantMap& traceDefaultsDict() const { return m_individual; }
    const QStringList& sortedConfiguredTraceDefaultsKeys() const { return m_sortedIndividualKeys; }

    // One row per category (in file order), then one per individual setting.
    const QList<LoggingRow>& rows() const { return m_rows; }
    qsizetype categoryCount() const { return m_categories.size(); }
    bool isCategoryRow(qsizetype row) const { return row < categoryCount(); }
    // The base category's check box cannot be changed.
    bool isStateEditable(qsizetype row) const { return row != 0; }

    // A new individual row: empty name, on.
    void addSetting();
    // Removes an individual row and, when it has a name, its trace key at
    // once; false for a category row or a row that does not exist.
    bool removeSetting(qsizetype row);
    void setState(qsizetype row, bool state);
    // The name of an individual row: trimmed, and a typed "Trace" prefix is
    // dropped ("TraceLDAP" and "LDAP" both name the key TraceLDAP).
    void setLoggingName(qsizetype row, const QString& name);

    // Stores the category states and the trace keys (one write of the
    // settings file).
    void writeBack();

private:
    UserDefaults& m_defaults;
    QList<LoggingCategory> m_categories;
    QSet<QString> m_categoryKeys;
    QList<bool> m_activations;
    QVariantMap m_individual;
    QStringList m_sortedIndividualKeys;
    QList<LoggingRow> m_rows;
};
