#include "features/tables/history_drawer.h"

#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/tables/model/table_history.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Role = QColor AppColorsTheme::*;

QLabel* plain(const QString& content, int size, QFont::Weight weight, Role role, QWidget* parent,
              const QString& name = {}) {
    auto* label = new PlainLabel(role, parent);
    label->setText(content);
    label->setFont(AppFonts::text(size, weight));
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QWidget* entry(const SessionHistory& event, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("historyEntry"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(plain(historyTitle(event.type), Metrics::TextSize::body, QFont::Bold,
                         &AppColorsTheme::textPrimary, box, QStringLiteral("entryTitle")),
                   1);
    if (const std::optional<QString> age = historyAge(event))
        top->addWidget(plain(*age, Metrics::TextSize::caption, QFont::Normal, &AppColorsTheme::textTertiary,
                             box, QStringLiteral("entryAge")),
                       0, Qt::AlignTop);
    column->addLayout(top);
    if (!event.description.isEmpty())
        column->addWidget(plain(event.description, Metrics::TextSize::small, QFont::Normal,
                                &AppColorsTheme::textSecondary, box, QStringLiteral("entryDescription")));
    if (!event.itemNames.isEmpty())
        column->addWidget(plain(event.itemNames.join(QStringLiteral(", ")), Metrics::TextSize::caption,
                                QFont::Normal, &AppColorsTheme::textTertiary, box,
                                QStringLiteral("entryItems")));
    if (event.actorName) {
        auto* actor = new QHBoxLayout;
        actor->setSpacing(4);
        QLabel* icon = plain(QStringLiteral("person"), Metrics::TextSize::body, QFont::Normal,
                             &AppColorsTheme::textTertiary, box);
        icon->setFont(AppFonts::icons(Metrics::IconSize::tiny));
        icon->setWordWrap(false);
        actor->addWidget(icon);
        actor->addWidget(plain(*event.actorName, Metrics::TextSize::caption, QFont::Normal,
                               &AppColorsTheme::textTertiary, box, QStringLiteral("entryActor")),
                         1);
        column->addLayout(actor);
    }
    return box;
}

} // namespace

HistoryDrawer::HistoryDrawer(const TableSession& session, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyDrawer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(plain(QStringLiteral("History"), Metrics::TextSize::title, QFont::Bold,
                           &AppColorsTheme::textPrimary, this));
    names->addWidget(plain(session.name, Metrics::TextSize::small, QFont::Normal,
                           &AppColorsTheme::textTertiary, this, QStringLiteral("historyTable")));
    header->addLayout(names, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeHistory"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setFont(AppFonts::icons(Metrics::IconSize::body));
    close->setText(QStringLiteral("close"));
    close->setAutoRaise(true);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    connect(close, &QToolButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->dismiss();
    });

    if (session.histories.isEmpty()) {
        column->addWidget(plain(QStringLiteral("Nothing has happened on this table yet."),
                                Metrics::TextSize::small, QFont::Normal, &AppColorsTheme::textTertiary, this,
                                QStringLiteral("historyEmpty")));
        column->addStretch(1);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // In the server's order: the drawer does not sort.
    for (qsizetype i = 0; i < session.histories.size(); ++i) {
        if (i > 0) {
            rows->addWidget(new Divider(Qt::Horizontal, list));
        }
        rows->addWidget(entry(session.histories[i], list));
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

QCoro::Task<void> showHistoryDrawer(QWidget* context, TableSession session) {
    auto* panel = new SidePanelShell(480, new HistoryDrawer(session));
    QCoro::Task<std::optional<bool>> showing =
        showSidePanel<bool>(context, panel, std::nullopt, QStringLiteral("Close history"));
    co_await std::move(showing);
}
