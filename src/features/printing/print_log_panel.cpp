/*
 * Builds the panel that lists the print log and slides it in over the window. showPrintLog finds
 * the host, sizes a shell from the host's width and awaits the pushed route, so it completes only
 * once the panel has gone. The panel keeps no copy of the entries: it watches printLogProvider,
 * and show() rebuilds the rows from the list it is handed. "Copy" and "Clear" go to the provider's
 * notifier rather than to the rows. The container is held by reference and has to outlive the
 * panel.
 */
#include "features/printing/print_log_panel.h"

#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSlideMs = 220;

// The button's text is the icon's name, drawn with the icon font. It says little when read aloud,
// so the tip serves as the accessible name too.
QToolButton* iconButton(const QString& icon, const QString& tip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(icon);
    button->setFont(AppFonts::icons(Metrics::IconSize::body));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// A window 1280 wide gives 704. One 800 wide would give 440 and is raised to 520, and one 1920
// wide would give 1056 and is cut to 900.
int PrintLogPanel::widthFor(int windowWidth) {
    return std::clamp(int(windowWidth * 0.55), 520, 900);
}

bool PrintLogPanel::looksLikeAFailure(const QString& message) {
    for (const char* part : {"fail", "error", "declin", "could not"}) {
        if (message.contains(QLatin1String(part), Qt::CaseSensitive))
            return true;
    }
    return false;
}

PrintLogPanel::PrintLogPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("printLogPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 12, 12);
    auto* titles = new QVBoxLayout;
    titles->addWidget(new PlainLabel(QString(), QStringLiteral("Print log"),
                                     AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                     &AppColorsTheme::textPrimary, this));
    QLabel* subtitle = PlainLabel::wrapped(
        QStringLiteral("Everything the printing side did since the app opened, newest first. "
                       "Copy it when reporting a ticket that printed twice or not at all."),
        AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, this);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("printLogCopy"));
    m_copy->setFlat(true);
    header->addWidget(m_copy, 0, Qt::AlignTop);
    m_clear = iconButton(QStringLiteral("delete_outline"), QStringLiteral("Clear"),
                         QStringLiteral("printLogClear"), this);
    header->addWidget(m_clear, 0, Qt::AlignTop);
    QToolButton* close =
        iconButton(QStringLiteral("close"), QStringLiteral("Close"), QStringLiteral("printLogClose"), this);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);

    layout->addWidget(new Divider(Qt::Horizontal, this));

    m_empty = new PlainLabel(QString(), QStringLiteral("Nothing printed yet."),
                             AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, this);
    m_empty->setObjectName(QStringLiteral("printLogEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The empty text and the list both have stretch 1, but show() makes just one of them visible.
    // A hidden widget takes no room in the layout, so the visible one gets all the height below
    // the divider.
    layout->addWidget(m_empty, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("printLogList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    // The text is taken from the log at the moment of the click, so it does not depend on how the
    // rows are drawn.
    QObject::connect(m_copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_container.notifier(printLogProvider).asText());
    });
    // This empties the log itself, not just this view of it.
    QObject::connect(m_clear, &QToolButton::clicked, this,
                     [this] { m_container.notifier(printLogProvider).clear(); });
    // Dismissing the route is what lets the await in showPrintLog finish. Outside a route the
    // button does nothing.
    QObject::connect(close, &QToolButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->dismiss();
    });
    watch(m_container, this, printLogProvider,
          [this](const QList<PrintLogEntry>& entries) { show(entries); });
}

// This name hides QWidget::show() for the class, so making the panel visible through a
// PrintLogPanel pointer needs setVisible(true). The rows are built anew for each list, with
// nothing carried over from the last one, so a row must not keep state of its own.
void PrintLogPanel::show(const QList<PrintLogEntry>& entries) {
    m_copy->setEnabled(!entries.isEmpty());
    m_clear->setEnabled(!entries.isEmpty());
    m_empty->setVisible(entries.isEmpty());
    m_scroll->setVisible(!entries.isEmpty());

    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(20, 8, 20, 8);
    list->setSpacing(6);
    const QFont stampFont = AppFonts::text(Metrics::TextSize::caption);
    for (const PrintLogEntry& entry : entries) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* stamp = new PlainLabel(QString(), PrintLog::stamp(entry.at), stampFont,
                                       &AppColorsTheme::textTertiary, rows);
        // The fixed widths of the stamp and the tag line up the messages of all rows: 20 margin +
        // 66 + 8 + 58 + 8 puts each message 160 from the left edge.
        stamp->setFixedWidth(66);
        QLabel* tag =
            new PlainLabel(QString(), entry.tag, AppFonts::text(Metrics::TextSize::caption, QFont::Bold),
                           &AppColorsTheme::textSecondary, rows);
        tag->setFixedWidth(58);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* message =
            new PlainLabel(QString(), entry.message, AppFonts::text(Metrics::TextSize::small),
                           looksLikeAFailure(entry.message) ? ThemeColor(&AppColorsTheme::error)
                                                            : ThemeColor(&AppColorsTheme::textPrimary),
                           rows);
        message->setObjectName(QStringLiteral("printLogMessage"));
        message->setWordWrap(true);
        texts->addWidget(message);
        if (entry.job)
            texts->addWidget(new PlainLabel(QString(), *entry.job, AppFonts::text(Metrics::TextSize::tiny),
                                            &AppColorsTheme::textTertiary, rows));
        row->addWidget(stamp, 0, Qt::AlignTop);
        row->addWidget(tag, 0, Qt::AlignTop);
        row->addLayout(texts, 1);
        list->addLayout(row);
    }
    // Takes up the spare height, so that a few entries stay at the top instead of spreading out.
    list->addStretch(1);
    m_scroll->setWidget(rows); // the old rows go with it
}

QCoro::Task<void> showPrintLog(QWidget* context) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    ProviderContainer& container = ProviderContainer::current();
    RouteSpec spec = side_panel_detail::spec(context, std::nullopt, QStringLiteral("Close"));
    spec.dismissOnBarrierTap = false;
    spec.transitionMs = kSlideMs;
    spec.name = QStringLiteral("printLog");
    // Measured once, on opening; nothing here adjusts the width if the window is resized later.
    const int width = PrintLogPanel::widthFor(host->width());
    auto* shell = new SidePanelShell(width, new PrintLogPanel(container));
    co_await host->push<bool>(std::move(spec), shell);
}
