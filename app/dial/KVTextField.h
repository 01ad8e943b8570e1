#pragma once

// A one-line text field whose text takes a colour of its own while the field
// is disabled: by default halfway between the enabled text colour and the
// background, so a disabled value stays legible on any background.

#include <QColor>
#include <QLineEdit>

#include <optional>

class KVTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit KVTextField(QWidget* parent = nullptr);

    QColor enabledTextColor() const { return m_enabledTextColor; }
    void setEnabledTextColor(const QColor& color);
    std::optional<QColor> disabledTextColor() const { return m_disabledTextColor; }
    void setDisabledTextColor(const QColor& color);

    void setEnabled(bool enabled);
    void setTextColor(const QColor& color);
    // With drawsBackground the field paints its own background colour.
    void setBackgroundColor(const QColor& color);
    void setDrawsBackground(bool draws);
    bool drawsBackground() const { return m_drawsBackground; }
    QColor backgroundColor() const { return m_backgroundColor.value_or(QColor(Qt::white)); }
    QColor currentTextColor() const;

    std::optional<QColor> appropriateColorForDisabledText() const;
    // Each of red, green, blue and alpha: a - (a - b) x p.
    static QColor colorAtPercentage(double p, const QColor& from, const QColor& towards);

    QSize intrinsicContentSize() const;

private:
    void applyEnabledState();

    QColor m_enabledTextColor;
    std::optional<QColor> m_disabledTextColor;
    std::optional<QColor> m_backgroundColor;
    bool m_drawsBackground = false;
};
