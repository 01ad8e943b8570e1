#pragma once

// Which application opens telephone links ("call:", "callto:", "tel:")
// and the product's own scheme: the handlers registered for a scheme, with
// this application always among them, the default one, and the choice of a
// new default. With one handler only, or no default at all, this application
// becomes the default; the product scheme is always this application's.

#include <QString>
#include <QStringList>

#include <optional>

class UriSchemeHandlerRegistry;

class LinkHandlerChoice
{
public:
    struct Handlers
    {
        QStringList identifiers;
        QStringList displayNames;
        QString defaultIdentifier;
    };

    LinkHandlerChoice(UriSchemeHandlerRegistry* registry, const QString& applicationIdentifier,
        const QString& applicationName);

    // "orvane" (the localised "ABDialerURLScheme").
    static QString productScheme();
    // The schemes the user chooses handlers for, in display order.
    static const QStringList& choosableSchemes();
    // The bit of "DebugURISchemeHandlers" that hides a scheme's choice.
    static int debugBitForScheme(const QString& scheme);
    // "Orvane supports dialing URI types call:, tel:, orvane:" (the singular
    // text with the product scheme alone).
    static QString descriptionText(const QString& applicationName, const QStringList& shownSchemes);

    // getHandlersOfURIScheme: nothing for the product scheme (made this
    // application's) and for an unknown scheme (logged).
    std::optional<Handlers> handlersOfScheme(const QString& scheme);
    bool makeDefault(const QString& scheme, const QString& identifier);

private:
    UriSchemeHandlerRegistry* m_registry;
    QString m_applicationIdentifier;
    QString m_applicationName;
};
