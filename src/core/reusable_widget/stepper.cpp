/*
 * Lays out two keys around a number and keeps them in step with the value. A press leaves m_value
 * alone and only passes the wanted number to m_onChange, so the display moves when the owner calls
 * setValue. Each setter stores its part and ends in refresh, which rewrites the label and the
 * minus key.
 */
#include "core/reusable_widget/stepper.h"

#include "core/reusable_widget/plain_label.h"
#include "core/window/guarded_part.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

QPushButton* key(const QString& glyph, const QString& name, const Stepper::Look& look, QWidget* parent) {
    auto* button = new QPushButton(glyph, parent);
    button->setObjectName(name);
    button->setFont(look.glyphFont);
    button->setFixedSize(look.key);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus); // the keyboard stays where the cashier types
    // In a dialog a push button is otherwise an auto-default one, which Enter could press.
    button->setAutoDefault(false);
    setButtonVariant(button, look.keyVariant);
    return button;
}

} // namespace

Stepper::Stepper(const Look& look, const Names& names, std::function<void(int wanted)> onChange,
                 QWidget* parent)
    : QWidget(parent), m_onChange(std::move(onChange)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_minus = key(QStringLiteral("remove"), names.minus, look, this);
    auto* label = new PlainLabel(names.value, QString(), look.valueFont, &AppColorsTheme::textPrimary, this);
    label->setFixedWidth(look.valueWidth);
    label->setAlignment(Qt::AlignCenter);
    m_label = label;
    m_plus = key(QStringLiteral("add"), names.plus, look, this);
    row->addWidget(m_minus);
    row->addWidget(m_label);
    row->addWidget(m_plus);
    connect(m_minus, &QPushButton::clicked, this, [this] {
        // With a glyph set, a press at the minimum goes through too: at value 1 and minimum 1 it
        // asks for 0. Without one, nothing below the minimum is asked for.
        if (m_value > m_minimum || !m_glyphAtMinimum.isEmpty())
            runInPart(this, "stepper", [this] { m_onChange(m_value - 1); });
    });
    connect(m_plus, &QPushButton::clicked, this,
            [this] { runInPart(this, "stepper", [this] { m_onChange(m_value + 1); }); });
    refresh();
}

// The value is taken as given, without a clamp; one below the minimum is shown as it is and counts
// as at the minimum.
void Stepper::setValue(int value) {
    m_value = value;
    refresh();
}

void Stepper::setMinimum(int minimum) {
    m_minimum = minimum;
    refresh();
}

void Stepper::setGlyphAtMinimum(const QString& glyph) {
    m_glyphAtMinimum = glyph;
    if (!glyph.isEmpty())
        m_minus->setEnabled(true); // from here on the owner decides when the keys take presses
    refresh();
}

void Stepper::refresh() {
    m_label->setText(QString::number(m_value));
    const bool atMinimum = m_value <= m_minimum;
    if (m_glyphAtMinimum.isEmpty()) {
        m_minus->setText(QStringLiteral("remove"));
        m_minus->setEnabled(!atMinimum);
    } else {
        // Only the glyph changes in this branch. The enabled state is left alone, so what the
        // owner set on the key survives each new value.
        m_minus->setText(atMinimum ? m_glyphAtMinimum : QStringLiteral("remove"));
    }
}
