/*
 * Lists past shifts in a sliding panel, with chips that filter them by outcome. The panel wraps
 * the history feed in a ShiftHistoryPager, which holds the filter, the loaded rows and any error,
 * and starts the first load from its constructor. The pager's changed signal leads to refresh(),
 * which restyles the chips and rebuilds the list only when its visible state differs. Scroll
 * positions go back to the pager, and a tap on a row opens that shift's day book with its counted
 * notes.
 */
#include "features/drawer/drawer_history.h"

#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/checkout/checkout_parts.h"
#include "features/drawer/day_book.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/drawer/model/shift_history_pager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace drawer_parts;

namespace {

constexpr int kHistorySlideMs = 220;

// Pairs the text of a chip with the filter value given to the pager; no value means no filter. The
// texts must differ from one another, because refresh() finds the selected chip by its text. The
// values also appear on screen, as in "No short shifts."
const QList<std::pair<QString, std::optional<QString>>>& filters() {
    static const QList<std::pair<QString, std::optional<QString>>> chips{
        {QStringLiteral("All"), std::nullopt},
        {QStringLiteral("Short"), QStringLiteral("short")},
        {QStringLiteral("Over"), QStringLiteral("over")},
        {QStringLiteral("Balanced"), QStringLiteral("balanced")},
    };
    return chips;
}

// The tap handler is taken by value and moved into the row, so the caller's captures live on
// there.
TapRow* shiftRow(const DrawerShift& shift, const QString& currency, std::function<void()> onTap) {
    auto* row = new TapRow;
    row->setObjectName(QStringLiteral("shiftRow"));
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    // Worked out from the clock as the row is built; the text stays as it is until the list is
    // rebuilt.
    left->addWidget(new PlainLabel(
        QStringLiteral("shiftRowDay"), shiftRowDay(shift.openedAt, AppClock::now()),
        AppFonts::text(Metrics::TextSize::body, QFont::Bold), &AppColorsTheme::textPrimary, row));
    // Grows from the opening time: " - " and the closing time if the shift has one, then the
    // opener's name if known.
    QString when = drawerClockTight(shift.openedAt);
    if (shift.closedAt)
        when += QStringLiteral(" - ") + drawerClockTight(*shift.closedAt);
    if (shift.openedByName)
        when += QStringLiteral(" · ") + *shift.openedByName;
    left->addWidget(new PlainLabel(QStringLiteral("shiftRowWhen"), when,
                                   AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary,
                                   row));
    if (shift.openedUneven()) {
        // The sign picks the word and is then dropped: -50 reads "Opened", 50, "short", while 50
        // reads "over". A missing value counts as 0.
        const double by = shift.openedShortBy.value_or(0);
        const QString text = QStringLiteral("Opened ") + formatMoney(std::abs(by), currency) +
                             (by < 0 ? QStringLiteral(" short") : QStringLiteral(" over"));
        left->addWidget(new PlainLabel(QStringLiteral("shiftRowUneven"), text,
                                       AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::warning,
                                       row));
    }
    line->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    PlainLabel* counted = new PlainLabel(
        QStringLiteral("shiftRowCounted"), formatMoney(shift.counted, currency),
        AppFonts::text(Metrics::TextSize::body, QFont::Bold), &AppColorsTheme::textPrimary, row);
    counted->setAlignment(Qt::AlignRight);
    right->addWidget(counted);
    // Text and colour come together from shiftOutcome(), so the row does not judge the variance
    // itself.
    const OutcomeText outcome = shiftOutcome(shift.variance, currency, QStringLiteral("Balanced"));
    PlainLabel* said =
        new PlainLabel(QStringLiteral("shiftRowOutcome"), outcome.text,
                       AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold), outcome.color, row);
    said->setAlignment(Qt::AlignRight);
    right->addWidget(said);
    line->addLayout(right);
    line->addWidget(new PlainLabel(QString(), QStringLiteral("chevron_right"),
                                   AppFonts::icons(Metrics::IconSize::medium), &AppColorsTheme::textTertiary,
                                   row));
    row->column()->addLayout(line);
    row->passTaps();
    row->setOnTap(std::move(onTap));
    return row;
}

} // namespace

DrawerHistoryPanel::DrawerHistoryPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("drawerHistoryPanel"));
    // The lambda holds a copy of the shared pointer, which keeps the feed alive for as long as the
    // pager may ask for a page.
    const std::shared_ptr<DrawerHistoryFeed> feed = container.read(drawerHistoryFeedProvider);
    m_pager = new ShiftHistoryPager(
        [feed](std::optional<QString> outcome, int page) { return feed->page(std::move(outcome), page); },
        this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Header top = header(QStringLiteral("history"), QString(), QStringLiteral("Past shifts"),
                        QStringLiteral("Open one to read its day book."), this);
    column->addWidget(top.widget);
    m_chips = new QWidget(this);
    auto* chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(20, 0, 20, 12);
    chips->setSpacing(8);
    for (const auto& [text, value] : filters()) {
        auto* chip = new QPushButton(text, m_chips);
        chip->setObjectName(QStringLiteral("filter") + text);
        chip->setFixedHeight(36);
        // Clicking a chip does not take the keyboard focus, and Tab passes it by.
        chip->setFocusPolicy(Qt::NoFocus);
        // A structured binding cannot be captured by a lambda before C++20, hence the named copy.
        const std::optional<QString> filter = value;
        connect(chip, &QPushButton::clicked, this, [this, filter] { m_pager->refilter(filter); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addWidget(m_chips);
    column->addWidget(new Divider(Qt::Horizontal, this));
    m_bodyHolder = new QVBoxLayout;
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyHolder, 1);
    // Connected before the load starts, so that no change is missed. The chips and the body layout
    // must exist by now, since refresh() uses both.
    connect(m_pager, &ShiftHistoryPager::changed, this, &DrawerHistoryPanel::refresh);
    // Called once by hand to give the panel a body before the pager reports anything.
    refresh();
    runDetached(m_pager->load(true), QStringLiteral("past shifts"));
}

// The chips are restyled on each call, ahead of the early return, so a new filter shows at once
// even if the list stays as it is.
void DrawerHistoryPanel::refresh() {
    const QString currency = checkout_parts::currencyOf(m_container);
    const QList<QPushButton*> chips = m_chips->findChildren<QPushButton*>();
    for (QPushButton* chip : chips) {
        bool selected = false;
        for (const auto& [text, value] : filters())
            if (chip->text() == text)
                selected = value == m_pager->filter();
        chip->setFont(AppFonts::text(Metrics::TextSize::small, selected ? QFont::Bold : QFont::Normal));
        setButtonVariant(chip, selected ? ButtonVariant::tonal : ButtonVariant::outlined);
    }

    // A load that starts changes nothing on screen; only a new answer builds the list again.
    QString shape = QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(m_pager->loaded())
                        .arg(m_pager->error().value_or(QStringLiteral("-")))
                        .arg(m_pager->shifts().size())
                        .arg(m_pager->hasMore())
                        .arg(m_pager->filter().value_or(QStringLiteral("all")));
    // Tells apart two lists of equal length: 20 rows replaced by 20 others differ here by the id
    // of the first. Any further state that the body is to show has to go into the shape, or its
    // change will not be drawn.
    if (!m_pager->shifts().isEmpty())
        shape += m_pager->shifts().first().id;
    // Without a body there is nothing to keep, so the first call builds one whatever the shape
    // says.
    if (m_body && shape == m_shape)
        return;
    m_shape = shape;
    // Keep the list where it was scrolled to when rows are added below it.
    const int scrolledTo = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    QWidget* next = nullptr;
    // The old scroll area goes with the old body. Clearing the pointer, after its position was
    // read above, keeps a later refresh from using it when the new body has no list.
    m_scroll = nullptr;
    auto centred = [](QWidget* inner) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(inner, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return box;
    };
    // Tested first, so neither an error nor an empty list is shown before the pager counts as
    // loaded.
    if (!m_pager->loaded()) {
        next = centred(new Spinner(30, 3, Spinner::Tone::accent));
    } else if (m_pager->error()) {
        auto* box = new QWidget;
        auto* inner = new QVBoxLayout(box);
        PlainLabel* detail =
            new PlainLabel(QStringLiteral("historyError"), *m_pager->error(),
                           AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, box);
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        inner->addWidget(detail);
        auto* retry = new QPushButton(QStringLiteral("Try again"), box);
        retry->setObjectName(QStringLiteral("historyRetry"));
        setButtonVariant(retry, ButtonVariant::outlined);
        // Makes the same call as the constructor's first load; the answer arrives through the
        // changed signal.
        connect(retry, &QPushButton::clicked, this,
                [this] { runDetached(m_pager->load(true), QStringLiteral("past shifts")); });
        inner->addWidget(retry, 0, Qt::AlignHCenter);
        next = centred(box);
    } else if (m_pager->shifts().isEmpty()) {
        const QString text = m_pager->filter()
                                 ? QStringLiteral("No ") + *m_pager->filter() + QStringLiteral(" shifts.")
                                 : QStringLiteral("No shift has been closed yet.");
        next =
            centred(new PlainLabel(QStringLiteral("historyEmpty"), text,
                                   AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary));
    } else {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(20, 14, 20, 20);
        rows->setSpacing(8);
        ProviderContainer* owner = &m_container;
        for (const DrawerShift& shift : m_pager->shifts()) {
            // Copied because the shift belongs to the pager's list, which can change while the row
            // is still on screen.
            const QString id = shift.id;
            const NoteCounts notes = shift.countedNotes;
            rows->addWidget(shiftRow(shift, currency, [this, owner, id, notes] {
                runDetached(showDayBook(this, *owner, id, notes), QStringLiteral("day book"));
            }));
        }
        // While more pages exist the list ends in a spinner. It is there before the next load
        // begins, so that start needs no rebuild.
        if (m_pager->hasMore()) {
            rows->addWidget(new Spinner(20, 2, Spinner::Tone::quiet, list), 0, Qt::AlignHCenter);
        } else {
            // After a further page failed the loaded rows are all there is to count.
            const qint64 total =
                m_pager->total() > m_pager->shifts().size() ? m_pager->shifts().size() : m_pager->total();
            // The total used is the smaller of the two figures: 45 reported with 40 rows loaded
            // reads "All 40 shifts."
            const QString text =
                total == 1 ? QStringLiteral("One shift.")
                           : QStringLiteral("All ") + QString::number(total) + QStringLiteral(" shifts.");
            PlainLabel* footer = new PlainLabel(QStringLiteral("historyFooter"), text,
                                                AppFonts::text(Metrics::TextSize::caption),
                                                &AppColorsTheme::textTertiary, list);
            footer->setAlignment(Qt::AlignCenter);
            rows->addWidget(footer);
        }
        rows->addStretch(1);
        // Also sets m_scroll, which the next lines and the next refresh depend on.
        next = scrolling(list, &m_scroll);
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // The maximum is read when the signal comes, not captured, because it changes as the list
        // is laid out.
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int value) { m_pager->scrolled(value, bar->maximum()); });
        // A new scroll area has no range until it is laid out, and a value set earlier would be
        // cut to 0, so the old position is restored once the range is known. With 900 to restore,
        // a maximum of 1500 gives 900 and one of 600 gives 600. A bar that has already left the
        // top is not moved.
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar, scrolledTo](int, int maximum) {
            if (bar->value() == 0 && scrolledTo > 0)
                bar->setValue(std::min(scrolledTo, maximum));
        });
    }
    swapIn(m_bodyHolder, m_body, next, 1);
}

// Uses the same width figures as showDayBook(), so change both to keep the two panels alike. The
// container is held by reference and must outlive the panel.
QCoro::Task<> showDrawerHistory(QWidget* context, ProviderContainer& container) {
    const int width = panelWidth(context, 0.48, 560, 720);
    QCoro::Task<std::optional<bool>> shown = showPanel<bool>(
        context, new DrawerHistoryPanel(container), width, kHistorySlideMs, QStringLiteral("Close history"));
    co_await std::move(shown);
}
