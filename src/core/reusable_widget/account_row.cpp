/*
 * Lays out and paints one card. The square, the title and the optional chevron live as long as the
 * row, while the second line and the trailing word are created when they first get a text and
 * deleted when it is emptied, so their pointers may be null. The title's and trailing word's
 * colours follow the enabled state through applyEnabled(), and the frame is drawn from the focus,
 * chosen, hover and pressed states at paint time.
 */
#include "core/reusable_widget/account_row.h"

#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

AccountRow::AccountRow(const QString& name, const Look& look, QWidget* parent)
    : PaintedButton(parent), m_look(look) {
    // Set first: the second line and the trailing word later derive their own names from it.
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 10, 12, 10);
    m_row->setSpacing(12);
    m_square = new InitialsSquare(look.square, this, look.tone);
    m_square->setObjectName(name + QStringLiteral("Initials"));
    m_row->addWidget(m_square);

    m_texts = new QVBoxLayout;
    m_texts->setSpacing(2);
    m_title = new ClampedText(AppFonts::text(Metrics::TextSize::label, QFont::DemiBold), 1, this);
    m_title->setObjectName(name + QStringLiteral("Title"));
    m_title->setAlignment(Qt::AlignLeft | look.textAlign);
    m_texts->addWidget(m_title);
    // The stretch gives the texts all spare width, which keeps the trailing word and the chevron
    // at the right edge.
    m_row->addLayout(m_texts, 1);

    if (look.chevron) {
        auto* chevron =
            new PlainLabel(name + QStringLiteral("Chevron"), QStringLiteral("chevron_right"),
                           AppFonts::icons(Metrics::TextSize::icon), &AppColorsTheme::iconSecondary, this);
        m_row->addWidget(chevron);
    }
}

void AccountRow::setInitials(const QString& initials) {
    m_square->setInitials(initials);
}

void AccountRow::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

void AccountRow::setSubtitle(const QString& subtitle) {
    if (subtitle.isEmpty()) {
        // Deleting the widget also takes it out of the layout, so no gap stays behind. A pointer
        // obtained earlier from subtitle() is dangling afterwards.
        delete m_subtitle;
        m_subtitle = nullptr;
        return;
    }
    if (!m_subtitle) {
        m_subtitle = new ClampedText(AppFonts::text(Metrics::TextSize::small), 1, this);
        m_subtitle->setObjectName(objectName() + QStringLiteral("Subtitle"));
        m_subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_subtitle->setColor(&AppColorsTheme::textTertiary);
        m_texts->addWidget(m_subtitle);
    }
    m_subtitle->setText(subtitle);
}

void AccountRow::setTrailing(const QString& text, ThemeColor role, const QFont& font) {
    // Remembered apart from the label, because a disabled row shows another colour and needs this
    // one back when it is enabled again.
    m_trailingRole = role;
    if (text.isEmpty()) {
        delete m_trailing;
        m_trailing = nullptr;
        return;
    }
    // A new word lands at index 2 either way: with a chevron the row holds three items and 3 - 1
    // puts it in front; without one it holds two and the word goes last.
    if (!m_trailing) {
        m_trailing = new PlainLabel(role, this);
        m_trailing->setObjectName(objectName() + QStringLiteral("Trailing"));
        // Before the chevron when there is one.
        m_row->insertWidget(m_look.chevron ? m_row->count() - 1 : m_row->count(), m_trailing);
    }
    m_trailing->setFont(font);
    m_trailing->setText(text);
    // Gives the label its colour for the current state. A label that already existed gets its new
    // role only through this call.
    applyEnabled();
}

void AccountRow::setChosen(bool chosen) {
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

void AccountRow::applyEnabled() {
    const bool on = isEnabled();
    m_title->setColor(on ? &AppColorsTheme::textPrimary : &AppColorsTheme::textDisabled);
    if (m_trailing)
        m_trailing->setRole(on ? m_trailingRole : ThemeColor(&AppColorsTheme::textDisabled));
}

void AccountRow::changeEvent(QEvent* event) {
    PaintedButton::changeEvent(event);
    // Also arrives when a parent is enabled or disabled, so the colours follow that too.
    if (event->type() == QEvent::EnabledChange)
        applyEnabled();
}

void AccountRow::paintEvent(QPaintEvent*) {
    const auto& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus wins over chosen.
    const QColor border = hasFocus() ? colors.borderFocused : m_chosen ? colors.border : colors.borderLight;
    const qreal pen = m_look.firm && (m_chosen || hasFocus()) ? 1.5 : 1;
    // The inset is at least half the pen's width, so the stroke stays inside the widget: 0.5 for
    // the 1 px pen, 1 for the firm card's pen of up to 1.5 px, whose half is 0.75.
    const qreal inset = m_look.firm ? 1 : 0.5;
    painter.setPen(QPen(border, pen));
    // A disabled row shows no hover or pressed fill.
    painter.setBrush((isHovered() || isDown()) && isEnabled() ? colors.hover : colors.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_look.radius,
                            m_look.radius);
}
