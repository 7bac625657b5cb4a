/*
 * Shows the waiting takeaway orders as a grid of cards and runs the actions started from a card.
 * Provider watches lead to showOrders, which picks the page and the waiting orders, or straight to
 * showCards, which builds one face per order and hands them to the model. The delegate paints the
 * faces without child widgets, so taps are resolved by recomputing the same cardGeometry used for
 * painting. A tap goes from the grid view through press into a coroutine for status, items or
 * payment. Those flows work on a copied order and check again after each wait that what they still
 * need is alive.
 */
#include "features/takeaway/takeaway_screen.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/tile_grid_view.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "core/utils/money.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/checkout_dialog.h"
#include "features/checkout/checkout_success.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/settle_doubt.h"
#include "features/checkout/settle_again.h"
#include "features/checkout/settle_outcome.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/model/item_status.h"
#include "features/tables/model/settle_guard.h"
#include "features/takeaway/model/takeaway_actions.h"
#include "features/takeaway/model/takeaway_lists.h"
#include "features/takeaway/takeaway_items_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kBarHeight = 64;
constexpr qreal kInner = 14;  // a card's padding
constexpr qreal kSpacing = 8; // between a card's blocks
constexpr qreal kHeaderHeight = 24;
constexpr qreal kCustomerHeight = 20;
constexpr qreal kMoneyHeight = 30;
// Compared with the answer of the status question to decide whether a reason must be asked for, so
// it has to match the value that question returns for a cancellation.
const QString kScreenCancelled = QStringLiteral("CANCELLED");
const QString kTakeaway = QStringLiteral("Takeaway");

// With nobody signed in the currency is an empty string, and the cards are still built.
QString screenCurrencyOf(const std::optional<PosSession>& session) {
    return session ? session->currency : QString();
}

// Cuts the text with the painter's current font, so the caller must set the font first. The
// single-line flag keeps a line break inside a name from spilling into the row below.
void drawElided(QPainter* painter, const QRectF& box, const QString& text, Qt::Alignment align) {
    const QString cut = QFontMetricsF(painter->font()).elidedText(text, Qt::ElideRight, box.width());
    painter->drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, cut);
}

// A flat button face: rounded, filled or outlined, its label (or a glyph) centred.
void drawButton(QPainter* painter, const QRectF& box, const QColor& fill, const QColor& border) {
    // An invalid QColor means "leave this out": no outline for an invalid border, no filling for
    // an invalid fill. Callers pass QColor() for the part they do not want.
    painter->setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
    painter->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    // Half a pixel inwards puts the one-pixel outline on whole pixels: a box starting at x = 10
    // gets its path at 10.5, and the pen covers 10 to 11.
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::card,
                             Metrics::Radius::card);
}

// Turns mouse events on the grid into taps on a card part. The cards are only painted, so the view
// asks partAt what lies under the pointer and reports a tap when press and release hit the same
// part of the same row. The item view's own mouse handling is not called.
class TakeawayGridView : public TileGridView {
public:
    using PartAt = std::function<CardPart(int row, const QPoint& at)>;

    TakeawayGridView(PartAt partAt, std::function<void(int, CardPart)> pressed, QWidget* parent)
        : TileGridView(QStringLiteral("takeawayGrid"), TakeawayLayout::kPadding - TakeawayLayout::kGap / 2,
                       parent),
          m_partAt(std::move(partAt)), m_pressed(std::move(pressed)) {
        // Scroll values are then pixels rather than rows, so the board can rest partway through a
        // tall card.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Without tracking, move events arrive only while a button is held, and the hand cursor
        // would not follow a plain hover.
        viewport()->setMouseTracking(true);
    }

protected:
    // Remembers where the press landed for the release to compare. Any mouse button is recorded
    // here; the release is what insists on the left one. A press between cards stores row -1 and
    // no part.
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        m_down = index.isValid() ? m_partAt(index.row(), event->position().toPoint()) : CardPart::none;
        m_downRow = index.isValid() ? index.row() : -1;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        const CardPart part =
            index.isValid() ? m_partAt(index.row(), event->position().toPoint()) : CardPart::none;
        // Sliding off before letting go cancels the tap: pressing Pay on row 2 and releasing over
        // Items on row 2, or over Pay on row 3, does nothing. The test for none matters because a
        // press and release on the bare face of one card would otherwise match.
        const bool same = event->button() == Qt::LeftButton && index.isValid() && index.row() == m_downRow &&
                          part == m_down && part != CardPart::none;
        // The press is forgotten before the callback runs, since the callback may open a dialog or
        // change the cards and must not find a half-finished tap here.
        m_down = CardPart::none;
        m_downRow = -1;
        event->accept();
        if (same)
            m_pressed(index.row(), part);
    }
    // Qt delivers the second press of a quick pair as a double click. Treated as a press, it gives
    // the following release something to match; otherwise every second fast tap would be lost.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        const bool over =
            index.isValid() && m_partAt(index.row(), event->position().toPoint()) != CardPart::none;
        // The cursor belongs to the viewport, which is the widget under the pointer, and is set
        // back to the arrow over the parts of a card that do nothing.
        viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        event->accept();
    }

private:
    PartAt m_partAt;
    std::function<void(int, CardPart)> m_pressed;
    // The part and row of the press in progress; none and -1 when there is no press to match.
    CardPart m_down = CardPart::none;
    int m_downRow = -1;
};

// "New takeaway" with its plus, filled in the primary colour.
class NewTakeawayButton : public PaintedButton {
public:
    explicit NewTakeawayButton(QWidget* parent) : PaintedButton(parent) {
        setObjectName(QStringLiteral("newTakeaway"));
        setText(QStringLiteral("New takeaway"));
        setFont(AppFonts::text(Metrics::TextSize::label, QFont::DemiBold));
        setFixedHeight(DialogButton::kHeight);
    }

    QSize sizeHint() const override {
        // The label starts at 44 and keeps 16 free on the right, 60 in all. The other 4 are slack
        // for the fraction lost in the conversion to int: a label 100.7 wide gives a 164 wide
        // button with 104 for the text.
        return QSize(int(QFontMetricsF(font()).horizontalAdvance(text())) + 64, DialogButton::kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() || isHovered() ? colors.primary.darker(110) : colors.primary);
        painter.drawRoundedRect(box, Metrics::Radius::card, Metrics::Radius::card);
        painter.setPen(colors.onPrimary);
        painter.setFont(AppFonts::icons(Metrics::IconSize::body));
        painter.drawText(QRectF(16, 0, 22, height()), Qt::AlignCenter, QStringLiteral("add"));
        // Back from the icon font to the button's own font, which sizeHint measured; the label
        // would otherwise be drawn with the glyph font.
        painter.setFont(font());
        painter.drawText(QRectF(44, 0, width() - 60, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasKeyboardFocus())
            paintFocusRing(painter, box, Metrics::Radius::card);
    }
};

} // namespace

// ------------------------------------------------------------------------------------------- geometry

CardGeometry cardGeometry(const QRectF& cell, bool hasCustomer) {
    // Each card gives up half the gap on every side of its cell, so two neighbours together leave
    // one whole gap while the cells themselves touch. This is the single source of the card's
    // layout: paint draws from it and partRect hit-tests with it, so a change here moves both
    // together.
    const qreal half = TakeawayLayout::kGap / 2.0;
    CardGeometry g;
    g.card = cell.adjusted(half, half, -half, -half);
    const QRectF inner = g.card.adjusted(kInner, kInner, -kInner, -kInner);
    const qreal button = TakeawayLayout::kButtonHeight;
    g.header = QRectF(inner.left(), inner.top(), inner.width(), kHeaderHeight);
    // Laid out from the top: the next block starts 32 below the inner edge (24 of header and 8 of
    // spacing). With a customer line it starts at 56, after 20 more for the line and 4 below it.
    // Without one, g.customer stays as CardGeometry initialises it.
    qreal top = g.header.bottom() + kSpacing;
    if (hasCustomer) {
        g.customer = QRectF(inner.left(), top, inner.width(), kCustomerHeight);
        top = g.customer.bottom() + 4;
    }
    // Laid out from the bottom: the row with Items and Pay, the status button above it, then the
    // money line, whose top is 38 above the status button (30 high, 8 of spacing). These stay put
    // whether or not there is a customer.
    const qreal rowTop = inner.bottom() - button;
    const qreal statusTop = rowTop - kSpacing - button;
    const qreal moneyTop = statusTop - kSpacing - kMoneyHeight;
    // The dishes take whatever is left between the two groups. On a card too low for that the
    // height stops at 0 rather than going negative, as it is used to work out how many rows fit.
    g.dishes = QRectF(inner.left(), top, inner.width(), std::max<qreal>(0, moneyTop - kSpacing - top));
    g.money = QRectF(inner.left(), moneyTop, inner.width(), kMoneyHeight);
    g.status = QRectF(inner.left(), statusTop, inner.width(), button);
    // Items gets three tenths of the width left after the gap and Pay the rest. For an inner width
    // of 308 that is 90 for Items, 8 of gap and 210 for Pay.
    const qreal itemsWidth = (inner.width() - kSpacing) * 3 / 10;
    g.items = QRectF(inner.left(), rowTop, itemsWidth, button);
    g.pay = QRectF(g.items.right() + kSpacing, rowTop, inner.width() - itemsWidth - kSpacing, button);
    return g;
}

// ----------------------------------------------------------------------------------------- the model

int TakeawayCardsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : int(m_faces.size());
}

// Only the order number and id are offered through roles. The delegate needs the whole face and
// reads it with faceAt instead.
QVariant TakeawayCardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_faces.size())
        return {};
    const TakeawayCardFace& face = m_faces.at(index.row());
    if (role == Qt::DisplayRole)
        return QString(u'#' + face.order.orderNumber);
    if (role == Qt::UserRole)
        return face.order.id;
    return {};
}

// Takes the new faces and tells the view as little as it can. The same order ids in the same
// sequence mean only the contents changed, which needs just a repaint. Anything else, even two
// orders swapping places, is a full reset.
void TakeawayCardsModel::setFaces(QList<TakeawayCardFace> faces) {
    bool sameOrders = faces.size() == m_faces.size();
    // The size comparison comes first and stops the loop before it starts, so at(i) is not read
    // past the end of the shorter list.
    for (int i = 0; sameOrders && i < faces.size(); ++i)
        sameOrders = faces.at(i).order.id == m_faces.at(i).order.id;
    if (!sameOrders) {
        beginResetModel();
        m_faces = std::move(faces);
        endResetModel();
        return;
    }
    m_faces = std::move(faces);
    // An empty list has no last row, and index(-1) would be an invalid index in the signal.
    if (!m_faces.isEmpty())
        emit dataChanged(index(0), index(int(m_faces.size()) - 1));
}

// Gives the row of the first card with this order id, or -1 when the board does not list it.
int TakeawayCardsModel::rowOf(const QString& orderId) const {
    for (int i = 0; i < m_faces.size(); ++i)
        if (m_faces.at(i).order.id == orderId)
            return i;
    return -1;
}

// -------------------------------------------------------------------------------------- the delegate

class TakeawayCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Stores the size only; the view learns of it through setGridSize, which layOutCards calls
    // right after.
    void setCellSize(QSize size) { m_cell = size; }
    QSize cellSize() const { return m_cell; }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_cell; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cast needs the cards model itself. Behind a proxy model it would yield null and the
        // card would stay unpainted.
        const auto* cards = qobject_cast<const TakeawayCardsModel*>(index.model());
        if (!cards || index.row() >= cards->rowCount())
            return;
        const TakeawayCardFace& face = cards->faceAt(index.row());
        const TakeawayOrder& order = face.order;
        const AppColorsTheme& colors = AppColorsContext::colors(option.widget);
        // A name made only of spaces counts as no customer. partRect applies the same trimming,
        // and the two must agree so that both ask for the same geometry.
        const QString customer = order.customerName.value_or(QString()).trimmed();
        const CardGeometry g = cardGeometry(QRectF(option.rect), !customer.isEmpty());

        // One painter serves all the cards of a paint pass, so the fonts, pens and brushes set
        // below are undone by the restore at the end. Keep early returns above this line.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colors.borderLight, 1));
        painter->setBrush(colors.surface);
        painter->drawRoundedRect(g.card.adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::dialog,
                                 Metrics::Radius::dialog);

        // 1. Number and age.
        painter->setFont(AppFonts::text(Metrics::TextSize::small, QFont::Medium));
        // Measured while the small font is set, before the heading font replaces it. The order
        // number then gives up this width plus 8, so a long number is shortened instead of running
        // into the age.
        const qreal ageWidth =
            face.age.isEmpty() ? 0 : QFontMetricsF(painter->font()).horizontalAdvance(face.age) + 8;
        if (!face.age.isEmpty()) {
            painter->setPen(colors.textSecondary);
            painter->drawText(g.header, Qt::AlignRight | Qt::AlignVCenter, face.age);
        }
        painter->setFont(AppFonts::text(Metrics::TextSize::heading, QFont::Bold));
        painter->setPen(colors.textPrimary);
        drawElided(painter, g.header.adjusted(0, 0, -ageWidth, 0), u'#' + order.orderNumber, Qt::AlignLeft);

        // 2. Customer.
        if (!customer.isEmpty()) {
            painter->setFont(AppFonts::icons(Metrics::IconSize::small));
            painter->setPen(colors.textSecondary);
            painter->drawText(QRectF(g.customer.left(), g.customer.top(), 18, g.customer.height()),
                              Qt::AlignCenter, QStringLiteral("person"));
            painter->setFont(AppFonts::text(Metrics::TextSize::body, QFont::Medium));
            drawElided(painter, g.customer.adjusted(24, 0, 0, 0), customer, Qt::AlignLeft);
        }

        // 3. Dishes.
        const DishRows block =
            dishRowsOf(order, face.dishes, TakeawayLayout::dishRowsFor(int(g.dishes.height())));
        const QFont dishFont = AppFonts::text(Metrics::TextSize::body);
        painter->setFont(dishFont);
        qreal y = g.dishes.top();
        const qreal rowHeight = TakeawayLayout::kDishRowHeight;
        if (block.message) {
            painter->setPen(colors.textSecondary);
            drawElided(painter, QRectF(g.dishes.left(), y, g.dishes.width(), rowHeight), *block.message,
                       Qt::AlignLeft);
        }
        for (const TakeawayLine& line : block.shown) {
            painter->setFont(AppFonts::text(Metrics::TextSize::body, QFont::Bold));
            painter->setPen(colors.textPrimary);
            // The quantity has a fixed column of 26, so the names line up whether a dish reads 1x
            // or 12x.
            painter->drawText(QRectF(g.dishes.left(), y, 26, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::number(line.quantity) + u'x');
            painter->setFont(dishFont);
            drawElided(painter, QRectF(g.dishes.left() + 26, y, g.dishes.width() - 26, rowHeight), line.name,
                       Qt::AlignLeft);
            y += rowHeight;
        }
        if (block.more) {
            painter->setPen(colors.textSecondary);
            drawElided(painter, QRectF(g.dishes.left(), y, g.dishes.width(), rowHeight), *block.more,
                       Qt::AlignLeft);
        }

        // 4. Money.
        painter->setFont(AppFonts::text(Metrics::TextSize::body, QFont::Medium));
        // The money label turns to the warning colour, adjusted for contrast against the card, as
        // long as notReady is above zero.
        painter->setPen(face.money.notReady > 0 ? inkOn(colors.warning, colors.surface, kTextContrast)
                                                : colors.textSecondary);
        painter->drawText(g.money, Qt::AlignLeft | Qt::AlignVCenter, face.money.label);
        painter->setFont(AppFonts::text(Metrics::TextSize::title, QFont::Bold));
        painter->setPen(colors.textPrimary);
        painter->drawText(g.money, Qt::AlignRight | Qt::AlignVCenter,
                          formatMoney(face.money.amount, face.currency));

        // 5. Status.
        QColor wash = statusColorFor(colors, order.status);
        // The wash is the status colour at 12 percent opacity. The ink is therefore measured
        // against the wash as seen on the card's surface, not against the full colour.
        wash.setAlphaF(0.12);
        // The status's colour, darker or lighter where it would not read on its own wash.
        const QColor tone =
            inkOn(statusColorFor(colors, order.status), seenOn(wash, colors.surface), kTextContrast);
        drawButton(painter, g.status, wash, tone);
        painter->setPen(tone);
        painter->setFont(AppFonts::icons(Metrics::IconSize::body));
        painter->drawText(QRectF(g.status.left() + 12, g.status.top(), 22, g.status.height()),
                          Qt::AlignCenter, statusIconFor(order.status));
        painter->drawText(QRectF(g.status.right() - 34, g.status.top(), 22, g.status.height()),
                          Qt::AlignCenter, QStringLiteral("expand_more"));
        painter->setFont(AppFonts::text(Metrics::TextSize::label, QFont::DemiBold));
        // The 42 on each side keeps the label clear of the status icon on the left and the arrow
        // on the right, each of which ends 34 in from its edge.
        drawElided(painter, g.status.adjusted(42, 0, -42, 0), statusLabelFor(order.status), Qt::AlignLeft);

        // 6. Items and pay.
        drawButton(painter, g.items, QColor(), colors.border);
        painter->setPen(colors.textPrimary);
        painter->setFont(AppFonts::text(Metrics::TextSize::label, QFont::DemiBold));
        painter->drawText(g.items, Qt::AlignCenter, QStringLiteral("Items"));
        // Pay is filled without an outline and Items above is outlined without a filling. A
        // disabled Pay keeps its place and size and changes only its colours.
        drawButton(painter, g.pay, face.payEnabled ? colors.primary : colors.surfaceAlt, QColor());
        // "Paid" and a payment not open yet are read too, so the quiet label still reaches the ratio.
        painter->setPen(face.payEnabled ? colors.onPrimary
                                        : legibleInk(colors.textDisabled, colors, kTextContrast));
        if (face.posting) {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(colors.textSecondary, 2.5, Qt::SolidLine, Qt::RoundCap));
            const QRectF ring(g.pay.center().x() - 9, g.pay.center().y() - 9, 18, 18);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // This starts at twelve o'clock and runs 270 degrees clockwise, a three-quarter ring
            // 18 across in place of the label.
            painter->drawArc(ring, 90 * 16, -270 * 16);
        } else {
            painter->drawText(g.pay, Qt::AlignCenter, payLabel(face.money));
        }
        painter->restore();
    }

private:
    // The cell size until layOutCards works out one for the actual width.
    QSize m_cell{TakeawayLayout::kColumnWidth, TakeawayLayout::kCardHeight + TakeawayLayout::kGap};
};

// ---------------------------------------------------------------------------------------- the screen

TakeawayScreen::TakeawayScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    // Builds the bar and the four pages (loading, failed, empty, grid) first and registers the
    // watches after them, because the callbacks write to the labels, the pages, the model and the
    // view made here.
    setObjectName(QStringLiteral("TakeawayScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("takeawayBar"));
    bar->setFixedHeight(kBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(TakeawayLayout::kPadding + 4, 8, TakeawayLayout::kPadding + 4, 8);
    m_count = new PlainLabel(QStringLiteral("takeawayCount"), waitingText(0),
                             AppFonts::text(Metrics::TextSize::heading, QFont::Bold),
                             &AppColorsTheme::textPrimary, bar);
    barRow->addWidget(m_count, 1);
    auto* fresh = new NewTakeawayButton(bar);
    // The order type is set before the mode, so whatever reacts to the switch to selling already
    // finds takeaway as the type.
    fresh->setOnTap([this] {
        m_container.notifier(orderTargetProvider).setType(PosOrderType::takeaway);
        m_container.set(posModeProvider, PosMode::sell);
    });
    barRow->addWidget(fresh);
    column->addWidget(bar);

    auto* body = new QWidget(this);
    m_pages = new QStackedLayout(body);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_loading = new QWidget(body);
    m_loading->setObjectName(QStringLiteral("takeawayLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner(40, 4, Spinner::Tone::accent, m_loading), 0, Qt::AlignCenter);
    m_pages->addWidget(m_loading);

    m_failed = new QWidget(body);
    m_failed->setObjectName(QStringLiteral("takeawayFailed"));
    auto* failedLayout = new QVBoxLayout(m_failed);
    failedLayout->addStretch(1);
    auto* failedBox = new QWidget(m_failed);
    failedBox->setMaximumWidth(420);
    auto* failedColumn = new QVBoxLayout(failedBox);
    m_failedTitle = new PlainLabel(QStringLiteral("takeawayFailedTitle"), QString(),
                                   AppFonts::text(Metrics::TextSize::subheading, QFont::Bold),
                                   &AppColorsTheme::textPrimary, failedBox);
    m_failedTitle->setAlignment(Qt::AlignCenter);
    m_failedTitle->setWordWrap(true);
    failedColumn->addWidget(m_failedTitle);
    m_failedDetail =
        new PlainLabel(QStringLiteral("takeawayFailedDetail"), QString(),
                       AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, failedBox);
    m_failedDetail->setAlignment(Qt::AlignCenter);
    m_failedDetail->setWordWrap(true);
    failedColumn->addWidget(m_failedDetail);
    auto* retry = new QPushButton(QStringLiteral("Try again"), failedBox);
    retry->setObjectName(QStringLiteral("takeawayRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    setButtonVariant(retry, ButtonVariant::filled);
    // Retry only invalidates the orders. The new result comes back through the watch, and
    // showOrders leaves the failed page while the reload is under way.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(takeawayOrdersProvider); });
    failedColumn->addSpacing(10);
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addWidget(failedBox, 0, Qt::AlignCenter);
    failedLayout->addStretch(1);
    m_pages->addWidget(m_failed);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("takeawayEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    auto* emptyText = new PlainLabel(
        QStringLiteral("takeawayEmptyText"),
        QStringLiteral(
            "No to-go orders waiting.\nRing one up and it will appear here until it is collected."),
        AppFonts::text(Metrics::TextSize::label), &AppColorsTheme::textSecondary, m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignCenter);
    m_pages->addWidget(m_empty);

    m_cards = new TakeawayCardsModel(this);
    m_delegate = new TakeawayCardDelegate(this);
    // Finds the tappable part under a viewport position by trying the three rectangles in turn.
    // Spacing separates them, so the order of the attempts does not matter.
    auto partAt = [this](int row, const QPoint& at) {
        for (CardPart part : {CardPart::status, CardPart::items, CardPart::pay})
            if (partRect(row, part).contains(at))
                return part;
        return CardPart::none;
    };
    m_view = new TakeawayGridView(
        partAt, [this](int row, CardPart part) { press(row, part); }, body);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_cards);
    m_gridPage = new ScrollHints(m_view, ScrollHints::kDefaultStep, body);
    m_pages->addWidget(m_gridPage);
    column->addWidget(body, 1);

    watch(container, this, takeawayOrdersProvider,
          [this](const AsyncValue<QList<TakeawayOrder>>&) { showOrders(); });
    // Dishes, settle state and session change only what the cards show, not which page is up, so
    // these four watches skip showOrders.
    watch(container, this, takeawayLinesProvider, [this](const AsyncValue<TakeawayLines>&) { showCards(); });
    watch(container, this, settleBusyProvider, [this](bool) { showCards(); });
    watch(container, this, settlePostingProvider, [this](const std::optional<QString>&) { showCards(); });
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>&) { showCards(); });
    layOutCards();
}

// Chooses the page. A finished load that failed comes first, even if an older list is still held;
// an error that is already being reloaded does not count. Next comes loading without a value, then
// an empty board, then the grid.
void TakeawayScreen::showOrders() {
    const AsyncValue<QList<TakeawayOrder>>& orders = m_container.read(takeawayOrdersProvider);
    // Without a value the last waiting orders are kept, so the count and the cards do not drop to
    // nothing while the list is away.
    if (orders.hasValue())
        m_waiting = waitingOrders(orders.value());
    m_count->setText(waitingText(int(m_waiting.size())));
    if (orders.hasError() && !orders.isLoading()) {
        const ServerRefusal refusal = ServerRefusal::from(orders.error());
        m_failedTitle->setText(refusal.title());
        m_failedDetail->setText(refusal.detail());
        m_pages->setCurrentWidget(m_failed);
    } else if (!orders.hasValue()) {
        m_pages->setCurrentWidget(m_loading);
    } else if (m_waiting.isEmpty()) {
        m_pages->setCurrentWidget(m_empty);
    } else {
        m_pages->setCurrentWidget(m_gridPage);
    }
    // Run whichever page is showing, so the model always matches m_waiting and cardShown, which
    // asks the model, gets a current answer.
    showCards();
}

// Rebuilds every face from the current provider values, so it can be called after any change and
// in any order. It does not reread the orders; those come from m_waiting.
void TakeawayScreen::showCards() {
    // Null until the dishes have loaded. dishesOf is given the pointer as it is, and the cards
    // appear without waiting for it.
    const TakeawayLines* lines = m_container.read(takeawayLinesProvider).valueOrNull();
    const bool busy = m_container.read(settleBusyProvider);
    const std::optional<QString> posting = m_container.read(settlePostingProvider);
    const QString currency = screenCurrencyOf(m_container.read(sessionProvider));
    QList<TakeawayCardFace> faces;
    faces.reserve(m_waiting.size());
    for (const TakeawayOrder& order : m_waiting) {
        TakeawayCardFace face;
        face.order = order;
        face.dishes = dishesOf(lines, order.id);
        face.currency = currency;
        face.age = order.createdAt ? shortAge(*order.createdAt) : QString();
        face.money = cardMoneyOf(order, face.dishes);
        // The busy flag is passed for every order, whereas posting below marks only the card whose
        // id matches the order being posted.
        face.payEnabled = payEnabled(face.money, busy);
        face.posting = posting && *posting == order.id;
        faces.append(face);
    }
    // The scroll position survives a reload that brings other orders.
    const int scrolled = m_view->verticalScrollBar()->value();
    m_cards->setFaces(std::move(faces));
    m_view->verticalScrollBar()->setValue(scrolled);
}

void TakeawayScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutCards();
}

void TakeawayScreen::layOutCards() {
    const int width = std::max(1, this->width());
    m_columns = TakeawayLayout::columnsFor(width);
    // The cells already hold half a gap on each side, so the outer margin taken off here is the
    // padding less that half. A card's edge then ends up one full padding from the side of the
    // board.
    const int inner = std::max(m_columns, width - 2 * (TakeawayLayout::kPadding - TakeawayLayout::kGap / 2));
    // Taking one pixel off before dividing keeps a row of cells narrower than the space, so the
    // last column is not pushed to the next line: 999 in three columns gives cells of 332, 996 in
    // all.
    const QSize cell((inner - 1) / m_columns, TakeawayLayout::kCardHeight + TakeawayLayout::kGap);
    // Resizing the height alone leaves the cell as it was and needs no new layout of the grid.
    if (cell == m_delegate->cellSize())
        return;
    // The delegate comes first, so that the layout caused by setGridSize already sees the new size
    // hint.
    m_delegate->setCellSize(cell);
    m_view->setGridSize(cell);
}

// Where a part of a card lies in viewport coordinates, the same ones mouse events carry. It is
// empty for a row out of range, a cell without a visible rectangle, or the part none, and an empty
// rectangle contains no point.
QRect TakeawayScreen::partRect(int row, CardPart part) const {
    if (row < 0 || row >= m_cards->rowCount())
        return {};
    const QRect cell = m_view->visualRect(m_cards->index(row));
    if (cell.isEmpty())
        return {};
    const TakeawayOrder& order = m_cards->faceAt(row).order;
    const CardGeometry g =
        cardGeometry(QRectF(cell), !order.customerName.value_or(QString()).trimmed().isEmpty());
    switch (part) {
    case CardPart::status:
        // Rounded outwards to whole pixels, so the edge of a painted button still counts as a hit.
        // The 8 between the buttons is more than this rounding can add.
        return g.status.toAlignedRect();
    case CardPart::items:
        return g.items.toAlignedRect();
    case CardPart::pay:
        return g.pay.toAlignedRect();
    case CardPart::none:
        break;
    }
    return {};
}

bool TakeawayScreen::showsOrder(const QString& orderId) const {
    return m_cards->rowOf(orderId) >= 0;
}

void TakeawayScreen::press(int row, CardPart part) {
    if (row < 0 || row >= m_cards->rowCount())
        return;
    // A copy, because a flow can cause setFaces to replace the list while this is still running.
    // The flows get their own copy of the order as well. QCoro tasks start at once and run on
    // after the returned task is dropped, so nothing waits for them here.
    const TakeawayCardFace face = m_cards->faceAt(row);
    switch (part) {
    case CardPart::status:
        _pickTakeawayStatus(this, m_container, face.order);
        break;
    case CardPart::items:
        showTakeawayItems(this, m_container, face.order);
        break;
    case CardPart::pay:
        if (face.payEnabled)
            settleTakeawayOrder(this, m_container, face.order);
        break;
    case CardPart::none:
        break;
    }
}

// ------------------------------------------------------------------------------------------- flows

namespace {

// The order's card is still on the board: the board lives and lists it.
bool cardShown(const LiveGuard<QWidget>& screen, const QString& orderId) {
    // A context that is some other widget than the board has no cards to ask about, so being alive
    // is enough for it.
    if (!screen)
        return false;
    const auto* board = qobject_cast<const TakeawayScreen*>(screen.get());
    return !board || board->showsOrder(orderId);
}

// Starts the checkout for the order's total. Without a session it begins with tax switched off and
// a rate of 0, so the total is still payable. The customer is added after begin, and only if the
// order yields one.
void beginCheckout(ProviderContainer& container, const TakeawayOrder& order) {
    const std::optional<PosSession> cashier = container.read(sessionProvider);
    CheckoutNotifier& checkout = container.notifier(checkoutProvider);
    const QHash<QString, int> noCounts;
    if (cashier)
        checkout.begin(order.totalAmount, 0, cashier->taxEnabled, cashier->taxName, cashier->taxPercent,
                       cashier->taxInclusive, cashier->taxApplyAll, noCounts);
    else
        checkout.begin(order.totalAmount, 0, false, QStringLiteral("Tax"), 0, false, true, noCounts);
    if (const std::optional<PosCustomer> customer = takeawayCustomer(order))
        checkout.setCustomer(customer);
}

QCoro::Task<void> settleOrder(QWidget* context, ContainerHandle container, TakeawayOrder order,
                              SettlePosting posting) {
    // From here on every co_await may outlast the board or the container. The screen is therefore
    // held through a guard and the container through a handle, and the handle is tested after each
    // wait before it is used.
    const LiveGuard<QWidget> screen(context);
    // 2 and 3.
    beginCheckout(*container, order);
    // 4. The dishes at hand; not reloaded for the bill.
    const QList<PrintLine> lines =
        takeawayBillLines(dishesOf(container->read(takeawayLinesProvider).valueOrNull(), order.id));
    // 5.
    CheckoutEstimate estimate;
    // Copied rather than moved, as the same lines are shown again on the success dialog at the
    // end.
    estimate.lines = lines;
    estimate.billRef = order.orderNumber;
    estimate.kindLabel = kTakeaway;
    estimate.customerName = order.customerName;
    QCoro::Task<std::optional<CheckoutState>> paying =
        showCheckout(context, *container, std::move(estimate),
                     QStringLiteral("Takeaway #") + order.orderNumber, itemsText(order.itemsCount));
    const std::optional<CheckoutState> paid = co_await std::move(paying);
    if (!container)
        co_return;
    // 6.
    if (!paid) {
        // Closing the checkout without paying discards the state that beginCheckout set up.
        // Nothing has been posted at this point.
        container->notifier(checkoutProvider).reset();
        co_return;
    }
    // 7. A finished payment is posted even when the card was rebuilt or left the board meanwhile: the
    // order id was taken when the flow began.
    const CheckoutState state = *paid;
    const QString orderId = order.id;
    const QString doubtKey = takeawaySettleDoubtKey(orderId);
    // An order whose last settle may have been recorded is charged again only when the cashier says so.
    QCoro::Task<bool> confirming = confirmSettleAgain(screen.get(), *container, doubtKey);
    const bool again = co_await std::move(confirming);
    if (!again || !container)
        co_return;
    const std::shared_ptr<CheckoutService> service = container->read(checkoutServiceProvider);
    // The posting is wrapped in a function so that postSettle decides when it runs, together with
    // the doubt key. It owns copies of all it needs, and the shared pointer keeps the service
    // alive even if the container goes.
    std::function<QCoro::Task<std::optional<QString>>()> post = [service, state, orderId] {
        return service->settleExistingOrder(state, orderId);
    };
    std::optional<QString> number;
    // The error is carried out of the catch block so that clearing the posting mark and reloading
    // the board happen once, for success and failure alike, before either outcome is shown.
    std::exception_ptr error;
    try {
        // 8.
        posting.set(orderId);
        QCoro::Task<std::optional<QString>> settling = postSettle(container, doubtKey, std::move(post));
        number = co_await std::move(settling);
    } catch (...) {
        error = std::current_exception();
    }
    posting.set(std::nullopt);
    if (!container)
        co_return;
    // The board reloads either way: the server may have taken the payment although its answer was
    // lost, and a settled order must show as paid rather than invite a second charge.
    container->invalidate(takeawayOrdersProvider);
    // The outcome shows even when the card or the board has gone meanwhile.
    QWidget* host = settleOutcomeHost(screen.get());
    if (error) {
        // 9.
        showSettleFailure(host, error);
        co_return;
    }
    // Only a successful settle clears the checkout here; the failure path above returns before it.
    // The success dialog does not depend on it, since it works from the copy in state.
    container->notifier(checkoutProvider).reset();
    if (!host)
        co_return;
    // When the server gives no bill number the order's own number is shown: an empty answer for
    // order 57 reads 57.
    const QString billNumber = number.value_or(order.orderNumber);
    QCoro::Task<void> showing =
        showCheckoutSuccess(host, *container, state, lines, billNumber, kTakeaway, order.customerName);
    co_await std::move(showing);
}

} // namespace

QCoro::Task<void> settleTakeawayOrder(QWidget* context, ProviderContainer& container, TakeawayOrder order) {
    // The body is run by runSettleFlow, so it captures a weak pointer, a handle and a copy of the
    // order rather than the references passed in. settleOrder takes all of them by value, which
    // lets its coroutine outlive the closure.
    const QPointer<QWidget> screen(context);
    const ContainerHandle handle = container.handle();
    SettleBody body = [screen, handle, order](SettlePosting posting) {
        return settleOrder(screen, handle, order, std::move(posting));
    };
    QCoro::Task<bool> running = runSettleFlow(container, std::move(body));
    co_await std::move(running);
}

QCoro::Task<void> _pickTakeawayStatus(QWidget* context, ProviderContainer& containerArg,
                                      TakeawayOrder order) {
    const LiveGuard<QWidget> screen(context);
    const ContainerHandle container = containerArg.handle();
    // 1 and 2.
    const std::optional<PosSession> session = container->read(sessionProvider);
    // The rights are checked here because press starts this flow for any card, whoever is signed
    // in. Without a session or the right, the tap ends without a message.
    if (!session || !session->canManageOrders())
        co_return;
    if (order.status == QLatin1String("SERVED")) {
        AppToast::error(context, QStringLiteral("This order is already complete."));
        co_return;
    }
    // 3 and 4.
    const QStringList options = {QStringLiteral("PENDING"), QStringLiteral("PREPARING"),
                                 QStringLiteral("READY")};
    QCoro::Task<std::optional<QString>> choosing = showStatusChoice(
        context, u'#' + order.orderNumber, QStringLiteral("Applies to every dish on this order."), options,
        order.status, session->canCancelItems(), false);
    const std::optional<QString> status = co_await std::move(choosing);
    // Three quiet endings: the question was closed, the present status was chosen again, or the
    // order left the board while the question was open. The last one avoids writing to an order
    // the cashier no longer sees.
    if (!status || *status == order.status || !cardShown(screen, order.id))
        co_return;
    // 5.
    std::optional<QString> reason;
    // Only a cancellation needs a reason. For every other status it stays empty and is passed on
    // that way.
    if (*status == kScreenCancelled) {
        QCoro::Task<std::optional<QString>> asking = askReason(
            screen.get(), QStringLiteral("Cancel #") + order.orderNumber + u'?',
            QStringLiteral(
                "Every dish on this order comes off and stops billing. The reason is kept for the owner."),
            QStringLiteral("Why is this order being cancelled?"), cancelReasonPresets,
            QStringLiteral("Cancel order"), QStringLiteral("Keep it"));
        reason = co_await std::move(asking);
        // A second wait means a second look: the order may have been collected or removed while
        // the reason was being typed.
        if (!reason || !cardShown(screen, order.id))
            co_return;
    }
    // 6 and 7.
    if (!container)
        co_return;
    // The success toast needs the card still on the board, while a failure is reported as long as
    // the screen lives, since a change that did not go through matters even after the card has
    // gone.
    try {
        const std::shared_ptr<TakeawayActions> actions = container->read(takeawayActionsProvider);
        QCoro::Task<void> writing = actions->setStatus(order.id, *status, reason);
        co_await std::move(writing);
        if (cardShown(screen, order.id))
            AppToast::success(screen.get(), orderStatusToast(order, *status));
    } catch (...) {
        if (screen)
            AppToast::problem(screen.get(), std::current_exception());
    }
}
