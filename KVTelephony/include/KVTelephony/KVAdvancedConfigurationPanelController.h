#pragma once

// The controller of a plug-in's advanced settings panel. It edits a
// connection's display configuration in place; the plug-in keeps one
// controller and rebinds it when the preferences window switches connections.
// The widgets (the view and its controls) are made by a subclass on the
// application's side, which overrides loadWindow(); this base holds the
// binding: value()/setValue() read and write the bound dictionary.

#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KVTELEPHONY_EXPORT KVAdvancedConfigurationPanelController : public QObject
{
    Q_OBJECT
public:
    // initWithNibPath:configuration:. The dictionary is not owned; owner, when
    // given, is the object that holds it (the binding is dropped when the
    // owner goes away).
    KVAdvancedConfigurationPanelController(const QString& nibPath, QVariantMap* configuration,
                                           QObject* owner = nullptr, QObject* parent = nullptr);
    ~KVAdvancedConfigurationPanelController() override;

    QString nibPath() const { return m_nibPath; }

    // The bound dictionary; null when none is bound or its owner is gone.
    QVariantMap* configuration() const;
    void setConfiguration(QVariantMap* configuration, QObject* owner = nullptr);

    // The binding: reads and writes keys of the bound dictionary.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

    // Loads the panel (once) so that advancedView() is set; the base has no
    // widgets and only calls awakeFromNib().
    void loadWindowIfNeeded();
    bool isWindowLoaded() const { return m_windowLoaded; }
    // Records the view's height as loaded (its "height" property, 0 without a view).
    virtual void awakeFromNib();

    QObject* advancedView() const { return m_advancedView; }
    QObject* configurationController() const { return m_configurationController; }
    double initialHeightOfAdvancedViewContainer() const { return m_initialHeightOfAdvancedViewContainer; }

    // End the current modal session normally / abort it.
    void doOK();
    void doCancel();

Q_SIGNALS:
    // The bound dictionary changed (rebinding or a written value); the widget
    // side refreshes its controls.
    void configurationChanged();
    void modalSessionEnded(bool accepted);

protected:
    // Widget side: builds the view and sets it with setAdvancedView().
    virtual void loadWindow();
    void setAdvancedView(QObject* view) { m_advancedView = view; }
    void setConfigurationController(QObject* controller) { m_configurationController = controller; }

private:
    QString m_nibPath;
    QVariantMap* m_configuration = nullptr;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    QPointer<QObject> m_advancedView;
    QPointer<QObject> m_configurationController;
    double m_initialHeightOfAdvancedViewContainer = 0;
    bool m_windowLoaded = false;
};
