/*
 * Builds the panel that confirms a settled bill and waits until it is closed. showCheckoutSuccess
 * finds the route host, pushes the dialog as a centred route and stays suspended until the Done
 * button finishes that route. The dialog's constructor reads the final CheckoutState once and lays
 * out the figures in a scrolled column, so a later change to the checkout does not reach the
 * screen. The same state, lines and names are copied into the print callback, which can run long
 * after the constructor has returned.
 */
#include "features/checkout/checkout_success.h"

#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/provider_container.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/checkout/checkout_parts.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_area_picker.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace checkout_parts;

namespace {

constexpr int kSuccessMaxWidth = 560;
constexpr int kCheckSize = 52;

// The round check mark; it scales in when the dialog opens.
class CheckMark : public QWidget {
public:
    explicit CheckMark(QWidget* parent) : QWidget(parent) { setFixedSize(kCheckSize, kCheckSize); }
    // Scales above 1 arrive here as well, because the elastic curve that drives it overshoots its
    // end value before it settles.
    void setScale(qreal scale) {
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre before scaling, so the mark grows outward from its
        // middle. In the other order the offset would be scaled too, and at 0.5 the centre would
        // sit at 13 instead of 26.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(m_scale, m_scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.success);
        painter.drawEllipse(QPointF(0, 0), kCheckSize / 2.0, kCheckSize / 2.0);
        painter.setPen(Qt::white);
        painter.setFont(AppFonts::icons(32));
        painter.drawText(QRectF(-kCheckSize / 2.0, -kCheckSize / 2.0, kCheckSize, kCheckSize),
                         Qt::AlignCenter, QStringLiteral("check"));
    }

private:
    // Starts at 0, so the mark stays invisible until the animation delivers its first value above
    // that.
    qreal m_scale = 0;
};

// Both texts are also stored as dynamic properties on the row, so they can be read from the row
// itself without searching its labels.
QWidget* moneyRow(const QString& label, const QString& amount, bool bold, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("successRow"));
    row->setProperty("label", label);
    row->setProperty("amount", amount);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFont font = AppFonts::text(Metrics::TextSize::body, bold ? QFont::Bold : QFont::Normal);
    PlainLabel* name = new PlainLabel(QStringLiteral("successRowLabel"), label, font, row);
    // With its width hint ignored, a long label gives way instead of widening the row, and the
    // amount keeps the space it asks for.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name, 1);
    PlainLabel* value = new PlainLabel(QStringLiteral("successRowAmount"), amount, font, row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    return row;
}

Divider* successDivider(QWidget* parent) {
    auto* line = new Divider(Qt::Horizontal, parent);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

} // namespace

// Table "5" with bill "42" gives "Table 5  ·  Bill 42"; with no table and the kind "Takeaway" it
// gives "Takeaway  ·  Bill 42". An empty table name counts as no table, and a number made only of
// spaces is left out.
QString CheckoutSuccessDialog::_reference(const QString& kindLabel, const QString& billNumber,
                                          const std::optional<QString>& tableName) {
    QString reference =
        tableName && !tableName->isEmpty() ? QStringLiteral("Table ") + *tableName : kindLabel;
    if (!billNumber.trimmed().isEmpty())
        reference += QStringLiteral("  ·  Bill ") + billNumber;
    return reference;
}

QString CheckoutSuccessDialog::_customer(const CheckoutState& state,
                                         const std::optional<QString>& customerName) {
    // A checkout customer whose name is blank does not win: the name passed by the caller is used
    // then.
    if (state.customer && !state.customer->name.trimmed().isEmpty())
        return state.customer->name.trimmed();
    return customerName ? customerName->trimmed() : QString();
}

CheckoutSuccessDialog::CheckoutSuccessDialog(ProviderContainer& container, CheckoutState state,
                                             QList<PrintLine> lines, QString billNumber, QString kindLabel,
                                             std::optional<QString> customerName,
                                             std::optional<QString> tableName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("checkoutSuccess"));
    const QString currency = currencyOf(container);
    // Holds the currency by reference, so it may only be used inside this constructor. Anything
    // that runs later, such as a click handler or the print callback, must not capture it.
    const auto money = [&currency](double amount) { return formatMoney(amount, currency); };
    // Worked out once and used both on screen and for the printed bill, so the two carry the same
    // customer.
    const QString customer = _customer(state, customerName);
    const QString reference = _reference(kindLabel, billNumber, tableName);

    // Has no parent at first; the scroll area takes ownership at setWidget below.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(28, 26, 28, 22);
    column->setSpacing(12);

    auto* check = new CheckMark(body);
    check->setObjectName(QStringLiteral("successCheck"));
    column->addWidget(check, 0, Qt::AlignHCenter);
    m_checkIn = new QVariantAnimation(this);
    m_checkIn->setStartValue(0.0);
    m_checkIn->setEndValue(1.0);
    m_checkIn->setDuration(700);
    m_checkIn->setEasingCurve(QEasingCurve::OutElastic);
    // Connected before start, so the first value is not missed. The check mark is the context
    // object, which drops the connection if that widget is destroyed first.
    connect(m_checkIn, &QVariantAnimation::valueChanged, check,
            [check](const QVariant& value) { check->setScale(value.toReal()); });
    m_checkIn->start();

    PlainLabel* title = new PlainLabel(QStringLiteral("successTitle"), QStringLiteral("Payment complete"),
                                       AppFonts::text(Metrics::TextSize::heading, QFont::DemiBold), body);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    PlainLabel* total = new PlainLabel(QStringLiteral("successTotal"), money(state.grandTotal()),
                                       AppFonts::text(34, QFont::Bold), body);
    total->setAlignment(Qt::AlignCenter);
    column->addWidget(total);
    if (!reference.isEmpty()) {
        PlainLabel* ref = new PlainLabel(QStringLiteral("successReference"), reference,
                                         AppFonts::text(Metrics::TextSize::body), body);
        ref->setAlignment(Qt::AlignCenter);
        ref->setRole(&AppColorsTheme::textSecondary);
        column->addWidget(ref);
    }
    if (!customer.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(new PlainLabel(QStringLiteral("icon"), QStringLiteral("person"),
                                      AppFonts::icons(Metrics::IconSize::medium), body));
        PlainLabel* name = new PlainLabel(QStringLiteral("successCustomer"), customer,
                                          AppFonts::text(Metrics::TextSize::body), body);
        name->setMaximumWidth(420);
        // The text is cut to the same 420 pixels as the maximum width, measured in the label's own
        // font, so a long name is shortened instead of clipped by the label. Only the label is
        // affected: the full name still goes to the printer.
        name->setText(TextCut::elidedLine(customer, name->fontMetrics(), 420));
        row->addWidget(name);
        row->addStretch(1);
        column->addLayout(row);
    }

    // With 50.00 paid on a total of 43.50 the change is 6.50 and the box appears. The tolerance
    // keeps a tiny floating-point remainder from showing a change of zero, and a negative
    // difference shows no box either.
    const double change = state.totalPaid() - state.grandTotal();
    if (change > kMoneyZeroTolerance) {
        auto* box = new Card(&errorContainer, Metrics::Radius::card, body);
        box->setObjectName(QStringLiteral("successChange"));
        box->setProperty("amount", money(change));
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(16, 12, 16, 12);
        PlainLabel* label = new PlainLabel(QStringLiteral("successChangeLabel"), QStringLiteral("Change due"),
                                           AppFonts::text(Metrics::TextSize::label, QFont::DemiBold), box);
        label->setRole(&onErrorContainer);
        layout->addWidget(label, 1);
        PlainLabel* amount = new PlainLabel(QStringLiteral("successChangeAmount"), money(change),
                                            AppFonts::text(Metrics::TextSize::headline, QFont::Bold), box);
        amount->setRole(&onErrorContainer);
        layout->addWidget(amount);
        column->addWidget(box);
    }

    auto* breakdown = new Card(&AppColorsTheme::surfaceAlt, Metrics::Radius::card, body);
    breakdown->setObjectName(QStringLiteral("successBreakdown"));
    auto* rows = new QVBoxLayout(breakdown);
    rows->setContentsMargins(16, 14, 16, 14);
    rows->setSpacing(8);
    const double discount = state.discountAmount();
    const double loyalty = state.loyaltySubtracterAmount();
    const double tax = state.taxAmount();
    // The subtotal is listed only when a discount, loyalty or tax row follows it. With a discount
    // of 10 and no loyalty or tax, the rows are Subtotal, Discount, a divider and Total; with none
    // of the three the card starts at Total.
    if (discount >= kMoneyZeroTolerance || loyalty >= kMoneyZeroTolerance || tax >= kMoneyZeroTolerance) {
        rows->addWidget(moneyRow(QStringLiteral("Subtotal"), money(state.subtotal), false, breakdown));
        if (discount >= kMoneyZeroTolerance)
            rows->addWidget(moneyRow(QStringLiteral("Discount"), QStringLiteral("- ") + money(discount),
                                     false, breakdown));
        if (loyalty >= kMoneyZeroTolerance)
            rows->addWidget(
                moneyRow(QStringLiteral("Loyalty"), QStringLiteral("- ") + money(loyalty), false, breakdown));
        // An inclusive tax is marked as included, so that it is not read as something added on top
        // of the subtotal.
        if (tax >= kMoneyZeroTolerance)
            rows->addWidget(
                moneyRow(state.taxName + (state.taxInclusive ? QStringLiteral(" (included)") : QString()),
                         money(tax), false, breakdown));
        rows->addWidget(successDivider(breakdown));
    }
    rows->addWidget(moneyRow(QStringLiteral("Total"), money(state.grandTotal()), true, breakdown));
    // Without payments this block and its divider are skipped, and Paid follows Total directly.
    if (!state.payments.isEmpty()) {
        rows->addWidget(successDivider(breakdown));
        for (const PaymentItem& payment : state.payments)
            rows->addWidget(moneyRow(payment.method, money(payment.amount), false, breakdown));
        rows->addSpacing(4);
    }
    // This is the full amount tendered, so it can exceed Total; the difference is what the change
    // box shows.
    rows->addWidget(moneyRow(QStringLiteral("Paid"), money(state.totalPaid()), true, breakdown));
    column->addWidget(breakdown);

    PlainLabel* caption =
        new PlainLabel(QStringLiteral("sectionLabel"), QStringLiteral("PRINT THE BILL"),
                       Metrics::font(Metrics::Text::sectionCaption), &AppColorsTheme::textSecondary, body);
    column->addWidget(caption);
    const std::shared_ptr<PrintService> print = container.read(printServiceProvider);
    // A missing customer is passed on as no value instead of an empty name, so the print options
    // can tell the two apart.
    const std::optional<QString> printedCustomer =
        customer.isEmpty() ? std::nullopt : std::optional<QString>(customer);
    // Everything is captured by value because the constructor's parameters are gone by the time
    // the picker calls this. The shared pointer keeps the print service alive as long as the
    // callback exists. The captured bill data is not modified, so repeated calls hand over the
    // same bill and only the printers differ.
    PrintToArea toArea = [print, lines, billNumber, kindLabel, state, tableName,
                          printedCustomer](QList<PosPrinter> printers) {
        BillPrint options;
        options.customerName = printedCustomer;
        options.to = std::move(printers);
        return print->bill(lines, billNumber, kindLabel, state, tableName, std::move(options));
    };
    auto* picker = new PrintAreaPicker(container, std::move(toArea), body);
    picker->setObjectName(QStringLiteral("successPrintAreas"));
    column->addWidget(picker);

    auto* done = new QPushButton(QStringLiteral("Done"), body);
    done->setObjectName(QStringLiteral("successDone"));
    done->setFixedHeight(50);
    setButtonVariant(done, ButtonVariant::filled);
    done->setDefault(true);
    // The route is looked up at the click, since the dialog is built before it is pushed and has
    // no route yet in the constructor. The bool result matches the push<bool> in
    // showCheckoutSuccess. Without a route the click does nothing.
    connect(done, &QPushButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->finish<bool>(true);
    });
    column->addWidget(done);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so with the horizontal bar off a dialog taller than
    // its window scrolls vertically only.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // Both fills are switched off after setWidget, because setWidget turns the body's automatic
    // fill on. Done earlier, the body would cover the rounded surface that paintEvent draws.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Focus given to the dialog lands on Done, so the keyboard can press it straight away.
    setFocusProxy(done);
}

QSize CheckoutSuccessDialog::sizeHint() const {
    // The height comes from the content, because a scroll area limits its own size hint and would
    // ask for less than a long bill needs. 600 is the fallback when there is no scrolled widget.
    const auto* scroll = findChild<QScrollArea*>();
    const int height = scroll && scroll->widget() ? scroll->widget()->sizeHint().height() : 600;
    return {kSuccessMaxWidth, height};
}

void CheckoutSuccessDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(this).surface);
    // The dialog draws its own background, leaving the area outside the rounded corners unpainted.
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

QCoro::Task<void> showCheckoutSuccess(QWidget* context, ProviderContainer& container, CheckoutState state,
                                      QList<PrintLine> lines, QString billNumber, QString kindLabel,
                                      std::optional<QString> customerName, std::optional<QString> tableName) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // Without a host nothing is shown and the task completes at once, so the caller carries on
    // just as it would after Done.
    if (!host)
        co_return;
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("checkoutSuccessRoute");
    // With barrier taps and Escape both disabled, a stray tap or key cannot hide the change due
    // before it has been handed over.
    spec.dismissOnBarrierTap = false;
    spec.dismissOnEscape = false;
    auto* dialog =
        new CheckoutSuccessDialog(container, std::move(state), std::move(lines), std::move(billNumber),
                                  std::move(kindLabel), std::move(customerName), std::move(tableName));
    QCoro::Task<std::optional<bool>> open = host->push<bool>(std::move(spec), dialog);
    // The result is dropped, since callers only need to know when the dialog has closed.
    co_await std::move(open);
}
