/*
 * Shows the split panel and prints its slips. showSplitBill opens a SplitDialog when the table has
 * served lines, and a short notice otherwise. The dialog lays out a grid of lines against bills
 * once; taps change only the SplitBill model, and refresh then brings the widgets in line with it.
 * Printing asks first, works on a copy of the split, and goes bill by bill through printSlips.
 * m_printing locks the panel from the tap on Print until the cashier declines or the panel closes.
 */
#include "features/table_bill/split_bill_panel.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service.h"
#include "features/table_bill/model/table_bill.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kPanelWidth = 720;
constexpr int kCellWidth = 64;
constexpr int kCellHeight = 44; // a finger's width
const QString kNoPrinter = QStringLiteral("No printer is set up.");

// A dismissed panel can still exist as a widget, so a live pointer alone does not tell that it is
// on screen. Gives false too for a panel that sits in no route.
bool panelOpen(const QWidget* panel) {
    const Route* route = Route::of(panel);
    return route && route->isOpen();
}

// Each bill with something on it, one after another, until one finds no printer. Gives the slips
// printed and whether a printer was missing.
QCoro::Task<std::pair<int, bool>> printSlips(std::shared_ptr<PrintService> print, SplitBill split,
                                             std::optional<QString> tableName, ContainerHandle container) {
    int printed = 0;
    // Empty bills are passed over without renumbering the rest: with three bills and nothing on
    // the second, the slips read "BILL 1 OF 3" and "BILL 3 OF 3".
    for (int bill = 1; bill <= split.billCount(); ++bill) {
        const QList<PrintLine> lines = split.slipLines(bill);
        if (lines.isEmpty())
            continue;
        // With the container gone there is no session to read the tax from, so the run ends with
        // the slips counted so far.
        if (!container)
            break;
        const CheckoutState model = slipBill(lines, container->read(sessionProvider));
        BillPrint options;
        options.billLabel = SplitBill::slipLabel(bill, split.billCount());
        options.estimate = true;
        // The bill number is left empty, since nothing is settled here and the slip goes out as an
        // estimate.
        QCoro::Task<PrintOutcome> printing =
            print->bill(lines, QString(), QStringLiteral("Dine in"), model, tableName, options);
        const PrintOutcome outcome = co_await std::move(printing);
        // A missing printer would stop the later slips as well. If the second slip is the first to
        // find none, the result is 1 and true.
        if (outcome.noPrinter)
            co_return std::pair<int, bool>(printed, true);
        ++printed;
    }
    co_return std::pair<int, bool>(printed, false);
}

} // namespace

// One cell is both the count of a line's units on a bill and the button that pulls another unit
// onto it. The fixed size keeps the cells alike whatever the count.
SplitCell::SplitCell(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kCellWidth, kCellHeight);
}

// The number is kept twice: paintEvent draws the button's text and picks the colours by m_units,
// so both must change together.
void SplitCell::setUnits(int units) {
    m_units = units;
    setText(QString::number(units));
    update();
}

QSize SplitCell::sizeHint() const {
    return QSize(kCellWidth, kCellHeight);
}

void SplitCell::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool some = m_units > 0;
    painter.setPen(QPen(some ? colors.primary : colors.borderLight, 1));
    painter.setBrush(some ? colors.surfaceAlt : Qt::transparent);
    // The half-pixel inset centres the 1-pixel outline on whole pixels: across a width of 64 it
    // runs from 0.5 to 63.5, so it stays sharp and is not cut at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::small,
                            Metrics::Radius::small);
    painter.setFont(AppFonts::text(Metrics::TextSize::large, some ? QFont::Bold : QFont::Normal));
    // An empty cell's 0 still tells the count, so it reads like any other text.
    painter.setPen(!isEnabled() ? colors.textDisabled
                   : some       ? colors.primary
                                : legibleInk(colors.textDisabled, colors, kTextContrast));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// m_split is built from m_session, as the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so m_session must stay declared before m_split.
SplitDialog::SplitDialog(ProviderContainer& container, TableSession session, QWidget* parent)
    : QWidget(parent), m_container(container), m_session(std::move(session)),
      m_split(billableLines(m_session)) {
    setObjectName(QStringLiteral("splitBill"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("Split ") + m_session.name,
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    column->addWidget(PlainLabel::wrapped(
        QStringLiteral("Tap a column to move one unit onto that bill. Nothing is charged "
                       "here - each slip prints as an estimate."),
        AppFonts::text(Metrics::TextSize::small, QFont::Normal), &AppColorsTheme::textTertiary, this));

    auto* choices = new QHBoxLayout;
    choices->setSpacing(8);
    choices->addWidget(PlainLabel::wrapped(QStringLiteral("Bills"),
                                           AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                           &AppColorsTheme::textPrimary, this));
    for (int count = SplitBill::kMinBills; count <= SplitBill::kMaxBills; ++count) {
        // The label has to remain a bare number, because refresh turns it back into a count to
        // find the selected chip.
        auto* chip = new AppChip(
            QString::number(count), [this, count] { chooseBills(count); }, false, {}, this);
        chip->setObjectName(QStringLiteral("splitBills_") + QString::number(count));
        choices->addWidget(chip);
        m_choices.append(chip);
    }
    choices->addStretch(1);
    column->addLayout(choices);

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // The name column takes the spare width, which leaves the bill columns only as wide as their
    // contents need.
    grid->setColumnStretch(0, 1);
    // Each bill is a column: its head on top, its cells, its total at the foot.
    int row = 0;
    // All five columns are built whatever the count in use, and refresh only shows or hides them.
    // The grid column equals the bill number, with column 0 for the names, while the lists of
    // heads, cells and totals are indexed by bill - 1.
    for (int bill = 1; bill <= SplitBill::kMaxBills; ++bill) {
        QLabel* head = PlainLabel::wrapped(QStringLiteral("Bill ") + QString::number(bill),
                                           AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                           &AppColorsTheme::textSecondary, body);
        head->setObjectName(QStringLiteral("splitHead_") + QString::number(bill));
        head->setAlignment(Qt::AlignCenter);
        head->setWordWrap(false);
        grid->addWidget(head, row, bill);
        m_heads.append(head);
    }
    ++row;
    for (int line = 0; line < m_split.lines().size(); ++line) {
        grid->addWidget(new Divider(Qt::Horizontal, body), row++, 0, 1, SplitBill::kMaxBills + 1);
        const SessionLine& sessionLine = m_split.lines()[line];
        QLabel* name = PlainLabel::wrapped(QString::number(sessionLine.quantity()) + QStringLiteral("x ") +
                                               sessionLine.first().displayName(),
                                           AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                           &AppColorsTheme::textPrimary, body);
        // Room for two lines of text and 4 pixels more: at a line spacing of 20 that is 44, the
        // height of a cell. A longer name is cut there and does not stretch the row.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
        grid->addWidget(name, row, 0);
        QList<SplitCell*> cells;
        for (int bill = 1; bill <= SplitBill::kMaxBills; ++bill) {
            auto* cell = new SplitCell(body);
            cell->setObjectName(QStringLiteral("splitCell_%1_%2").arg(line).arg(bill));
            // The captured line index stays right for the panel's whole life, since the split
            // never adds, drops or reorders its lines.
            connect(cell, &QAbstractButton::clicked, this, [this, line, bill] { _move(line, bill); });
            // A total wider than a cell widens the column; the cell stays under its head.
            grid->addWidget(cell, row, bill, Qt::AlignHCenter);
            cells.append(cell);
        }
        m_cells.append(cells);
        ++row;
    }
    grid->addWidget(new Divider(Qt::Horizontal, body), row++, 0, 1, SplitBill::kMaxBills + 1);
    for (int bill = 1; bill <= SplitBill::kMaxBills; ++bill) {
        QLabel* figure = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::small, QFont::Bold),
                                             &AppColorsTheme::textPrimary, body);
        figure->setObjectName(QStringLiteral("splitTotal_") + QString::number(bill));
        figure->setAlignment(Qt::AlignCenter);
        figure->setWordWrap(false);
        grid->addWidget(figure, row, bill);
        m_totalFigures.append(figure);
    }
    // The rows keep their height; what is left of the panel stays below them.
    grid->setRowStretch(row + 1, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the body, which was created without a parent.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("splitCancel"));
    setButtonVariant(m_cancel, ButtonVariant::outlined);
    m_print = new QPushButton(this);
    m_print->setObjectName(QStringLiteral("splitPrint"));
    setButtonVariant(m_print, ButtonVariant::filled);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_print);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->dismiss();
    });
    // A click handler cannot wait for a coroutine, so the print task is set running on its own.
    connect(m_print, &QPushButton::clicked, this,
            [this] { runDetached(_print(), QStringLiteral("split bill print")); });
    // Needed before the first showing: it hides the columns beyond the two bills in use, fills in
    // the counts and totals, and gives the print button its text.
    refresh();
}

QString SplitDialog::currency() const {
    const std::optional<PosSession>& cashier = m_container.read(sessionProvider);
    return cashier ? cashier->currency : QString();
}

void SplitDialog::chooseBills(int count) {
    // Ignored while printing, so the panel keeps showing the split that the question and the slips
    // were made from.
    if (m_printing)
        return;
    m_split.setBillCount(count);
    refresh();
}

void SplitDialog::_move(int line, int bill) {
    if (m_printing)
        return;
    // With 2 units on bill 1, 1 on bill 2 and none on bill 3, a tap in the third column takes from
    // bill 1 and leaves 1, 1 and 1. A tap that finds nothing to move returns false, and the
    // refresh simply shows the same counts.
    m_split.move(line, bill);
    refresh();
}

// Derives everything on show from m_split and m_printing, so whatever changes either has to call
// it afterwards. It may be called at any time, since it changes neither.
void SplitDialog::refresh() {
    const int bills = m_split.billCount();
    for (AppChip* chip : m_choices) {
        chip->setSelected(chip->label().toInt() == bills);
        chip->setEnabled(!m_printing);
    }
    for (int line = 0; line < m_cells.size(); ++line) {
        for (int bill = 1; bill <= SplitBill::kMaxBills; ++bill) {
            SplitCell* cell = m_cells[line][bill - 1];
            cell->setVisible(bill <= bills);
            cell->setUnits(m_split.units(line, bill));
            cell->setEnabled(!m_printing);
        }
    }
    const QString money = currency();
    for (int bill = 1; bill <= SplitBill::kMaxBills; ++bill) {
        m_heads[bill - 1]->setVisible(bill <= bills);
        m_totalFigures[bill - 1]->setVisible(bill <= bills);
        // Totals come from cent shares, not from a rounded unit price: a 100.00 line of three
        // units, one on each of three bills, gives 33.34, 33.33 and 33.33.
        m_totalFigures[bill - 1]->setText(formatMoney(m_split.billTotal(bill), money));
    }
    m_cancel->setEnabled(!m_printing);
    m_print->setEnabled(!m_printing);
    m_print->setText(m_printing
                         ? QStringLiteral("Printing...")
                         : QStringLiteral("Print ") + QString::number(bills) + QStringLiteral(" bills"));
}

QCoro::Task<void> SplitDialog::_print() {
    if (m_printing)
        co_return;
    // Set before the question opens, so a second tap on Print cannot start another run while the
    // first one waits.
    m_printing = true;
    refresh();
    const LiveGuard<SplitDialog> self(this);
    const ContainerHandle container = m_container.handle();
    // The question's figures and the slips come from this one copy.
    const SplitBill split = m_split;
    const std::optional<QString> tableName = m_session.name;

    QCoro::Task<bool> asking = confirmAction(this, split.confirmTitle(), split.confirmMessage(currency()),
                                             QStringLiteral("Print"), QStringLiteral("Cancel"));
    const bool confirmed = co_await std::move(asking);
    // The guard is tested first because `this` may no longer exist, and panelOpen must not be
    // reached then. A panel closed while the question was up prints nothing.
    if (!self || !panelOpen(this) || !container)
        co_return;
    if (!confirmed) {
        // Declined: the panel comes back into use with the split as it was.
        m_printing = false;
        refresh();
        co_return;
    }

    // printSlips gets copies and a container handle and never looks at the panel, so closing the
    // panel midway holds back the message below but not the remaining slips.
    QCoro::Task<std::pair<int, bool>> printing =
        printSlips(container->read(printServiceProvider), split, tableName, container);
    const std::pair<int, bool> outcome = co_await std::move(printing);
    const int printed = outcome.first;
    const bool noPrinter = outcome.second;
    if (!self || !panelOpen(this))
        co_return;
    // Looked up while the panel is still in its place, because the message has to appear on
    // something that outlasts the dismissal on the next line.
    const QPointer<RouteHost> host = RouteHost::enclosing(this);
    Route::of(this)->dismiss();
    if (!host)
        co_return;
    if (noPrinter)
        AppToast::error(host, kNoPrinter);
    else
        AppToast::success(host, SplitBill::printedText(printed));
}

QCoro::Task<void> showSplitBill(QWidget* context, ProviderContainer& container, TableSession session) {
    // Checked before the panel is built, so a SplitDialog opened from here has at least one line
    // to show.
    if (billableLines(session).isEmpty()) {
        RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
        // An opener that is missing, or stands outside a route host, falls back to the shared one;
        // without that either, there is nowhere to show the notice.
        if (!host)
            host = RouteHost::instance();
        if (!host)
            co_return;
        auto* card = new QuestionCard(
            QStringLiteral("Nothing to split"),
            QStringLiteral("Only served dishes go on a bill, and nothing on this table has been served yet."),
            420);
        card->setObjectName(QStringLiteral("nothingToSplit"));
        DialogButton* close = card->addButton(QStringLiteral("Close"), QStringLiteral("nothingToSplitClose"),
                                              DialogButtonStyle::filled);
        // The card is the connection's context as well, so the captured pointer is not used once
        // the card is destroyed.
        QObject::connect(close, &DialogButton::clicked, card, [card] { Route::of(card)->dismiss(); });
        RouteSpec spec;
        spec.placement = RoutePlacement::centre;
        spec.opener = context;
        spec.name = QStringLiteral("nothingToSplitRoute");
        QCoro::Task<std::optional<bool>> showing = host->push<bool>(std::move(spec), card);
        co_await std::move(showing);
        co_return;
    }
    auto* panel = new SplitDialog(container, std::move(session));
    // The panel's result is not needed: the dialog reports the printing itself, and this wait only
    // lasts until the panel closes.
    QCoro::Task<std::optional<bool>> showing =
        showSidePanel<bool>(context, new SidePanelShell(kPanelWidth, panel));
    co_await std::move(showing);
}
