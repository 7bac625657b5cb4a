/*
 * Shows one settled bill in a sliding panel and can send a copy of it to printers. The constructor
 * builds a fixed header and an empty body holder, then watches the bill's provider; each change
 * runs refresh, which rewrites the header and replaces the whole body with an error, the bill or a
 * spinner. The bill is not kept in the panel: refresh and _reprint each read it from the container
 * by session id. showPastSession is the way in that creates the panel and slides it open.
 */
#include "features/drawer/past_session_panel.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/glyph_icon.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/checkout/checkout_parts.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_area_picker.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace drawer_parts;

namespace {

constexpr int kPastSessionSlideMs = 220;

// Builds one order as a heading followed by a row for each line. Cancelled lines are included, so
// the panel shows more than the printed copy when something was cancelled.
QWidget* orderBlock(const PastOrder& order, const QString& currency, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("pastOrder"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout;
    // The stretch of 1 lets the order number take the free width, which pushes the staff name,
    // when there is one, to the right edge.
    heading->addWidget(new PlainLabel(QStringLiteral("pastOrderNumber"),
                                      QStringLiteral("KOT ") + order.orderNumber,
                                      AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                      &AppColorsTheme::textPrimary, block),
                       1);
    if (order.staffName)
        heading->addWidget(new PlainLabel(QStringLiteral("pastOrderStaff"), *order.staffName,
                                          AppFonts::text(Metrics::TextSize::caption),
                                          &AppColorsTheme::textTertiary, block));
    column->addLayout(heading);
    for (const PastLine& line : order.items) {
        auto* row = new QWidget(block);
        row->setObjectName(QStringLiteral("pastLine"));
        // Puts the state on the row itself, where it can be read back by property name without
        // looking at fonts or colours.
        row->setProperty("cancelled", line.cancelled);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(10);
        const ThemeColor textRole = line.cancelled ? ThemeColor(&AppColorsTheme::textDisabled)
                                                   : ThemeColor(&AppColorsTheme::textPrimary);
        PlainLabel* quantity =
            new PlainLabel(QStringLiteral("pastLineQuantity"), QString::number(line.quantity) + u'x',
                           AppFonts::text(Metrics::TextSize::small, QFont::DemiBold), textRole, row);
        // A minimum rather than a fixed width: "2x" and "10x" start their names at the same place,
        // while a wider number can still grow.
        quantity->setMinimumWidth(32);
        layout->addWidget(quantity, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        PlainLabel* name = new PlainLabel(QStringLiteral("pastLineName"), pastLineText(line),
                                          AppFonts::text(Metrics::TextSize::small), textRole, row);
        if (line.cancelled) {
            // font() gives read-only access, so the font is copied, changed and set again; the
            // note's italic below works the same way.
            QFont struck = name->font();
            struck.setStrikeOut(true);
            name->setFont(struck);
        }
        // A long name wraps and makes the row taller, which is why quantity and price are aligned
        // to the top, beside its first line.
        name->setWordWrap(true);
        texts->addWidget(name);
        if (!line.modifiers.isEmpty())
            texts->addWidget(new PlainLabel(
                QStringLiteral("pastLineModifiers"), line.modifiers.join(QStringLiteral(", ")),
                AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, row));
        if (line.note && !line.note->isEmpty()) {
            PlainLabel* note = new PlainLabel(QStringLiteral("pastLineNote"), *line.note,
                                              AppFonts::text(Metrics::TextSize::caption),
                                              &AppColorsTheme::textTertiary, row);
            QFont italic = note->font();
            italic.setItalic(true);
            note->setFont(italic);
            texts->addWidget(note);
        }
        layout->addLayout(texts, 1);
        PlainLabel* price = nullptr;
        // Cancelled wins over complimentary: a line that is both shows its price in the disabled
        // colour, not "Free".
        if (line.complimentary && !line.cancelled)
            price = new PlainLabel(QStringLiteral("pastLinePrice"), QStringLiteral("Free"),
                                   AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                                   &AppColorsTheme::success, row);
        else
            price = new PlainLabel(QStringLiteral("pastLinePrice"), formatMoney(line.price, currency),
                                   AppFonts::text(Metrics::TextSize::small),
                                   line.cancelled ? ThemeColor(&AppColorsTheme::textDisabled)
                                                  : ThemeColor(&AppColorsTheme::textPrimary),
                                   row);
        layout->addWidget(price, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    return block;
}

// The name is a prefix for the two labels: "pastTotal" gives "pastTotalLabel" and
// "pastTotalValue". All payment rows pass the same prefix, so their labels cannot be told apart by
// name. Bold also picks the larger sizes, 15 and 17 instead of 13.
QWidget* totalRow(const QString& name, const QString& caption, const QString& amount, bool bold,
                  QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(new PlainLabel(name + QStringLiteral("Label"), caption,
                                     AppFonts::text(bold ? 15 : 13, bold ? QFont::Bold : QFont::Normal),
                                     &AppColorsTheme::textSecondary, row),
                      1);
    PlainLabel* value = new PlainLabel(name + QStringLiteral("Value"), amount,
                                       AppFonts::text(bold ? 17 : 13, bold ? QFont::Bold : QFont::Normal),
                                       &AppColorsTheme::textPrimary, row);
    value->setAlignment(Qt::AlignRight);
    layout->addWidget(value);
    return row;
}

} // namespace

PastSessionPanel::PastSessionPanel(ProviderContainer& container, QString sessionId,
                                   std::optional<QString> tableName, QWidget* parent)
    : QWidget(parent), m_container(container), m_sessionId(std::move(sessionId)),
      m_tableName(std::move(tableName)), m_header(std::make_unique<Header>()) {
    setObjectName(QStringLiteral("pastSessionPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    *m_header = header(QStringLiteral("pastSession"), QString(), QStringLiteral("Bill"),
                       QStringLiteral("Settled bill"), this);
    column->addWidget(m_header->widget);
    column->addWidget(new Divider(Qt::Horizontal, this));
    // This layout stays for the life of the panel; refresh changes only the widget inside it, so
    // header and divider are not rebuilt.
    m_bodyHolder = new QVBoxLayout;
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyHolder, 1);
    // Uses m_sessionId because the sessionId parameter has already been moved from. The callback
    // ignores the value it is given, as refresh reads the provider again.
    watch(container, this, pastSessionProvider(m_sessionId),
          [this](const AsyncValue<PastSession>&) { refresh(); });
}

// Defaulted here and not in the header, where Header is only declared: destroying the unique_ptr
// needs the complete type.
PastSessionPanel::~PastSessionPanel() = default;

// Joins only the parts the bill has. Closed on 5 March at 21:05 with two guests and no names, it
// reads "5/3 · 9:05 pm · 2 guests"; without a closing time the first part is "Settled".
QString PastSessionPanel::subtitle(const PastSession& bill) {
    QStringList parts;
    if (bill.closedAt)
        parts.append(dayMonth(*bill.closedAt) + QStringLiteral(" · ") + drawerClock(*bill.closedAt));
    else
        parts.append(QStringLiteral("Settled"));
    if (bill.guestCount)
        parts.append(QString::number(*bill.guestCount) + QStringLiteral(" guests"));
    if (bill.closedByName)
        parts.append(QStringLiteral("by ") + *bill.closedByName);
    if (bill.customerName)
        parts.append(*bill.customerName);
    return parts.join(QStringLiteral(" · "));
}

// Rebuilds everything below the header from the provider's present state. It can run many times,
// so it must not rely on widgets from an earlier run.
void PastSessionPanel::refresh() {
    const AsyncValue<PastSession>& state = m_container.read(pastSessionProvider(m_sessionId));
    const QString currency = checkout_parts::currencyOf(m_container);
    // A settled error hides any value the state may still hold. While a load runs, an available
    // value is shown and otherwise the spinner. The pointer is borrowed from the provider's state,
    // so it is used only within this call and never captured.
    const PastSession* bill = state.hasError() && !state.isLoading() ? nullptr : state.valueOrNull();
    // The bill's own table name comes first, then the name given by the caller, which fills the
    // header while the bill loads, then "Bill".
    m_header->title->setText(bill && bill->tableName ? *bill->tableName
                                                     : m_tableName.value_or(QStringLiteral("Bill")));
    m_header->subtitle->setText(bill ? subtitle(*bill) : QStringLiteral("Settled bill"));

    // The new body is filled completely before swapIn puts it into the holder at the end, so all
    // three branches share one replacement step.
    auto* next = new QWidget;
    auto* column = new QVBoxLayout(next);
    column->setContentsMargins(0, 0, 0, 0);
    if (state.hasError() && !state.isLoading()) {
        addCentredError(column, QStringLiteral("pastSessionError"),
                        ServerRefusal::from(state.error()).detail(), next);
    } else if (bill) {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(20, 16, 20, 20);
        rows->setSpacing(16);
        for (const PastOrder& order : bill->orders)
            rows->addWidget(orderBlock(order, currency, list));
        auto* totals = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, list);
        totals->setObjectName(QStringLiteral("pastTotals"));
        auto* totalsColumn = new QVBoxLayout(totals);
        totalsColumn->setContentsMargins(18, 14, 18, 14);
        totalsColumn->setSpacing(4);
        totalsColumn->addWidget(totalRow(QStringLiteral("pastTotal"), QStringLiteral("Total"),
                                         formatMoney(bill->total(), currency), true, totals));
        const QList<PastPayment> payments = bill->payments();
        // Without payments the divider is left out along with the rows, so the total and the paid
        // amount are parted by one line, not two.
        if (!payments.isEmpty()) {
            totalsColumn->addWidget(new Divider(Qt::Horizontal, totals));
            for (const PastPayment& payment : payments)
                totalsColumn->addWidget(totalRow(QStringLiteral("pastPayment"), payment.method,
                                                 formatMoney(payment.amount, currency), false, totals));
        }
        totalsColumn->addWidget(new Divider(Qt::Horizontal, totals));
        totalsColumn->addWidget(totalRow(QStringLiteral("pastPaid"), QStringLiteral("Paid"),
                                         formatMoney(bill->paid(), currency), true, totals));
        rows->addWidget(totals);
        auto* print = new QPushButton(QStringLiteral("Print this bill"), list);
        print->setObjectName(QStringLiteral("printPastBill"));
        print->setFixedHeight(50);
        setButtonVariant(print, ButtonVariant::tonal);
        setButtonGlyph(print, QStringLiteral("print"));
        // Captures only the panel, not the bill, which may have been replaced by the time of the
        // click. The panel as context object ends the connection with it.
        connect(print, &QPushButton::clicked, this,
                [this] { runDetached(_reprint(), QStringLiteral("bill copy")); });
        rows->addWidget(print);
        PlainLabel* note = new PlainLabel(
            QString(), QStringLiteral("A copy of what was already settled. Nothing is charged again."),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, list);
        note->setAlignment(Qt::AlignCenter);
        rows->addWidget(note);
        // Takes up the spare height of a short bill, so that its rows stay together at the top.
        rows->addStretch(1);
        column->addWidget(scrolling(list), 1);
    } else {
        addCentredSpinner(column, next, 30, 3, Spinner::Tone::accent);
    }
    swapIn(m_bodyHolder, m_body, next, 1);
}

// Prepares everything the print needs before it waits for the picker. With no bill loaded it ends
// quietly and opens nothing.
QCoro::Task<void> PastSessionPanel::_reprint() {
    const AsyncValue<PastSession>& state = m_container.read(pastSessionProvider(m_sessionId));
    if (!state.valueOrNull())
        co_return;
    // A copy, because this coroutine goes on across a wait during which the provider's state can
    // change.
    const PastSession bill = state.value();
    const QList<PrintLine> lines = settledBillLines(bill);
    const CheckoutState figures = settledBillState(bill);
    // A bill with several orders carries the number of its first one; a bill without orders gets
    // an empty number.
    const QString number = bill.orders.isEmpty() ? QString() : bill.orders.first().orderNumber;
    // Any order type other than "TAKEAWAY" is printed as "Dine in".
    const QString kind =
        bill.orderType == QStringLiteral("TAKEAWAY") ? QStringLiteral("Takeaway") : QStringLiteral("Dine in");
    const std::optional<QString> tableName = bill.tableName;
    const std::optional<QString> customer = bill.customerName;
    const std::shared_ptr<PrintService> print = m_container.read(printServiceProvider);
    // The picker gets this function to call with a list of printers. It holds its own copies and a
    // share of the print service, so it depends neither on the panel nor on the locals here.
    PrintToArea toArea = [print, lines, number, kind, figures, tableName,
                          customer](QList<PosPrinter> printers) {
        BillPrint options;
        options.customerName = customer;
        options.to = std::move(printers);
        return print->bill(lines, number, kind, figures, tableName, std::move(options));
    };
    const QString subtitle =
        bill.tableName.value_or(QStringLiteral("Bill")) + QStringLiteral(" - a copy of a settled bill.");
    QCoro::Task<void> picking =
        showPrintAreas(this, m_container, std::move(toArea), subtitle, QStringLiteral("Print this bill"));
    co_await std::move(picking);
}

// Session id and table name are moved into the new panel, so they must not be read after that. The
// optional bool from showPanel is dropped, as this panel has no answer for its caller.
QCoro::Task<> showPastSession(QWidget* context, ProviderContainer& container, QString sessionId,
                              std::optional<QString> tableName) {
    const int width = panelWidth(context, 0.48, 560, 720);
    QCoro::Task<std::optional<bool>> shown =
        showPanel<bool>(context, new PastSessionPanel(container, std::move(sessionId), std::move(tableName)),
                        width, kPastSessionSlideMs, QStringLiteral("Close bill"));
    co_await std::move(shown);
}
