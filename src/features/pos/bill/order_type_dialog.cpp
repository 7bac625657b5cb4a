/*
 * Paints the order type cards and runs the dialog that offers them. showOrderTypeDialog fills a
 * rounded box with a title row and one TypeCard per type, pushes it on a route host and waits. A
 * tap travels from the card's chosen signal to the route, which finishes with that type; the close
 * button dismisses the route instead.
 */
#include "features/pos/bill/order_type_dialog.h"

#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString iconOf(PosOrderType type) {
    switch (type) {
    case PosOrderType::quickOrder:
        return QStringLiteral("bolt");
    case PosOrderType::dineIn:
        return QStringLiteral("table_restaurant");
    case PosOrderType::takeaway:
        return QStringLiteral("shopping_bag");
    }
    // Reached only by a value no case names; the card then shows its label under an empty icon
    // space.
    return {};
}

// The dialog's backdrop. It uses the same corner radius as the route spec further down, so change
// both together.
class OrderTypeCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColorsContext::colors(this).surface);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::sheet, Metrics::Radius::sheet);
    }
};

} // namespace

TypeCard::TypeCard(PosOrderType type, bool large, QWidget* parent)
    : PaintedButton(parent), m_type(type), m_large(large) {
    setObjectName(QStringLiteral("orderTypeCard_") + wire(type));
    setAccessibleName(label(type));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(large ? 152 : 124);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap([this] { emit chosen(m_type); });
}

void TypeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    painter.setPen(QPen(hasFocus() ? colors.borderFocused : colors.borderLight, 1));
    painter.setBrush(isHovered() ? colors.hover : colors.surfaceAlt);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole border inside the
    // widget and sharp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::dialog,
                            Metrics::Radius::dialog);

    const int iconPx = m_large ? 44 : 32;
    const int labelPx = m_large ? 18 : 15;
    const int gap = m_large ? 14 : 10;
    const QFont iconFont = AppFonts::icons(iconPx);
    const QFont labelFont = AppFonts::text(labelPx, QFont::DemiBold);
    const int labelHeight = QFontMetrics(labelFont).height();
    // Centres icon, gap and label as one block: on a large card with a label 22 px high, (152 -
    // (44 + 14 + 22)) / 2 puts the icon 36 px from the top.
    const int top = (height() - (iconPx + gap + labelHeight)) / 2;

    painter.setFont(iconFont);
    painter.setPen(colors.primary);
    painter.drawText(QRect(0, top, width(), iconPx), Qt::AlignCenter, iconOf(m_type));
    painter.setFont(labelFont);
    painter.setPen(colors.textPrimary);
    painter.drawText(QRect(0, top + iconPx + gap, width(), labelHeight), Qt::AlignCenter, label(m_type));
}

QCoro::Task<std::optional<PosOrderType>> showOrderTypeDialog(QWidget* context, QList<PosOrderType> types) {
    // The host around the context is preferred; the global one serves a null context or one
    // outside any host.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    // Past this point the list has at least one type, which types.first() relies on.
    if (!host || types.isEmpty())
        co_return std::nullopt;

    auto* card = new OrderTypeCard;
    card->setObjectName(QStringLiteral("orderTypeDialog"));
    card->setMaximumWidth(560);
    // Follows the host's width within 360 to 560: a host of 500 gives 452, one of 1000 gives 560,
    // and one of 300 still gives 360.
    card->setMinimumWidth(std::min(560, std::max(360, host->width() - 48)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->addWidget(new PlainLabel(QStringLiteral("orderTypeTitle"), QStringLiteral("New Order"),
                                  AppFonts::text(Metrics::TextSize::heading, QFont::DemiBold), card),
                   1);
    auto* close = new QToolButton(card);
    close->setObjectName(QStringLiteral("orderTypeClose"));
    close->setText(QStringLiteral("close"));
    close->setFont(AppFonts::icons(Metrics::TextSize::icon));
    close->setAutoRaise(true);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    top->addWidget(close);
    column->addLayout(top);
    column->addSpacing(28);

    // The route is looked up at the tap, not here, because the card joins a route only when it is
    // pushed at the end.
    const auto choose = [card](PosOrderType type) {
        if (Route* route = Route::of(card))
            route->finish<PosOrderType>(type);
    };
    auto* first = new TypeCard(types.first(), true, card);
    QObject::connect(first, &TypeCard::chosen, card, choose);
    column->addWidget(first);
    if (types.size() > 1) {
        column->addSpacing(16);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        for (qsizetype i = 1; i < types.size(); ++i) {
            auto* other = new TypeCard(types.at(i), false, card);
            QObject::connect(other, &TypeCard::chosen, card, choose);
            // The same stretch for each card shares the row evenly, whatever the label lengths.
            row->addWidget(other, 1);
        }
        column->addLayout(row);
    }
    QObject::connect(close, &QToolButton::clicked, card, [card] {
        if (Route* route = Route::of(card))
            route->dismiss();
    });

    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("orderTypeDialog");
    spec.cornerRadius = Metrics::Radius::sheet;
    // The signals are all connected before the card is shown. The coroutine then sleeps until the
    // route closes, and its result becomes the caller's.
    QCoro::Task<std::optional<PosOrderType>> closing = host->push<PosOrderType>(std::move(spec), card);
    co_return co_await std::move(closing);
}
