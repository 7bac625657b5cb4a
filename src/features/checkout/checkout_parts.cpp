#include "features/checkout/checkout_parts.h"

#include "core/state/provider_container.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/auth/model/session_provider.h"

#include <QEvent>
#include <QPainter>

namespace checkout_parts {

Card::Card(ThemeColor fill, int radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

void Card::setFill(ThemeColor fill) {
    m_fill = fill;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill.resolve(AppColorsContext::colors(this)));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

QLabel* plainLabel(const QString& name, const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    QFont font = AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    QLabel* label = plainLabel(QStringLiteral("sectionLabel"), text, font, parent);
    setTextColor(label, &AppColorsTheme::textSecondary);
    return label;
}

namespace {

// Re-colours its label whenever the theme's roles move.
class TextColor : public QObject {
public:
    TextColor(QWidget* widget, ThemeColor color) : QObject(widget), m_widget(widget), m_color(color) {
        widget->installEventFilter(this);
        apply();
    }
    void setColor(ThemeColor color) {
        m_color = color;
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    void apply() {
        const QColor c = m_color.resolve(AppColorsContext::colors(m_widget));
        const QString sheet = QStringLiteral("color: rgba(%1,%2,%3,%4); background: transparent;")
                                  .arg(c.red())
                                  .arg(c.green())
                                  .arg(c.blue())
                                  .arg(c.alphaF());
        if (m_widget->styleSheet() != sheet)
            m_widget->setStyleSheet(sheet);
    }

    QWidget* m_widget;
    ThemeColor m_color;
};

} // namespace

void setTextColor(QWidget* widget, ThemeColor color) {
    if (auto* existing = widget->findChild<TextColor*>(QString(), Qt::FindDirectChildrenOnly))
        existing->setColor(color);
    else
        new TextColor(widget, color);
}

QString currencyOf(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session ? session->currency : QString();
}

} // namespace checkout_parts
