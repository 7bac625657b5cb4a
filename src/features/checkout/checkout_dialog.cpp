/*
 * Builds the checkout panel where a bill is settled, and hands the settled CheckoutState back to
 * the code awaiting showCheckout. The sale itself lives in checkoutProvider: taps on tiles, rows
 * and buttons lead to calls on its notifier, and the watchers on that provider redraw both sides
 * and the bottom bar from the new state. Rows and tiles are thrown away and built again on a
 * redraw, while the animated amounts stay and are given new values. The route ends through
 * finish(), which lets a state out only once canFinish accepts it, or through the close button.
 */
#include "features/checkout/checkout_dialog.h"

#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/glyph_icon.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_parts.h"
#include "features/checkout/model/amount_entry.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/gst_halves.h"
#include "features/checkout/model/tender_rules.h"
#include "features/customers/customer_picker.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/customers/reward_picker.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_area_picker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace checkout_parts;
using namespace std::chrono_literals;

namespace {

// Width and height here are caps, not a fixed size: CheckoutDialog::sizeHint takes the smaller of
// each cap and the parent's size less kWindowMargin on both sides.
constexpr int kCheckoutMaxWidth = 1180;
constexpr int kCheckoutMaxHeight = 900;
constexpr int kWindowMargin = 28;
constexpr int kBarHeight = 58;
constexpr int kCustomerRowHeight = 52;

// Gives the rewards only when they are fully loaded. While they load, reload or stand in error the
// list is empty, even if an older value is still held, so the tender rules then work as if there
// were no rewards.
QList<LoyaltyReward> loadedRewards(ProviderContainer& container) {
    const AsyncValue<QList<LoyaltyReward>>& rewards = container.read(loyaltyRewardsProvider);
    return rewards.hasValue() && !rewards.isLoading() && !rewards.hasError() ? rewards.value()
                                                                             : QList<LoyaltyReward>{};
}

Divider* divider(QWidget* parent, bool vertical = false) {
    auto* line = new Divider(vertical ? Qt::Vertical : Qt::Horizontal, parent);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

// Empties a layout from the front until keep items are left, so what survives is the last keep
// items. The calls here leave keep at 0 and clear the whole layout.
void clearLayout(QLayout* layout, int keep = 0) {
    // Later, not now: the button that asked for this rebuild may still be inside its click.
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // The widget remains a child of its parent until the event loop deletes it. Hiding it
            // now stops it from showing over the rows that the rebuild is about to add.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // Widgets in a nested layout belong to the parent widget, not to that layout, so
            // deleting the layout alone would leave them on screen. The nested layout is emptied
            // first and then deleted as an item below.
            clearLayout(inner);
        }
        // takeAt hands the item to the caller. For a widget this frees just the layout's wrapper,
        // as the widget itself goes through deleteLater; a spacer or nested layout is freed here
        // outright.
        delete item;
    }
}

// Wraps body in a frameless area that scrolls vertically. The area takes ownership of body, which
// is why callers can create it without a parent.
QScrollArea* scrolling(QWidget* body, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // These two resets must follow setWidget, because QScrollArea::setWidget turns on the
    // background fill of the widget it is given. Without them the sides would be painted over the
    // surface drawn by CheckoutDialog::paintEvent.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    return scroll;
}

// A styled button with a layout of its own inside, as tall as what it holds. The style sheet's
// min-height replaces the minimum height given in code whenever the button is polished, and the
// button alone would size itself for one line of its own text.
class RowButton : public QPushButton {
public:
    RowButton(int leastHeight, QWidget* parent) : QPushButton(parent), m_leastHeight(leastHeight) {}

    QSize sizeHint() const override {
        // The layout is set by the caller after construction, so until then there is only the
        // button's own size to go by; the invalid QSize does not enlarge it in fit().
        return fit(QPushButton::sizeHint(), layout() ? layout()->sizeHint() : QSize());
    }
    QSize minimumSizeHint() const override {
        return fit(QPushButton::minimumSizeHint(), layout() ? layout()->minimumSize() : QSize());
    }

private:
    QSize fit(QSize own, const QSize& held) const {
        // Takes the larger of each dimension, then raises the height to the floor. With a floor of
        // 52, contents 34 high give 52, while contents 60 high give 60, so tall text is not cut
        // off.
        own = own.expandedTo(held);
        own.setHeight(std::max(own.height(), m_leastHeight));
        return own;
    }

    int m_leastHeight;
};

// One label-amount row of the bill card.
QWidget* billRow(const QString& label, const QString& amount, QWidget* parent, bool bold = false,
                 std::optional<ThemeColor> amountColor = std::nullopt) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("billRow"));
    row->setProperty("label", label);
    row->setProperty("amount", amount);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFont font = AppFonts::text(Metrics::TextSize::body, bold ? QFont::Bold : QFont::Normal);
    // The label takes the spare width, which pushes the amount to the right edge. It must stay the
    // first item of a QHBoxLayout: the loyalty row in CheckoutBillSide::rebuild takes it out again
    // by index 0.
    layout->addWidget(new PlainLabel(QStringLiteral("billRowLabel"), label, font, row), 1);
    PlainLabel* value = new PlainLabel(QStringLiteral("billRowAmount"), amount, font, row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With no colour given, the label keeps its default role.
    if (amountColor)
        value->setRole(*amountColor);
    layout->addWidget(value);
    return row;
}

// A tender tile: the mode's icon over its name, outlined like the theme's outlined buttons; a tile
// with a reason takes no tap and says why.
class TenderTile : public PaintedButton {
public:
    TenderTile(const PaymentMode& mode, const std::optional<QString>& reason, QWidget* parent)
        : PaintedButton(parent) {
        setObjectName(QStringLiteral("tenderTile"));
        setProperty("mode", mode.name);
        setAccessibleName(mode.name);
        setFixedHeight(TenderRules::kTileHeight);
        setToolTip(reason.value_or(QString()));
        // The presence of a reason is what disables the tile, not its text, so even an empty
        // reason would refuse the tap. The tooltip above carries the wording.
        setEnabled(!reason);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 10, 8, 10);
        layout->setSpacing(6);
        // A mode with an icon key of its own uses it; one without gets an icon inferred from its
        // name.
        const MaterialIcon icon =
            mode.iconKey.isEmpty() ? inferPaymentModeIcon(mode.name) : paymentModeIcon(mode.iconKey);
        const ThemeColor ink =
            reason ? ThemeColor(&AppColorsTheme::textDisabled) : ThemeColor(&AppColorsTheme::textPrimary);
        PlainLabel* glyph = PlainLabel::glyph(QStringLiteral("icon"), icon.name, 28, ink, this);
        // The icon and the name cover much of the tile. Letting mouse events pass through them
        // makes the tile itself receive the press and the hover wherever the pointer is.
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(glyph);
        auto* name = new PlainLabel(QStringLiteral("tenderName"), mode.name,
                                    AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), ink, this);
        name->setAlignment(Qt::AlignCenter);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // With no minimum width and an ignored size hint, a long mode name adds nothing to the
        // width the tile asks for. The column width worked out in TenderGrid::layoutTiles then
        // decides.
        name->setMinimumWidth(0);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& c = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the 1 pixel outline is centred on the pixel row and
        // stays inside the tile; on the bare rect half of the line would be clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = Metrics::Radius::button;
        // A pressed tile is usually hovered too, so isDown is tested first for the strength: 0.12
        // when pressed, 0.08 when just hovered. A disabled tile gets neither layer.
        if (isEnabled() && (isDown() || isHovered())) {
            QColor layer = c.primary;
            layer.setAlphaF(isDown() ? 0.12f : 0.08f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(layer);
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        painter.setPen(QPen(isEnabled() ? c.border : c.borderLight, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, radius, radius);
        // The ring sits one pixel further in than the outline, so both can be seen.
        if (hasKeyboardFocus())
            paintFocusRing(painter, box.adjusted(1, 1, -1, -1), radius);
    }
};

} // namespace

// ---- tender grid ----

TenderGrid::TenderGrid(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("tenderGrid"));
    // Has no layout on purpose: layoutTiles places the tiles by hand and sizes this widget to fit
    // them.
    m_body = new QWidget;
    m_scroll = scrolling(m_body, this);
    m_scroll->setObjectName(QStringLiteral("tenderScroll"));
    // Undoes what scrolling() set. If the area resized its widget, it would override the height
    // that layoutTiles gives m_body, and the tiles below the visible part could not be scrolled
    // to.
    m_scroll->setWidgetResizable(false);
    // Fixed vertically, so the surrounding column gives the grid exactly the height that sizeHint
    // reports.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Replaces the tiles using the payment modes, the checkout state and the loaded rewards. The grid
// watches no provider itself; CheckoutDialog::rebuildPaySide calls this whenever one of those
// changes. With no modes loaded it stops with an empty tile list, for which heightForWidth gives
// 0.
void TenderGrid::rebuild() {
    for (QWidget* tile : m_tiles) {
        // The tiles are in no layout, so clearLayout cannot reach them. They are deleted later for
        // the same reason as there: a tile's own click changes the state, and that change can lead
        // back here.
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    const AsyncValue<QList<PaymentMode>>& modes = m_container.read(paymentModesProvider);
    const CheckoutState& state = m_container.read(checkoutProvider);
    const QList<LoyaltyReward> rewards = loadedRewards(m_container);
    if (!modes.hasValue())
        return;
    QList<QWidget*> available;
    QList<QWidget*> refused;
    for (const PaymentMode& mode : modes.value()) {
        // The rules see the whole state and the rewards, so a tile can become refused or available
        // after any change to the sale, which is why the tiles are rebuilt rather than kept.
        const std::optional<QString> reason = TenderRules::reasonFor(mode, state, rewards);
        auto* tile = new TenderTile(mode, reason, m_body);
        const bool loyalty = TenderRules::isLoyaltyMode(mode);
        // Copied for the click handler, because mode refers to an entry of the provider's list and
        // may no longer exist when the tile is tapped.
        const QString name = mode.name;
        const QString iconKey = mode.iconKey;
        connect(tile, &QAbstractButton::clicked, this, [this, loyalty, name, iconKey] {
            if (loyalty) {
                // A loyalty mode is not added as a payment straight away; it opens the reward
                // picker. The QCoro task runs on after its handle goes out of scope, so the handle
                // need not be kept.
                QCoro::Task<void> picking = showLoyaltyPicker(this, m_container);
                Q_UNUSED(picking);
                return;
            }
            m_container.notifier(checkoutProvider).addPayment(name, iconKey);
        });
        (reason ? refused : available).append(tile);
    }
    // Refused tiles go last, and each group keeps the order of the modes. With modes A, B, C and a
    // reason against B, the grid reads A, C, B.
    m_tiles = available + refused;
    // A child created under a parent that is already visible stays hidden until it is shown
    // explicitly.
    for (QWidget* tile : m_tiles)
        tile->show();
    // The height depends on the number of tiles, so the surrounding layout has to ask again. The
    // tiles are also placed directly, because an unchanged grid size would bring no resize event
    // to do it.
    updateGeometry();
    layoutTiles();
}

// Places the tiles row by row in equal columns and sizes the scrolled body to hold them. It runs
// after a rebuild and on a resize, since the column count depends on the width.
void TenderGrid::layoutTiles() {
    const int width = std::max(this->width(), 1);
    m_columns = TenderRules::columnsFor(width);
    const int gap = TenderRules::kGap;
    // The gaps lie between columns, not at the edges. With a width of 600, 3 columns and a gap of
    // 10, that is (600 - 20) / 3 = 193, and the odd pixel is left at the right.
    const int tileWidth = (width - (m_columns - 1) * gap) / m_columns;
    int at = 0;
    for (QWidget* tile : m_tiles) {
        const int row = at / m_columns;
        const int col = at % m_columns;
        tile->setGeometry(col * (tileWidth + gap), row * (TenderRules::kTileHeight + gap), tileWidth,
                          TenderRules::kTileHeight);
        ++at;
    }
    // Rounds up, so a part-filled last row counts: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows.
    // No tiles give 0 rows, where the height sum would be minus one gap; the max turns that into
    // 0.
    const int rows = (int(m_tiles.size()) + m_columns - 1) / m_columns;
    m_body->resize(width, std::max(0, rows * TenderRules::kTileHeight + (rows - 1) * gap));
    // The body has the height of all rows, while the area gets the height from heightForWidth.
    // When the rows need more than that, the rest is reached by scrolling.
    m_scroll->setGeometry(0, 0, width, heightForWidth(width));
}

// Gives the height of the part on show, not of all rows. An empty grid takes no room at all.
int TenderGrid::heightForWidth(int width) const {
    return m_tiles.isEmpty()
               ? 0
               : TenderRules::visibleHeight(int(m_tiles.size()), TenderRules::columnsFor(width));
}

QSize TenderGrid::sizeHint() const {
    // Before the first layout the grid has no width, so 600 stands in to work out a column count
    // and from it a height.
    return {600, heightForWidth(width() > 0 ? width() : 600)};
}

void TenderGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTiles();
}

// ---- bill side ----

CheckoutBillSide::CheckoutBillSide(ProviderContainer& container, CheckoutEstimate estimate, QWidget* parent)
    : QWidget(parent), m_container(container), m_estimate(std::move(estimate)) {
    setObjectName(QStringLiteral("billSide"));
    // Created without a parent; scrolling() hands it to the scroll area at the end of the
    // constructor, once its layout is filled.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);
    column->addWidget(new PlainLabel(QStringLiteral("sectionLabel"), QStringLiteral("THE BILL"),
                                     Metrics::font(Metrics::Text::sectionCaption),
                                     &AppColorsTheme::textSecondary, body));

    auto* card = new Card(&AppColorsTheme::surfaceAlt, Metrics::Radius::card, body);
    card->setObjectName(QStringLiteral("billCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(12);
    // Holds just the rows that change. rebuild() empties this inner layout, so the divider and the
    // total below it in the card are left alone.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(12);
    cardLayout->addLayout(m_rows);
    cardLayout->addWidget(divider(card));
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(new PlainLabel(QStringLiteral("billTotalLabel"), QStringLiteral("Total"),
                                       AppFonts::text(Metrics::TextSize::heading, QFont::Bold), card),
                        1);
    const QString currency = currencyOf(container);
    // Starts at 0 and lives as long as the panel. rebuild() gives it new values instead of a new
    // widget, so it can move on from the amount it was showing.
    m_total = new AnimatedMoney(0, currency, 700ms, card);
    m_total->setObjectName(QStringLiteral("billTotal"));
    m_total->setFont(AppFonts::text(26, QFont::Bold));
    totalRow->addWidget(m_total);
    cardLayout->addLayout(totalRow);
    column->addWidget(card);

    m_totals = new QWidget(body);
    m_totals->setObjectName(QStringLiteral("billPaid"));
    auto* totals = new QGridLayout(m_totals);
    totals->setContentsMargins(16, 0, 16, 0);
    totals->setVerticalSpacing(8);
    totals->addWidget(new PlainLabel(QStringLiteral("paidLabel"), QStringLiteral("Paid"),
                                     AppFonts::text(Metrics::TextSize::body), m_totals),
                      0, 0);
    m_paid = new AnimatedMoney(0, currency, 400ms, m_totals);
    m_paid->setObjectName(QStringLiteral("paidAmount"));
    m_paid->setFont(AppFonts::text(Metrics::TextSize::label, QFont::DemiBold));
    totals->addWidget(m_paid, 0, 1, Qt::AlignRight);
    m_stillLabel = new PlainLabel(QStringLiteral("stillLabel"), QString(),
                                  AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), m_totals);
    totals->addWidget(m_stillLabel, 1, 0);
    m_still = new AnimatedMoney(0, currency, 400ms, m_totals);
    m_still->setObjectName(QStringLiteral("stillAmount"));
    m_still->setFont(AppFonts::text(Metrics::TextSize::label, QFont::Bold));
    totals->addWidget(m_still, 1, 1, Qt::AlignRight);
    column->addWidget(m_totals);

    auto* print = new QPushButton(QStringLiteral("Print estimate"), body);
    print->setObjectName(QStringLiteral("printEstimate"));
    print->setFixedHeight(48);
    setButtonVariant(print, ButtonVariant::outlined);
    setButtonGlyph(print, QStringLiteral("print"));
    connect(print, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> printing = _printEstimate();
        Q_UNUSED(printing);
    });
    column->addWidget(print);
    PlainLabel* hint = new PlainLabel(
        QStringLiteral("printEstimateHint"),
        QStringLiteral("Prints the bill as it stands now, discount included. Nothing is charged."),
        AppFonts::text(Metrics::TextSize::small), body);
    hint->setWordWrap(true);
    hint->setRole(&AppColorsTheme::textSecondary);
    column->addWidget(hint);
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrolling(body, this));

    // Comes last because rebuild() uses the row layout and the amount widgets made above.
    watch(container, this, checkoutProvider, [this](const CheckoutState& state) { rebuild(state); });
}

// Redraws the bill from one state: subtotal, reward, discount and tax rows, then the total, then
// what is paid and what is left. The currency is read again on each run, as the one read in the
// constructor may have changed.
void CheckoutBillSide::rebuild(const CheckoutState& state) {
    clearLayout(m_rows);
    const QString currency = currencyOf(m_container);
    // m_rows is nested in the card's layout, and parentWidget climbs to the widget that owns the
    // outer one, so the new rows become children of the card.
    QWidget* parent = m_rows->parentWidget();
    const auto money = [&currency](double amount) { return formatMoney(amount, currency); };

    m_rows->addWidget(billRow(QStringLiteral("Subtotal"), money(state.subtotal), parent));

    if (state.reward) {
        QWidget* row = billRow(QStringLiteral("Loyalty applied"),
                               QStringLiteral("- ") + money(state.loyaltySubtracterAmount()), parent);
        row->setObjectName(QStringLiteral("billLoyalty"));
        QString detail = state.reward->name;
        // The count appears from two upwards. Two of a reward costing 150 points read as its name,
        // then "x2" and "300 points"; a single one shows no count.
        if (state.rewardQuantity >= 2)
            detail += QStringLiteral(" x") + QString::number(state.rewardQuantity);
        // Widened before the multiplication, so a large quantity times a large point cost is
        // worked out in 64 bits.
        detail += QStringLiteral(" · ") +
                  QString::number(qint64(state.rewardQuantity) * state.reward->pointCost) +
                  QStringLiteral(" points");
        auto* labels = new QVBoxLayout;
        // Rearranges the finished billRow: its label is taken out and put back at the front inside
        // a column with the detail line under it. removeWidget does not delete the label, which
        // stays a child of the row throughout. The cast and index 0 rely on how billRow lays
        // itself out.
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        QWidget* label = layout->itemAt(0)->widget();
        layout->removeWidget(label);
        labels->addWidget(label);
        PlainLabel* small = new PlainLabel(QStringLiteral("billLoyaltyDetail"), detail,
                                           AppFonts::text(Metrics::TextSize::caption), row);
        small->setRole(&AppColorsTheme::textSecondary);
        labels->addWidget(small);
        layout->insertLayout(0, labels, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("billRemoveReward"));
        remove->setText(QStringLiteral("close"));
        remove->setFont(AppFonts::icons(Metrics::IconSize::small));
        remove->setToolTip(QStringLiteral("Remove reward"));
        remove->setAccessibleName(QStringLiteral("Remove reward"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this,
                [this] { m_container.notifier(checkoutProvider).setReward(std::nullopt); });
        layout->addWidget(remove);
        m_rows->addWidget(row);
    }

    // The discount row.
    if (state.discountValue < kMoneyZeroTolerance && state.grandTotal() < kMoneyZeroTolerance) {
        // Reached when no discount is set and the total is already zero, for instance through a
        // reward. There is nothing to discount, so the row is plain text that opens no dialog.
        QWidget* row = billRow(QStringLiteral("Discount"), QStringLiteral("Nothing left to pay"), parent,
                               false, &AppColorsTheme::textSecondary);
        row->setObjectName(QStringLiteral("billDiscount"));
        row->setProperty("tappable", false);
        m_rows->addWidget(row);
    } else {
        // Also taken when the discount itself brought the total to zero. A discount of 100 percent
        // therefore still gives a row that can be tapped, and it can be lowered again.
        QString label = QStringLiteral("Discount");
        if (state.isPercentage && state.discountValue > 0)
            label +=
                QStringLiteral(" (") + AmountEntry::trimPercent(state.discountValue) + QStringLiteral("%)");
        // With a discount set, the amount column shows the money taken off, even for a percentage,
        // whose rate stands in the label. Without one it shows "Add" in the primary colour.
        const bool set = state.discountValue > 0;
        auto* button = new QPushButton(parent);
        button->setObjectName(QStringLiteral("billDiscount"));
        button->setProperty("tappable", true);
        button->setProperty("label", label);
        button->setProperty("amount", set ? QStringLiteral("- ") + money(state.discountAmount())
                                          : QStringLiteral("Add"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(button);
        layout->setContentsMargins(0, 0, 0, 0);
        PlainLabel* text = new PlainLabel(QStringLiteral("billRowLabel"), label,
                                          AppFonts::text(Metrics::TextSize::body), button);
        // The labels let mouse events through, so that a click on the text, the pencil or the
        // amount reaches the button beneath.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(text);
        PlainLabel* pencil = new PlainLabel(QStringLiteral("icon"), QStringLiteral("edit"),
                                            AppFonts::icons(Metrics::IconSize::small), button);
        pencil->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(pencil);
        layout->addStretch(1);
        PlainLabel* amount = new PlainLabel(
            QStringLiteral("billRowAmount"), button->property("amount").toString(),
            AppFonts::text(Metrics::TextSize::body, set ? QFont::DemiBold : QFont::Normal), button);
        amount->setAttribute(Qt::WA_TransparentForMouseEvents);
        amount->setRole(set ? ThemeColor(&AppColorsTheme::error) : ThemeColor(&AppColorsTheme::primary));
        layout->addWidget(amount);
        button->setMinimumHeight(28);
        connect(button, &QPushButton::clicked, this, [this] {
            QCoro::Task<void> asking = showDiscountDialog(this, m_container);
            Q_UNUSED(asking);
        });
        m_rows->addWidget(button);
    }

    // Tax that is zero within the tolerance adds no rows, not even the taxable amount.
    if (state.taxAmount() > kMoneyZeroTolerance) {
        m_rows->addWidget(billRow(QStringLiteral("Taxable amount"), money(state.taxableAmount()), parent));
        // GST is shown as the parts that gstHalves returns, one row for each; another tax gets a
        // single row with its name and rate. Either way "(included)" marks a tax that is already
        // inside the prices.
        if (isGstTax(state.taxName)) {
            for (const GstHalf& half : gstHalves(state.taxPercent, state.taxAmount()))
                m_rows->addWidget(
                    billRow(half.label + (state.taxInclusive ? QStringLiteral(" (included)") : QString()),
                            money(half.amount), parent));
        } else {
            m_rows->addWidget(
                billRow(state.taxName + u' ' + AmountEntry::trimNumber(state.taxPercent) +
                            (state.taxInclusive ? QStringLiteral("% (included)") : QStringLiteral("%")),
                        money(state.taxAmount()), parent));
        }
    }

    m_total->setCurrency(currency);
    m_total->setValue(state.grandTotal());

    // Before the first payment there is nothing to compare, so the paid and remaining lines stay
    // hidden as a block.
    m_totals->setVisible(!state.payments.isEmpty());
    m_paid->setCurrency(currency);
    m_paid->setValue(state.totalPaid());
    const double remaining = state.remainingBalance();
    // A negative balance means more was handed over than is owed. On a bill of 950 with 1000 paid
    // the balance is -50, shown as "Change" with the sign turned to 50. A surplus within the
    // tolerance still counts as "Still to pay".
    const bool change = remaining < -kMoneyZeroTolerance;
    m_stillLabel->setText(change ? QStringLiteral("Change") : QStringLiteral("Still to pay"));
    m_still->setCurrency(currency);
    m_still->setValue(change ? -remaining : remaining);
}

// Prints the bill without taking any money. The payments are stripped from the copied state, so an
// estimate printed halfway through a split payment lists none of them.
QCoro::Task<void> CheckoutBillSide::_printEstimate() {
    // The bill as the panel shows it now; later edits do not change what this dialog prints.
    CheckoutState shown = m_container.read(checkoutProvider).copyWith({.payments = QList<PaymentItem>{}});
    const CheckoutEstimate estimate = m_estimate;
    // The callback holds the service through a shared pointer and the state and estimate by value,
    // so it does not depend on this panel when the areas are finally chosen.
    const std::shared_ptr<PrintService> print = m_container.read(printServiceProvider);
    PrintToArea toArea = [print, shown, estimate](QList<PosPrinter> printers) {
        BillPrint options;
        options.customerName = estimate.customerName;
        options.estimate = true;
        options.to = std::move(printers);
        return print->bill(estimate.lines, estimate.billRef, estimate.kindLabel, shown, estimate.tableName,
                           std::move(options));
    };
    QCoro::Task<void> showing =
        showPrintAreas(this, m_container, std::move(toArea),
                       QStringLiteral("The bill as it stands now, discount included. Nothing is charged."),
                       QStringLiteral("Print estimate"));
    // Nothing after this wait touches the panel, which is why there is no live check here as there
    // is in editPayment.
    co_await std::move(showing);
}

// ---- the dialog ----

CheckoutDialog::CheckoutDialog(ProviderContainer& container, CheckoutEstimate estimate, QString title,
                               QString subtitle, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("checkoutDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 18, 16, 14);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    headings->addWidget(new PlainLabel(QStringLiteral("checkoutTitle"), title,
                                       AppFonts::text(Metrics::TextSize::headline, QFont::Bold), this));
    PlainLabel* sub = new PlainLabel(QStringLiteral("checkoutSubtitle"), subtitle,
                                     AppFonts::text(Metrics::TextSize::small), this);
    sub->setRole(&AppColorsTheme::textSecondary);
    headings->addWidget(sub);
    header->addLayout(headings, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("checkoutClose"));
    close->setText(QStringLiteral("close"));
    close->setFont(AppFonts::icons(Metrics::TextSize::icon));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setFixedSize(40, 40);
    // The route is looked up at the click and not in the constructor, because showCheckout builds
    // the dialog before it pushes it onto the host.
    connect(close, &QToolButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->dismiss();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    // The body: the pay side and the bill side.
    auto* bodyRow = new QHBoxLayout;
    bodyRow->setSpacing(0);
    // Has no parent yet; scrolling() gives it to its scroll area below.
    auto* pay = new QWidget;
    pay->setObjectName(QStringLiteral("paySide"));
    auto* payColumn = new QVBoxLayout(pay);
    payColumn->setContentsMargins(24, 18, 20, 18);
    payColumn->setSpacing(12);
    payColumn->addWidget(new PlainLabel(QStringLiteral("sectionLabel"), QStringLiteral("CUSTOMER"),
                                        Metrics::font(Metrics::Text::sectionCaption),
                                        &AppColorsTheme::textSecondary, pay));
    m_customerRow = new QWidget(pay);
    m_customerRow->setObjectName(QStringLiteral("customerRow"));
    // A layout constructed with a widget installs itself on it, so the pointer is not needed: it
    // is reached through layout() from here on.
    new QHBoxLayout(m_customerRow);
    m_customerRow->layout()->setContentsMargins(0, 0, 0, 0);
    payColumn->addWidget(m_customerRow);
    payColumn->addSpacing(6);
    payColumn->addWidget(new PlainLabel(QStringLiteral("sectionLabel"), QStringLiteral("PAY WITH"),
                                        Metrics::font(Metrics::Text::sectionCaption),
                                        &AppColorsTheme::textSecondary, pay));
    // Placed between fixed rows in the column; rebuildPaySide fills it and hides it while there
    // are no modes to offer.
    m_grid = new TenderGrid(container, pay);
    payColumn->addWidget(m_grid);
    m_hint = new QWidget(pay); // the loading, failed and empty notes of the modes
    m_hint->setObjectName(QStringLiteral("tenderNote"));
    new QVBoxLayout(m_hint);
    m_hint->layout()->setContentsMargins(0, 0, 0, 0);
    payColumn->addWidget(m_hint);
    m_fullyPaid = new PlainLabel(QStringLiteral("fullyPaidNote"), TenderRules::kFullyPaid,
                                 AppFonts::text(Metrics::TextSize::small), pay);
    m_fullyPaid->setWordWrap(true);
    m_fullyPaid->setRole(&AppColorsTheme::success);
    payColumn->addWidget(m_fullyPaid);
    m_paymentsLabel =
        new PlainLabel(QStringLiteral("sectionLabel"), QStringLiteral("PAYMENT"),
                       Metrics::font(Metrics::Text::sectionCaption), &AppColorsTheme::textSecondary, pay);
    m_paymentsLabel->setObjectName(QStringLiteral("paymentsLabel"));
    payColumn->addWidget(m_paymentsLabel);
    m_payments = new QVBoxLayout;
    m_payments->setSpacing(10);
    payColumn->addLayout(m_payments);
    payColumn->addStretch(1);
    // The two sides share the width 6 to 5, so 1100 pixels give about 600 for paying and 500 for
    // the bill.
    bodyRow->addWidget(scrolling(pay, this), 6);
    bodyRow->addWidget(divider(this, true));
    // The bill side has its own watcher on checkoutProvider, so the dialog neither keeps a pointer
    // to it nor refreshes it.
    bodyRow->addWidget(new CheckoutBillSide(container, std::move(estimate), this), 5);
    layout->addLayout(bodyRow, 1);

    // The bottom bar.
    layout->addWidget(divider(this));
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setFixedHeight(kBarHeight);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 6, 20, 6);
    auto* choose = new QWidget(bar);
    // rebuildBar finds this widget by its object name, so the name here and the one there must be
    // changed together.
    choose->setObjectName(QStringLiteral("choosePayment"));
    auto* chooseLayout = new QHBoxLayout(choose);
    chooseLayout->setContentsMargins(0, 0, 0, 0);
    chooseLayout->addWidget(PlainLabel::glyph(QStringLiteral("icon"), QStringLiteral("arrow_back"), 20,
                                              &AppColorsTheme::textPrimary, choose));
    PlainLabel* chooseText = new PlainLabel(QStringLiteral("choosePaymentText"),
                                            QStringLiteral("Choose a payment method to continue"),
                                            AppFonts::text(Metrics::TextSize::body), choose);
    chooseText->setRole(&AppColorsTheme::textSecondary);
    chooseLayout->addWidget(chooseText);
    chooseLayout->addStretch(1);
    barLayout->addWidget(choose, 1);
    // Shares the bar with the prompt above. rebuildBar shows one of the two, and with equal
    // stretch whichever is visible gets the full width.
    m_finish = new QPushButton(bar);
    m_finish->setObjectName(QStringLiteral("checkoutFinish"));
    m_finish->setFixedHeight(46);
    m_finish->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setButtonVariant(m_finish, ButtonVariant::filled);
    connect(m_finish, &QPushButton::clicked, this, &CheckoutDialog::finish);
    barLayout->addWidget(m_finish, 1);
    layout->addWidget(bar);

    // One refresh serves four sources, because the pay side mixes them: a tile depends on the
    // modes, the state and the rewards at once. It reads the state afresh, so a change of modes or
    // rewards is drawn against the current sale.
    const auto refresh = [this] {
        const CheckoutState& state = m_container.read(checkoutProvider);
        rebuildPaySide(state);
        rebuildBar(state);
    };
    // Registered after the widgets are built, since refresh uses the rows, the grid and the finish
    // button.
    watch(container, this, checkoutProvider, [refresh](const CheckoutState&) { refresh(); });
    watch(container, this, paymentModesProvider,
          [refresh](const AsyncValue<QList<PaymentMode>>&) { refresh(); });
    watch(container, this, loyaltyRewardsProvider,
          [refresh](const AsyncValue<QList<LoyaltyReward>>&) { refresh(); });
    watch(container, this, sessionProvider, [refresh](const std::optional<PosSession>&) { refresh(); });
}

// Chooses the text of the finish button, or nothing when there is no payment and no covering
// reward; rebuildBar then shows the prompt instead. A label does not mean the button can be
// pressed, which canFinish decides.
std::optional<QString> CheckoutDialog::finishLabel(const CheckoutState& state, const QString& currency) {
    const bool covered = state.isLoyaltyCovered();
    if (state.payments.isEmpty() && !covered)
        return std::nullopt;
    // Tested before the payment cases, so a sale covered by a reward reads "Complete order" even
    // with no payment in the list.
    if (covered)
        return QStringLiteral("Complete order");
    // Here the button serves as a message. With 300 paid on 500 it reads "Pay", the formatted 200
    // and "more", and canFinish keeps it disabled. With 600 paid the next case shows a change of
    // 100.
    if (state.isUnderPaid())
        return QStringLiteral("Pay ") + formatMoney(state.remainingBalance(), currency) +
               QStringLiteral(" more");
    if (state.isOverPaid())
        return QStringLiteral("Finish · Change ") + formatMoney(-state.remainingBalance(), currency);
    return QStringLiteral("Finish checkout");
}

bool CheckoutDialog::canFinish(const CheckoutState& state) {
    // An overpaid sale passes, since its balance is negative and the difference is change to give
    // back. A payment is still required unless a reward covers the sale, so an untouched bill with
    // a zero total does not pass.
    return state.isLoyaltyCovered() ||
           (!state.payments.isEmpty() && !isMoneyAboveZero(state.remainingBalance()));
}

// Redraws the pay side from top to bottom: customer, tiles with their note, the fully paid line,
// then the payments. The containers were made in the constructor and only their contents are
// replaced.
void CheckoutDialog::rebuildPaySide(const CheckoutState& state) {
    const QString currency = currencyOf(m_container);

    // The customer row.
    clearLayout(m_customerRow->layout());
    // A RowButton, because the row holds one or two lines of text and a plain button would size
    // itself for its own empty text.
    auto* row = new RowButton(kCustomerRowHeight, m_customerRow);
    row->setObjectName(QStringLiteral("customerPick"));
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setButtonVariant(row, ButtonVariant::outlined);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(14, 6, 8, 6);
    PlainLabel* person = PlainLabel::glyph(QStringLiteral("icon"), QStringLiteral("person"), 22,
                                           &AppColorsTheme::textPrimary, row);
    person->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(person);
    if (state.customer) {
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        // A name of any length stays on its line, cut with an ellipsis, clear of the phone under it.
        auto* name = new ClampedText(AppFonts::text(Metrics::TextSize::body, QFont::Bold), 1, row);
        name->setObjectName(QStringLiteral("customerName"));
        name->setText(state.customer->name);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(name);
        if (!state.customer->phone.isEmpty()) {
            PlainLabel* phone = new PlainLabel(QStringLiteral("customerPhone"), state.customer->phone,
                                               AppFonts::text(Metrics::TextSize::caption), row);
            phone->setAttribute(Qt::WA_TransparentForMouseEvents);
            phone->setRole(&AppColorsTheme::textSecondary);
            texts->addWidget(phone);
        }
        rowLayout->addLayout(texts, 1);
        // A child button inside the row button. It takes its own click, so removing the customer
        // does not also open the picker.
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("customerRemove"));
        remove->setText(QStringLiteral("close"));
        remove->setFont(AppFonts::icons(Metrics::IconSize::medium));
        remove->setToolTip(QStringLiteral("Remove customer"));
        remove->setAccessibleName(QStringLiteral("Remove customer"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this,
                [this] { m_container.notifier(checkoutProvider).setCustomer(std::nullopt); });
        rowLayout->addWidget(remove);
    } else {
        PlainLabel* add = new PlainLabel(QStringLiteral("customerAdd"), QStringLiteral("Add a customer"),
                                         AppFonts::text(Metrics::TextSize::body), row);
        add->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(add, 1);
        PlainLabel* search = new PlainLabel(QStringLiteral("customerSearch"), QStringLiteral("Search"),
                                            AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), row);
        search->setAttribute(Qt::WA_TransparentForMouseEvents);
        search->setRole(&AppColorsTheme::primary);
        rowLayout->addWidget(search);
    }
    // Connected for both forms of the row: with no customer the click adds one, with a customer it
    // lets another be chosen.
    connect(row, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> picking = chooseCustomer();
        Q_UNUSED(picking);
    });
    m_customerRow->layout()->addWidget(row);

    // The tender area.
    clearLayout(m_hint->layout());
    const AsyncValue<QList<PaymentMode>>& modes = m_container.read(paymentModesProvider);
    QString note;
    // An error is tested first, so it wins even when an older list of modes is still held. The
    // grid is hidden by the same test below, and the note takes its place.
    if (modes.hasError())
        note = QStringLiteral("Payment modes did not load. Check this machine is online.");
    else if (modes.hasValue() && modes.value().isEmpty())
        note = QStringLiteral(
            "No payment modes are set up. Add them in Finance > Cash & Banks > Payment modes.");
    // Neither a value nor an error means the modes are still on their way. With modes loaded both
    // branches are skipped and the note area stays empty.
    if (!modes.hasValue() && !modes.hasError()) {
        auto* spinner = new Spinner(28, 3, Spinner::Tone::accent, m_hint);
        spinner->setObjectName(QStringLiteral("tenderLoading"));
        m_hint->layout()->addWidget(spinner);
    } else if (!note.isEmpty()) {
        PlainLabel* label = new PlainLabel(QStringLiteral("tenderNoteText"), note,
                                           AppFonts::text(Metrics::TextSize::body), m_hint);
        label->setWordWrap(true);
        label->setRole(&AppColorsTheme::textSecondary);
        m_hint->layout()->addWidget(label);
    }
    // clearLayout takes the old items out at once, though their widgets are deleted later, so the
    // count covers just what was added in this run. An empty note is hidden so that it takes no
    // room or spacing in the column.
    m_hint->setVisible(m_hint->layout()->count() > 0);
    // The grid is rebuilt even when it is about to be hidden, so its tiles and height already fit
    // the state when it appears again.
    m_grid->rebuild();
    m_grid->setVisible(modes.hasValue() && !modes.hasError());

    m_fullyPaid->setVisible(TenderRules::isFullyPaid(state));

    // The tenders added.
    clearLayout(m_payments);
    m_paymentsLabel->setVisible(!state.payments.isEmpty());
    // One payment reads "PAYMENT"; from the second on the heading says the bill is split. With
    // none, the heading is hidden.
    m_paymentsLabel->setText(state.payments.size() >= 2 ? QStringLiteral("SPLIT PAYMENT")
                                                        : QStringLiteral("PAYMENT"));
    // m_payments is a layout and cannot own widgets. The rows are made children of the pay side,
    // the same parent as the heading.
    QWidget* parent = m_paymentsLabel->parentWidget();
    for (const PaymentItem& payment : state.payments) {
        auto* line = new Card(&AppColorsTheme::surfaceAlt, Metrics::Radius::card, parent);
        line->setObjectName(QStringLiteral("paymentRow"));
        line->setProperty("paymentId", payment.id);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(12, 8, 8, 8);
        auto* iconBox = new Card(&AppColorsTheme::chipBackground, Metrics::Radius::control, line);
        iconBox->setFixedSize(36, 36);
        auto* iconLayout = new QHBoxLayout(iconBox);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(PlainLabel::glyph(QStringLiteral("icon"),
                                                paymentIconFor(payment.iconKey, payment.method).name, 20,
                                                &AppColorsTheme::textPrimary, iconBox));
        lineLayout->addWidget(iconBox);
        PlainLabel* method = new PlainLabel(QStringLiteral("paymentMethod"), payment.method,
                                            AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), line);
        // The method name asks for no width of its own and gets what the row has left, so a long
        // name cannot push the amount or the remove button out.
        method->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lineLayout->addWidget(method, 1);
        auto* amount = new QPushButton(formatMoney(payment.amount, currency), line);
        amount->setObjectName(QStringLiteral("paymentAmount"));
        // The pencil follows the amount.
        amount->setLayoutDirection(Qt::RightToLeft);
        setButtonGlyph(amount, QStringLiteral("edit"), 16);
        amount->setMinimumHeight(40);
        setButtonVariant(amount, ButtonVariant::tonal);
        // The payment is copied into the handler, as the loop variable refers to an entry of a
        // state that the next change replaces. The copy does not go stale, because a new state
        // also brings new rows.
        connect(amount, &QPushButton::clicked, this, [this, payment] {
            QCoro::Task<void> editing = editPayment(payment);
            Q_UNUSED(editing);
        });
        lineLayout->addWidget(amount);
        auto* remove = new QToolButton(line);
        remove->setObjectName(QStringLiteral("paymentRemove"));
        remove->setText(QStringLiteral("close"));
        remove->setFont(AppFonts::icons(Metrics::IconSize::medium));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAccessibleName(QStringLiteral("Remove"));
        remove->setAutoRaise(true);
        const QString id = payment.id;
        connect(remove, &QToolButton::clicked, this,
                [this, id] { m_container.notifier(checkoutProvider).removePayment(id); });
        lineLayout->addWidget(remove);
        m_payments->addWidget(line);
    }
}

void CheckoutDialog::rebuildBar(const CheckoutState& state) {
    // The label decides which half of the bar shows: with a text the button, without one the
    // prompt to choose a payment method.
    const std::optional<QString> label = finishLabel(state, currencyOf(m_container));
    findChild<QWidget*>(QStringLiteral("choosePayment"))->setVisible(!label);
    m_finish->setVisible(label.has_value());
    m_finish->setText(label.value_or(QString()));
    // m_finished is part of the test because a provider may change after the press. A refresh
    // would otherwise enable the button again while the sale is being closed.
    m_finish->setEnabled(!m_finished && canFinish(state));
}

void CheckoutDialog::finish() {
    // One bill per sale: a second press while the first is on its way does nothing.
    if (m_finished)
        return;
    // Taken as a copy, so the state that was checked is exactly the one handed to the route. It is
    // read again here instead of trusting the button, which shows the last redraw.
    const CheckoutState state = m_container.read(checkoutProvider);
    if (!canFinish(state))
        return;
    // Set after the check, so a press that is turned away does not use up the one finish allowed.
    m_finished = true;
    m_finish->setEnabled(false);
    if (Route* route = Route::of(this))
        route->finish<CheckoutState>(state);
}

// Lets the amount of one payment be typed again. The payment is passed by value because the
// coroutine outlives the click: a reference into the handler would be lost once the row is rebuilt
// during the wait.
QCoro::Task<void> CheckoutDialog::editPayment(PaymentItem payment) {
    // The guard and the handle are taken before the wait and tested after it, as the dialog or the
    // container may be gone by then. Past that point the code uses the handle, not m_container.
    LiveGuard<QWidget> self(this);
    const ContainerHandle container = m_container.handle();
    const CheckoutState state = m_container.read(checkoutProvider);
    const QString currency = currencyOf(m_container);
    // The third argument is what this payment would have to be to settle the bill exactly: its own
    // amount plus the balance. With payments of 600 and 300 on a bill of 1000, editing the 300
    // passes 300 + 100 = 400, then the current 300.
    QCoro::Task<std::optional<double>> asking = showAmountKeypad(
        this, currency, payment.method, payment.amount + state.remainingBalance(), payment.amount);
    const std::optional<double> amount = co_await std::move(asking);
    // An empty result leaves the payment as it was.
    if (!self || !container || !amount)
        co_return;
    container->notifier(checkoutProvider).updatePaymentAmount(payment.id, *amount);
}

// Opens the customer picker and stores the choice, with the same checks after the wait as
// editPayment.
QCoro::Task<void> CheckoutDialog::chooseCustomer() {
    LiveGuard<QWidget> self(this);
    const ContainerHandle container = m_container.handle();
    QCoro::Task<std::optional<PosCustomer>> picking = pickCustomer(this, m_container);
    const std::optional<PosCustomer> customer = co_await std::move(picking);
    // Leaving the picker without a choice keeps the present customer; removing one is done by the
    // small button in the row.
    if (!self || !container || !customer)
        co_return;
    container->notifier(checkoutProvider).setCustomer(customer);
}

QSize CheckoutDialog::sizeHint() const {
    // A parent of 1280 by 800 leaves 1224 by 744 inside the margins, so the dialog asks for 1180
    // by 744. With no parent the area is made just large enough for both caps to apply, giving
    // 1180 by 900.
    QSize area = parentWidget()
                     ? parentWidget()->size()
                     : QSize(kCheckoutMaxWidth + 2 * kWindowMargin, kCheckoutMaxHeight + 2 * kWindowMargin);
    return {std::min(kCheckoutMaxWidth, area.width() - 2 * kWindowMargin),
            std::min(kCheckoutMaxHeight, area.height() - 2 * kWindowMargin)};
}

// The dialog paints its own rounded surface. The scroll areas above it leave their backgrounds
// unfilled, so this colour shows through both sides.
void CheckoutDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(this).surface);
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// Opens the dialog in the centre of the host found for context and waits until its route ends. The
// caller gets the state passed on by finish(), and should be ready for an empty result.
QCoro::Task<std::optional<CheckoutState>> showCheckout(QWidget* context, ProviderContainer& container,
                                                       CheckoutEstimate estimate, QString title,
                                                       QString subtitle) {
    // With no host there is nowhere to show the dialog, so the call ends with an empty result
    // before anything is built.
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return std::nullopt;
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("checkoutRoute");
    // Built without a parent and then handed to the host with the route. The estimate and the
    // texts are moved in, as they are not needed here again.
    auto* dialog = new CheckoutDialog(container, std::move(estimate), std::move(title), std::move(subtitle));
    QCoro::Task<std::optional<CheckoutState>> open = host->push<CheckoutState>(std::move(spec), dialog);
    // The coroutine is suspended here for as long as the dialog is open.
    std::optional<CheckoutState> result = co_await std::move(open);
    co_return result;
}
