#pragma once

// The "Call Handling" pane: the call script with its path and the number
// format its handlers get, the applications that open telephone links
// (a choice only for schemes with two or more registered applications),
// bringing the application to the front when a call comes in, and a button
// that shows the caller-ID window with sample callers.

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

class LinkHandlerChoice;
class QCheckBox;
class QComboBox;
class QLabel;
class UserDefaults;

class CallHandlingPane : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        UserDefaults* defaults = nullptr;
        LinkHandlerChoice* linkHandlers = nullptr;
        QString applicationName = QStringLiteral("Orvane");
        // The built-in scripts' folder (their paths read "built-in").
        QString builtInScriptFolder;
        std::function<void(const QVariantMap& caller)> showCallerID;
    };

    explicit CallHandlingPane(const Parts& parts, QWidget* parent = nullptr);

    // scripts: built-in ones by file name, the others by full path.
    void setScriptFiles(const QStringList& scripts);
    void load();
    void save();
    // updateURISchemeHandlerGUI
    void updateLinkHandlers();
    // testGhostWindowAction: the sample caller of the n-th click.
    static QVariantMap sampleCaller(int click);

    QComboBox* scriptPopup() const { return m_scriptPopup; }
    QComboBox* handlerPopup(const QString& scheme) const { return m_handlerPopups.value(scheme); }
    QLabel* linkDescription() const { return m_linkDescription; }
    void testCallerIDWindow();

private:
    void showScriptPath();
    void handlerChosen(const QString& scheme, int index);

    Parts m_parts;
    QStringList m_scripts;
    QComboBox* m_scriptPopup;
    QLabel* m_scriptPath;
    QComboBox* m_numberFormatPopup;
    QCheckBox* m_bringToFront;
    QLabel* m_linkDescription;
    QHash<QString, QComboBox*> m_handlerPopups;
    QHash<QString, QWidget*> m_handlerRows;
    QHash<QString, QStringList> m_handlerIdentifiers;
    int m_testClicks = 0;
};
