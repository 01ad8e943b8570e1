/*
 * Loads a plug-in's settings panel from its user-interface file, binds every child widget that
 * carries a configuration key or a text property, and moves values both ways between those widgets
 * and the panel controller. User edits go through store() to the controller, and refresh() fills
 * every bound widget back from it. m_refreshing keeps the two directions apart: while widgets are
 * being filled, their change handlers store nothing, and while a value is being stored, the
 * controller's configurationChanged does not start a refresh.
 */
#include "preferences/AdvancedPanelView.h"

#include "KVTelephony/KVAdvancedConfigurationPanelController.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QUiLoader>
#include <QVBoxLayout>

namespace {

// Names of dynamic properties set on widgets in the user-interface file. keyOf answers an empty
// string for a widget without a key.
const char* const kKeyProperty = "kvConfigurationKey";
const char* const kChoicesProperty = "kvChoicesProperty";
const char* const kTextProperty = "kvTextProperty";
const char* const kItemValuesProperty = "kvItemValues";

QString keyOf(const QWidget* widget)
{
    return widget->property(kKeyProperty).toString();
}

} // namespace

QString AdvancedPanelView::missingMark()
{
    return KVLocalized("Orvane", "Device missing mark", " (missing)");
}

// Answers null for a null controller, for a file that cannot be opened and for a file the loader
// cannot build; the last two cases are logged with the file path.
AdvancedPanelView* AdvancedPanelView::create(KVAdvancedConfigurationPanelController* controller, QWidget* parent)
{
    if (!controller)
        return nullptr;
    QFile file(controller->nibPath());
    if (!file.open(QIODevice::ReadOnly)) {
        KVLog::logFunctionName("AdvancedPanelView::create", true, KVLogCondition::always(),
            "cannot read the settings panel %@: %@", controller->nibPath(), file.errorString());
        return nullptr;
    }
    QUiLoader loader;
    QWidget* content = loader.load(&file);
    if (!content) {
        KVLog::logFunctionName("AdvancedPanelView::create", true, KVLogCondition::always(),
            "cannot build the settings panel %@: %@", controller->nibPath(), loader.errorString());
        return nullptr;
    }
    return new AdvancedPanelView(controller, content, parent);
}

AdvancedPanelView::AdvancedPanelView(
    KVAdvancedConfigurationPanelController* controller, QWidget* content, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    layout->addStretch();
    // findChildren searches recursively, so widgets nested inside group boxes are bound as well. A
    // label that has only a text property is bound without a key.
    const QList<QWidget*> widgets = content->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        if (!keyOf(widget).isEmpty() || widget->property(kTextProperty).isValid())
            bind(widget);
    // A configurationChanged caused by store()'s own setValue is ignored because m_refreshing is
    // set at that moment.
    connect(controller, &KVAdvancedConfigurationPanelController::configurationChanged, this, [this] {
        if (!m_refreshing)
            refresh();
    });
    refresh();
}

void AdvancedPanelView::bind(QWidget* widget)
{
    m_bound << widget;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // textEdited fires only on user edits, not on setText from refreshWidget, so filling a
        // field stores nothing. The text is stored trimmed.
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) { store(edit, text.trimmed()); });
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        connect(box, &QCheckBox::toggled, this,
            [this, box](bool on) { store(box, on ? QStringLiteral("YES") : QStringLiteral("NO")); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // activated fires only on a user's choice. The item's data is stored when present (from
        // kvItemValues or the choices list); otherwise the item text is stored.
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            const QVariant itemValue = combo->itemData(index);
            store(combo, itemValue.isValid() ? itemValue : QVariant(combo->itemText(index)));
        });
        if (combo->isEditable())
            connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, combo](const QString& text) { store(combo, text.trimmed()); });
    }
}

void AdvancedPanelView::store(QWidget* widget, const QVariant& value)
{
    if (m_refreshing || !m_controller)
        return;
    // Set around setValue so that the refresh it may trigger does not rewrite the widget the user
    // is editing. Only the labels are refreshed afterwards.
    m_refreshing = true;
    m_controller->setValue(keyOf(widget), value);
    m_refreshing = false;
    // Texts that depend on the value (a device's permission hint).
    for (QWidget* bound : std::as_const(m_bound))
        if (qobject_cast<QLabel*>(bound))
            refreshWidget(bound);
}

void AdvancedPanelView::refresh()
{
    m_refreshing = true;
    for (QWidget* widget : std::as_const(m_bound))
        refreshWidget(widget);
    m_refreshing = false;
}

void AdvancedPanelView::refreshWidget(QWidget* widget)
{
    if (!m_controller)
        return;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // The label's text property names a Qt property of the controller, which is read by name.
        // An unknown name gives an invalid value, so the label ends up empty and hidden.
        const QString text = m_controller->property(widget->property(kTextProperty).toByteArray().constData()).toString();
        label->setText(text);
        label->setVisible(!text.isEmpty());
        return;
    }
    const QVariant value = m_controller->value(keyOf(widget));
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value.toString());
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setChecked(KV::boolValue(value));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Item i takes value i, for as many items as both lists have. A value that is not in the
        // list gives index -1, which clears the selection. Example: values a and b with configured
        // b selects item 1.
        const QStringList itemValues = combo->property(kItemValuesProperty).toStringList();
        if (!itemValues.isEmpty()) {
            for (int i = 0; i < combo->count() && i < itemValues.size(); ++i)
                combo->setItemData(i, itemValues.at(i));
            combo->setCurrentIndex(int(itemValues.indexOf(value.toString())));
            return;
        }
        // The list is rebuilt on every refresh. A configured value that is not among the choices
        // is appended with the missing mark but keeps the bare value as data, so findData below
        // selects it. Example: choices hw:0, value hw:1 gives items "hw:0" and "hw:1 (missing)",
        // and index 1 is selected.
        const QByteArray choicesName = combo->property(kChoicesProperty).toByteArray();
        if (!choicesName.isEmpty()) {
            const QStringList choices = m_controller->property(choicesName.constData()).toStringList();
            combo->clear();
            for (const QString& choice : choices)
                combo->addItem(choice, choice);
            if (!value.toString().isEmpty() && !choices.contains(value.toString()))
                combo->addItem(value.toString() + missingMark(), value.toString());
        }
        // A value with no matching item is shown as edit text, which has an effect only on an
        // editable combo box.
        const int index = combo->findData(value.toString());
        if (index >= 0)
            combo->setCurrentIndex(index);
        else
            combo->setEditText(value.toString());
    }
}

// Labels are left enabled because they only display text.
void AdvancedPanelView::setEditable(bool editable)
{
    for (QWidget* widget : std::as_const(m_bound))
        if (!qobject_cast<QLabel*>(widget))
            widget->setEnabled(editable);
}
