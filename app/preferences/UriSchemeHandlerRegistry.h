#pragma once

// The desktop's registry of the applications that open a link scheme
// ("x-scheme-handler/tel" and so on): the applications whose desktop entry
// names the scheme, the default one (mimeapps.list) and the choice of a new
// default. GIO does the work; its header stays in the .cpp file.

#include <QList>
#include <QString>

class UriSchemeHandlerRegistry
{
public:
    struct Handler
    {
        QString identifier;   // desktop entry id ("org.orvane.Orvane.desktop")
        QString displayName;
    };

    virtual ~UriSchemeHandlerRegistry() = default;
    virtual QList<Handler> handlersForScheme(const QString& scheme) = 0;
    // Empty when no default is set.
    virtual QString defaultHandlerForScheme(const QString& scheme) = 0;
    virtual bool setDefaultHandlerForScheme(const QString& scheme, const QString& identifier) = 0;
};

class GioUriSchemeHandlerRegistry : public UriSchemeHandlerRegistry
{
public:
    QList<Handler> handlersForScheme(const QString& scheme) override;
    QString defaultHandlerForScheme(const QString& scheme) override;
    bool setDefaultHandlerForScheme(const QString& scheme, const QString& identifier) override;

    // Whether a desktop entry of that id is installed.
    static bool isInstalled(const QString& identifier);
    // Writes the user's own desktop entry for this program (in
    // $XDG_DATA_HOME/applications) when none is installed, so that a program
    // run from where it was built can be chosen as a handler too.
    static bool registerRunningProgram(const QString& identifier, const QString& name);
};
