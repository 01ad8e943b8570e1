/*
 * A QLineEdit that keeps an enabled and an optional disabled text colour, plus an optional
 * background. Every setter recomputes what it needs and then calls applyEnabledState, which writes
 * the colour for the current enabled state into all palette groups. The disabled colour is derived
 * again whenever the text or background colour changes.
 */
#include "dial/KVTextField.h"

#include <QFontMetrics>

#include <algorithm>

KVTextField::KVTextField(QWidget* parent) : QLineEdit(parent)
{
    m_enabledTextColor = palette().color(QPalette::Active, QPalette::Text);
    m_disabledTextColor = appropriateColorForDisabledText();
    applyEnabledState();
}

void KVTextField::setEnabledTextColor(const QColor& color)
{
    m_enabledTextColor = color;
    applyEnabledState();
}

void KVTextField::setDisabledTextColor(const QColor& color)
{
    m_disabledTextColor = color;
    applyEnabledState();
}

void KVTextField::setEnabled(bool enabled)
{
    QLineEdit::setEnabled(enabled);
    applyEnabledState();
}

void KVTextField::setTextColor(const QColor& color)
{
    m_enabledTextColor = color;
    m_disabledTextColor = appropriateColorForDisabledText();
    applyEnabledState();
}

void KVTextField::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    m_disabledTextColor = appropriateColorForDisabledText();
    applyEnabledState();
}

void KVTextField::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    applyEnabledState();
}

QColor KVTextField::currentTextColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

// With a drawn background, an explicit disabled colour is pushed twice as far from the background:
// white 1.0 and disabled 0.6 give 1 − 0.4 × 2 = 0.2 per channel. Without a drawn background, an
// explicit colour is kept as it is. Otherwise the result is the midpoint: black text on white
// gives 0.5 grey.
std::optional<QColor> KVTextField::appropriateColorForDisabledText() const
{
    const QColor background = m_backgroundColor.value_or(QColor(Qt::white));
    if (m_drawsBackground) {
        if (!m_disabledTextColor)
            return std::nullopt;
        return colorAtPercentage(2.0, background, *m_disabledTextColor);
    }
    if (m_disabledTextColor)
        return m_disabledTextColor;
    return colorAtPercentage(0.5, m_enabledTextColor, background);
}

QColor KVTextField::colorAtPercentage(double p, const QColor& from, const QColor& towards)
{
    // Values of p above 1 extrapolate past the target, and the clamp keeps each channel within 0
    // to 1.
    const auto mix = [p](double a, double b) { return std::clamp(a - (a - b) * p, 0.0, 1.0); };
    const QColor a = from.toRgb();
    const QColor b = towards.toRgb();
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
        float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

QSize KVTextField::intrinsicContentSize() const
{
    return QSize(fontMetrics().horizontalAdvance(text()), height());
}

void KVTextField::applyEnabledState()
{
    QPalette p = palette();
    // With no disabled colour, a disabled field keeps the enabled colour.
    const QColor shown = isEnabled() ? m_enabledTextColor : m_disabledTextColor.value_or(m_enabledTextColor);
    // The field's own state decides which colour shows; both groups carry it.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        p.setColor(group, QPalette::Text, shown);
    // A background colour is set only while the field draws its own background and has a colour
    // given.
    if (m_drawsBackground && m_backgroundColor)
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            p.setColor(group, QPalette::Base, *m_backgroundColor);
    setPalette(p);
}
