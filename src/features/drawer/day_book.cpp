/*
 * Draws the money movements of a shift as a list and puts that list, below a summary of the totals
 * and the cash count, into a sliding panel. showDayBook() creates a DayBookPanel, which watches
 * the ledger of one shift id and rebuilds its whole body in refresh() when told of a change. Once
 * a ledger has arrived, refresh() stacks a header, the card from summary() and a DayBookSliver
 * made from the ledger's entries. The counted notes do not come from the ledger: the caller passes
 * them in and the panel keeps them for each rebuild.
 */
#include "features/drawer/day_book.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/checkout/checkout_parts.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/drawer/past_session_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace drawer_parts;

namespace {

// Handed to showPanel() as the slide time in milliseconds; the history panel has a constant of its
// own with the same value.
constexpr int kDayBookSlideMs = 220;

// A label and an amount at the right; bold lines have a larger amount.
QWidget* amountRow(const QString& name, const QString& caption, const QString& amount, bool bold,
                   ThemeColor color, QWidget* parent) {
    // The name is a stem for two object names: "summaryOpening" gives "summaryOpeningLabel" and
    // "summaryOpeningValue".
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    // The stretch of 1 gives the caption the spare width, which pushes the amount to the right
    // edge.
    layout->addWidget(new PlainLabel(name + QStringLiteral("Label"), caption,
                                     AppFonts::text(bold ? 14 : 13, bold ? QFont::Bold : QFont::Normal),
                                     &AppColorsTheme::textSecondary, row),
                      1);
    PlainLabel* value =
        new PlainLabel(name + QStringLiteral("Value"), amount,
                       AppFonts::text(bold ? 17 : 14, bold ? QFont::Bold : QFont::Normal), color, row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    return row;
}

// Follows the order of the sum: float, cash in, cash out, then what should have been there. The
// rest depends on ledger.counted: without a count the card ends early, with one it goes on to the
// outcome and, if notes were passed, to the breakdown. The totals are shown as the ledger gives
// them; only the note lines are worked out here.
QWidget* summary(const DrawerLedger& ledger, const NoteCounts& notes, const QString& currency,
                 QWidget* parent) {
    auto* card = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, parent);
    card->setObjectName(QStringLiteral("dayBookSummary"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(4);
    column->addWidget(amountRow(QStringLiteral("summaryOpening"), QStringLiteral("Opening float"),
                                formatMoney(ledger.opening, currency), false, &AppColorsTheme::textPrimary,
                                card));
    column->addWidget(amountRow(QStringLiteral("summaryCashIn"), QStringLiteral("Cash in"),
                                formatMoney(ledger.cashIn, currency), false, &AppColorsTheme::success, card));
    column->addWidget(amountRow(QStringLiteral("summaryCashOut"), QStringLiteral("Cash out"),
                                formatMoney(ledger.cashOut, currency), false, &AppColorsTheme::error, card));
    column->addWidget(new Divider(Qt::Horizontal, card));
    column->addWidget(amountRow(QStringLiteral("summaryExpected"), QStringLiteral("Should have been"),
                                formatMoney(ledger.expected, currency), true, &AppColorsTheme::textPrimary,
                                card));
    // Without a count there is nothing to compare, so the card stops here and leaves out the notes
    // too. A shift that is still open gets a line saying so; a closed one ends at the expected
    // amount. The dereference of ledger.counted below relies on this return.
    if (!ledger.counted) {
        if (ledger.isOpen())
            column->addWidget(new PlainLabel(
                QStringLiteral("summaryStillOpen"), QStringLiteral("Still open - nothing counted yet."),
                AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, card));
        return card;
    }
    column->addWidget(amountRow(QStringLiteral("summaryCounted"), QStringLiteral("Counted"),
                                formatMoney(*ledger.counted, currency), true, &AppColorsTheme::textPrimary,
                                card));
    // A count that comes without a variance is treated as a difference of 0. What passes as short,
    // over or balanced is decided in countOutcomeOf(), not in this card.
    const double variance = ledger.variance.value_or(0);
    switch (countOutcomeOf(variance)) {
    case CountOutcome::shortCount:
        // The caption already gives the direction, so the sign is dropped: a short count with a
        // variance of -20 reads "Short by" and the amount 20.
        column->addWidget(amountRow(QStringLiteral("summaryOutcome"), QStringLiteral("Short by"),
                                    formatMoney(std::abs(variance), currency), true, &AppColorsTheme::error,
                                    card));
        break;
    case CountOutcome::over:
        column->addWidget(amountRow(QStringLiteral("summaryOutcome"), QStringLiteral("Over by"),
                                    formatMoney(variance, currency), true, &AppColorsTheme::warning, card));
        break;
    case CountOutcome::balanced:
        // Prints 0 and not the variance, so a small remainder would not show beside the word
        // "Balanced".
        column->addWidget(amountRow(QStringLiteral("summaryOutcome"), QStringLiteral("Balanced"),
                                    formatMoney(0, currency), true, &AppColorsTheme::success, card));
        break;
    }
    // An empty list leaves out the heading, the rows and the total together.
    if (!notes.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(new PlainLabel(QString(), QStringLiteral("COUNTED NOTE BY NOTE"),
                                         Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary,
                                         card));
        // Adds up pieces, not denominations: 3 notes of 500 and 2 of 100 make two rows and a total
        // of 5 notes.
        int count = 0;
        for (const NoteCount& note : notes) {
            count += note.count;
            auto* row = new QWidget(card);
            row->setObjectName(QStringLiteral("countedNote"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 1, 0, 1);
            layout->addWidget(new PlainLabel(QStringLiteral("countedNoteValue"), QString::number(note.note),
                                             AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                                             &AppColorsTheme::textPrimary, row));
            layout->addWidget(new PlainLabel(QStringLiteral("countedNoteCount"),
                                             QStringLiteral("x ") + QString::number(note.count),
                                             AppFonts::text(Metrics::TextSize::small),
                                             &AppColorsTheme::textSecondary, row),
                              1);
            // Both factors become double before the multiplication, so a large count cannot
            // overflow integer arithmetic; 3 notes of 500 give 1500.
            layout->addWidget(new PlainLabel(QStringLiteral("countedNoteAmount"),
                                             formatMoney(double(note.note) * double(note.count), currency),
                                             AppFonts::text(Metrics::TextSize::small),
                                             &AppColorsTheme::textPrimary, row));
            column->addWidget(row);
        }
        column->addWidget(new PlainLabel(
            QStringLiteral("countedNotesTotal"),
            QString::number(count) + (count == 1 ? QStringLiteral(" note") : QStringLiteral(" notes")) +
                QStringLiteral(" in the drawer."),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, card));
    }
    return card;
}

// One line of the day book: a title, a subtitle, the amount and the balance after it.
TapRow* bookRow(const QString& title, const QString& subtitle, const QString& amount, const QString& balance,
                ThemeColor color, bool bold, bool linked) {
    // Created without a parent; the row gets one when the caller adds it to a layout. The labels
    // are children of the row from the start and are deleted with it.
    auto* row = new TapRow;
    row->setObjectName(QStringLiteral("dayBookRow"));
    row->setLook(&AppColorsTheme::surface, &AppColorsTheme::borderLight);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    PlainLabel* titleLabel =
        new PlainLabel(QStringLiteral("rowTitle"), title,
                       AppFonts::text(Metrics::TextSize::body, bold ? QFont::Bold : QFont::DemiBold),
                       &AppColorsTheme::textPrimary, row);
    titleLabel->setMinimumWidth(0);
    names->addWidget(titleLabel);
    // The opening float has neither subtitle nor balance. Leaving such labels out, instead of
    // adding blank ones, keeps the row from growing by an empty line.
    if (!subtitle.isEmpty())
        names->addWidget(new PlainLabel(QStringLiteral("rowSubtitle"), subtitle,
                                        AppFonts::text(Metrics::TextSize::caption),
                                        &AppColorsTheme::textTertiary, row));
    line->addLayout(names, 1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    PlainLabel* amountLabel =
        new PlainLabel(QStringLiteral("rowAmount"), amount,
                       AppFonts::text(Metrics::TextSize::body, QFont::Bold), color, row);
    amountLabel->setAlignment(Qt::AlignRight);
    figures->addWidget(amountLabel);
    if (!balance.isEmpty()) {
        PlainLabel* balanceLabel =
            new PlainLabel(QStringLiteral("rowBalance"), balance, AppFonts::text(Metrics::TextSize::tiny),
                           &AppColorsTheme::textTertiary, row);
        balanceLabel->setAlignment(Qt::AlignRight);
        figures->addWidget(balanceLabel);
    }
    line->addLayout(figures);
    // The chevron promises that a tap opens something, so linked has to agree with whether the
    // caller sets a tap handler.
    if (linked)
        line->addWidget(new PlainLabel(QStringLiteral("rowChevron"), QStringLiteral("chevron_right"),
                                       AppFonts::icons(Metrics::IconSize::medium),
                                       &AppColorsTheme::textTertiary, row));
    row->column()->addLayout(line);
    row->passTaps();
    return row;
}

} // namespace

// Builds its rows once and does not listen for changes; DayBookPanel makes a new sliver on each
// rebuild. The entries are read during construction only, while the tap handlers keep a pointer to
// the container, which must therefore outlive this widget.
DayBookSliver::DayBookSliver(ProviderContainer& container, double opening, const QList<DrawerEntry>& entries,
                             const QString& currency, const QString& emptyText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dayBookSliver"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // With no entries the box with emptyText stands alone: the return skips the opening float row
    // as well. In DayBookPanel the float can still be read in the summary.
    if (entries.isEmpty()) {
        auto* box = new Box(&AppColorsTheme::surface, ThemeColor(&AppColorsTheme::borderLight), this);
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(16, 22, 16, 22);
        PlainLabel* empty =
            new PlainLabel(QStringLiteral("dayBookEmpty"), emptyText,
                           AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, box);
        empty->setAlignment(Qt::AlignCenter);
        inside->addWidget(empty);
        column->addWidget(box);
        return;
    }
    // The float is itself the starting balance, so this row gets no balance of its own.
    TapRow* first = bookRow(QStringLiteral("Opening float"), QString(), formatMoney(opening, currency),
                            QString(), &AppColorsTheme::textPrimary, true, false);
    // Replaces the name "dayBookRow" set by bookRow(), so that looking up movement rows by name
    // does not find the float.
    first->setObjectName(QStringLiteral("dayBookOpening"));
    // A disabled widget receives no mouse or key input, so this row cannot be tapped.
    first->setEnabled(false);
    column->addWidget(first);
    // A pointer, because capturing the container itself by value in the handler below would mean
    // copying it.
    ProviderContainer* owner = &container;
    for (const DrawerEntry& entry : entries) {
        const bool linked = entry.isLinkableSale();
        // The balance comes with each entry; no running total is kept here. The colour uses the
        // same test as the sign in entryAmount(), so an amount of 0 counts as money in.
        TapRow* row = bookRow(entryTitle(entry), entrySubtitle(entry), entryAmount(entry, currency),
                              formatMoney(entry.balanceAfter, currency),
                              entry.amount >= 0 ? ThemeColor(&AppColorsTheme::success)
                                                : ThemeColor(&AppColorsTheme::error),
                              false, linked);
        if (linked) {
            // The dereference needs a session id, so isLinkableSale() must be false for an entry
            // without one. Both values are copied because the entry belongs to the caller's list,
            // which may be gone by the time of the tap.
            const QString sessionId = *entry.sessionId;
            const std::optional<QString> tableName = entry.tableName;
            // The tap handler is a plain function and cannot await the panel, so the coroutine is
            // started detached.
            row->setOnTap([this, owner, sessionId, tableName] {
                runDetached(showPastSession(this, *owner, sessionId, tableName),
                            QStringLiteral("settled bill"));
            });
        } else {
            // A plain movement takes neither focus nor clicks; mouse events go to the widget
            // beneath it. Unlike the opening row it stays enabled.
            row->setFocusPolicy(Qt::NoFocus);
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // Lets code that holds the widget tell linked rows from plain ones without searching for
        // the chevron.
        row->setProperty("linked", linked);
        column->addWidget(row);
    }
}

// An entry without a particular is titled by its type, which then shows twice, since the subtitle
// starts with it too.
QString DayBookSliver::entryTitle(const DrawerEntry& entry) {
    return entry.particular.isEmpty() ? entry.type : entry.particular;
}

// Joins the parts in a fixed order: type, category, party, table, time. Missing parts are never
// added, so no separator stands without text. An entry of type "Expense" with amount -200 and
// party "Dairy", but no category or table, gives "Expense · To Dairy · " and then the time.
QString DayBookSliver::entrySubtitle(const DrawerEntry& entry) {
    QStringList parts{entry.type};
    if (const std::optional<QString> category = entry.categoryLabel())
        parts.append(*category);
    // Left out when the party equals the particular, which the title already shows. The sign sets
    // the direction: 0 or more is "From", below 0 is "To".
    if (entry.partyName && !entry.partyName->isEmpty() && *entry.partyName != entry.particular)
        parts.append((entry.amount >= 0 ? QStringLiteral("From ") : QStringLiteral("To ")) +
                     *entry.partyName);
    if (entry.tableName)
        parts.append(*entry.tableName);
    parts.append(drawerClock(entry.at));
    return parts.join(QStringLiteral(" · "));
}

// The sign is written as text and the amount formatted without it, so -250 becomes "- " and the
// formatted 250 and not two minus signs.
QString DayBookSliver::entryAmount(const DrawerEntry& entry, const QString& currency) {
    return (entry.amount >= 0 ? QStringLiteral("+ ") : QStringLiteral("- ")) +
           formatMoney(std::abs(entry.amount), currency);
}

// Leaves the layout empty: what the panel shows is made in refresh(), which runs from the watch
// callback.
DayBookPanel::DayBookPanel(ProviderContainer& container, QString shiftId, NoteCounts notes, QWidget* parent)
    : QWidget(parent), m_container(container), m_shiftId(std::move(shiftId)), m_notes(std::move(notes)),
      m_column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("dayBookPanel"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    watch(container, this, drawerLedgerProvider(std::optional<QString>(m_shiftId)),
          [this](const AsyncValue<DrawerLedger>&) { refresh(); });
}

// Without an opening time the account name stands alone, even if the people are known. Otherwise
// the day comes first and a name is added only where there is one.
QString DayBookPanel::when(const DrawerLedger& ledger) {
    if (!ledger.openedAt)
        return ledger.accountName;
    QStringList parts{dayMonth(*ledger.openedAt)};
    if (ledger.openedByName)
        parts.append(QStringLiteral("opened by ") + *ledger.openedByName);
    if (ledger.closedByName)
        parts.append(QStringLiteral("closed by ") + *ledger.closedByName);
    return parts.join(QStringLiteral(" · "));
}

// Builds a complete new body and exchanges it for the old one at the end. Nothing of the old body
// is carried over.
void DayBookPanel::refresh() {
    // The key must match the one watched in the constructor, or the panel would react to one
    // ledger and draw another.
    const AsyncValue<DrawerLedger>& state =
        m_container.read(drawerLedgerProvider(std::optional<QString>(m_shiftId)));
    const QString currency = checkout_parts::currencyOf(m_container);
    auto* next = new QWidget;
    auto* column = new QVBoxLayout(next);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // An error is shown only once no load is running. During a retry the branches below show the
    // ledger, if there is one, or else the spinner.
    if (state.hasError() && !state.isLoading()) {
        addCentredError(column, QStringLiteral("dayBookPanelError"),
                        ServerRefusal::from(state.error()).detail(), next);
    } else if (const DrawerLedger* ledger = state.valueOrNull()) {
        // The ledger pointer leads into the provider's state, so it is used within this call only
        // and not kept in a handler.
        Header top =
            header(QStringLiteral("dayBook"), QString(), QStringLiteral("Day book"), when(*ledger), next);
        column->addWidget(top.widget);
        column->addWidget(new Divider(Qt::Horizontal, next));
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(20, 16, 20, 20);
        rows->setSpacing(14);
        rows->addWidget(summary(*ledger, m_notes, currency, list));
        rows->addWidget(new DayBookSliver(m_container, ledger->opening, ledger->entries, currency,
                                          QStringLiteral("Nothing moved on this shift."), list));
        // Takes up the spare height, so a short list stays at the top.
        rows->addStretch(1);
        column->addWidget(scrolling(list), 1);
    } else {
        addCentredSpinner(column, next, 30, 3, Spinner::Tone::accent);
    }
    // This class never assigns m_body itself; the exchange of the old body for the new one is left
    // to swapIn().
    swapIn(m_column, m_body, next, 1);
}

// The id and the notes are taken by value, because a coroutine can outlive its caller's arguments.
// The container is not copied and must outlive the panel.
QCoro::Task<> showDayBook(QWidget* context, ProviderContainer& container, QString shiftId, NoteCounts notes) {
    const int width = panelWidth(context, 0.48, 560, 720);
    QCoro::Task<std::optional<bool>> shown =
        showPanel<bool>(context, new DayBookPanel(container, std::move(shiftId), std::move(notes)), width,
                        kDayBookSlideMs, QStringLiteral("Close day book"));
    // A Task can be moved but not copied. Waiting for it makes showDayBook() complete when the
    // panel is done; the result itself is not used.
    co_await std::move(shown);
}
