#pragma once

// The widgets of a plug-in's advanced settings panel, built from the
// plug-in's user-interface file and bound to the panel controller:
//  - a widget with the property "kvConfigurationKey" edits that key of the
//    bound configuration (line edits as text, check boxes as "YES"/"NO",
//    combo boxes by their "kvItemValues" list or, without one, as text);
//  - a combo box with "kvChoicesProperty" lists the controller's property
//    of that name; a configured value missing from it stays listed, marked
//    missing;
//  - a label with "kvTextProperty" shows the controller's text of that
//    name and is hidden while it is empty.
// One view serves the controller for every connection: the controller's
// configurationChanged() refreshes the controls.

#include <QPointer>
#include <QWidget>

class KVAdvancedConfigurationPanelController;

class AdvancedPanelView : public QWidget
{
    Q_OBJECT
public:
    // Null when the file cannot be loaded (logged).
    static AdvancedPanelView* create(KVAdvancedConfigurationPanelController* controller, QWidget* parent = nullptr);

    void refresh();
    void setEditable(bool editable);
    // The " (missing)" mark of a configured device that is gone.
    static QString missingMark();

private:
    AdvancedPanelView(KVAdvancedConfigurationPanelController* controller, QWidget* content, QWidget* parent);
    void bind(QWidget* widget);
    void store(QWidget* widget, const QVariant& value);
    void refreshWidget(QWidget* widget);

    QPointer<KVAdvancedConfigurationPanelController> m_controller;
    QList<QWidget*> m_bound;
    bool m_refreshing = false;
};
