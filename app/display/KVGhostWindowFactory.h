#pragma once

// The windows the arbiter drives, seen through the few operations it needs.
// The real ones are the ghost windows (KVGhostWidgetFactory); tests record
// the calls instead.

#include <QString>
#include <QVariantMap>

#include <memory>

class KVCallerIDDisplayWindow
{
public:
    virtual ~KVCallerIDDisplayWindow() = default;
    virtual bool displaysInformationForUid(const QString& uid) const = 0;
    // Hands the caller information to the block of its line; answers whether
    // the block took it (a worse source than the one shown is ignored).
    virtual bool changeContactViewWithDictionary(const QVariantMap& dictionary) = 0;
    virtual void addContactViewWithDictionary(const QVariantMap& dictionary) = 0;
    // Shows the window above others without activating the application.
    virtual void orderFrontRegardless() = 0;
};

class KVConnectionStatusDisplayPanel
{
public:
    virtual ~KVConnectionStatusDisplayPanel() = default;
    virtual void reinitializeWithText(const QString& text) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

class KVGhostWindowFactory
{
public:
    virtual ~KVGhostWindowFactory() = default;
    virtual std::unique_ptr<KVCallerIDDisplayWindow> createCallerIDWindow(const QVariantMap& firstDictionary) = 0;
    virtual std::unique_ptr<KVConnectionStatusDisplayPanel> createConnectionStatusPanel(const QString& text) = 0;
};
