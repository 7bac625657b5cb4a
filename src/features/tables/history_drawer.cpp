/*
 * Lays out a table session's history as a scrolling list under a header with a close button. The
 * HistoryDrawer constructor does all the work in one pass: it reads the session it is given,
 * builds one entry() per event and keeps no copy of the data. What is shown is therefore the state
 * at opening, and a later change needs a new drawer. showHistoryDrawer hosts it in a side panel
 * and waits for it to close.
 */
#include "features/tables/history_drawer.h"

#include "core/reusable_widget/close_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/tables/model/table_history.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Builds one event as a column of title and age, description, item names and actor. Parts the
// event lacks are left out and not added empty, so they cost no spacing.
QWidget* entry(const SessionHistory& event, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("historyEntry"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(PlainLabel::wrapped(QStringLiteral("entryTitle"), historyTitle(event.type),
                                       AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                       &AppColorsTheme::textPrimary, box),
                   1);
    // The title has the stretch, so without an age it takes the whole row; with one, the age sits
    // at the top right even when the title wraps.
    if (const std::optional<QString> age = historyAge(event))
        top->addWidget(PlainLabel::wrapped(QStringLiteral("entryAge"), *age,
                                           AppFonts::text(Metrics::TextSize::caption),
                                           &AppColorsTheme::textTertiary, box),
                       0, Qt::AlignTop);
    column->addLayout(top);
    if (!event.description.isEmpty())
        column->addWidget(PlainLabel::wrapped(QStringLiteral("entryDescription"), event.description,
                                              AppFonts::text(Metrics::TextSize::small),
                                              &AppColorsTheme::textSecondary, box));
    // The names share one wrapped line of text: "Soup" and "Tea" become "Soup, Tea".
    if (!event.itemNames.isEmpty())
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("entryItems"), event.itemNames.join(QStringLiteral(", ")),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, box));
    if (event.actorName) {
        auto* actor = new QHBoxLayout;
        actor->setSpacing(4);
        // "person" is a glyph name for the icon font, not a word to read.
        actor->addWidget(new PlainLabel(QString(), QStringLiteral("person"),
                                        AppFonts::icons(Metrics::IconSize::tiny),
                                        &AppColorsTheme::textTertiary, box));
        actor->addWidget(PlainLabel::wrapped(QStringLiteral("entryActor"), *event.actorName,
                                             AppFonts::text(Metrics::TextSize::caption),
                                             &AppColorsTheme::textTertiary, box),
                         1);
        column->addLayout(actor);
    }
    return box;
}

} // namespace

// The session is only read during construction, so the reference need not outlive this call.
HistoryDrawer::HistoryDrawer(const TableSession& session, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyDrawer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(PlainLabel::wrapped(QStringLiteral("History"),
                                         AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                         &AppColorsTheme::textPrimary, this));
    names->addWidget(PlainLabel::wrapped(QStringLiteral("historyTable"), session.name,
                                         AppFonts::text(Metrics::TextSize::small),
                                         &AppColorsTheme::textTertiary, this));
    header->addLayout(names, 1);
    header->addWidget(routeCloseButton(QStringLiteral("closeHistory"), Metrics::IconSize::body, this, this),
                      0, Qt::AlignTop);
    column->addLayout(header);

    // An empty history shows a single sentence under the header and returns before any scroll area
    // is made.
    if (session.histories.isEmpty()) {
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("historyEmpty"), QStringLiteral("Nothing has happened on this table yet."),
            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, this));
        column->addStretch(1);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the viewport's width, so long texts wrap to it; with the horizontal bar
    // off, anything wider could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // In the server's order: the drawer does not sort.
    for (qsizetype i = 0; i < session.histories.size(); ++i) {
        // Dividers go between entries only: three entries get two, and a single entry gets none.
        if (i > 0) {
            rows->addWidget(new Divider(Qt::Horizontal, list));
        }
        rows->addWidget(entry(session.histories[i], list));
    }
    // Takes up the spare height, so a short history stays at the top and its entries are not
    // spread apart.
    rows->addStretch(1);
    // Hands the list to the scroll area, which owns it from here on. It is set last, once its
    // layout is filled.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// The session is taken by value, so the coroutine holds its own copy whatever the caller does with
// the original.
QCoro::Task<void> showHistoryDrawer(QWidget* context, TableSession session) {
    auto* panel = new SidePanelShell(480, new HistoryDrawer(session));
    QCoro::Task<std::optional<bool>> showing =
        showSidePanel<bool>(context, panel, std::nullopt, QStringLiteral("Close history"));
    // The bool is only the panel's result type; the drawer is read-only, so the result is dropped.
    co_await std::move(showing);
}
