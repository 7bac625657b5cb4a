/*
 * Shows the enabled printers grouped by area as tiles and prints to the area that is tapped. The
 * printer list drives rebuild(), which groups the printers and makes one tile per group; a tap
 * runs _print(), which marks the area busy, awaits the caller's print function and marks the area
 * printed. One print runs at a time, and while it does no tile accepts a tap. Busy and printed
 * states are kept by area name in the picker, and refreshTiles() copies them to the tiles.
 * showPrintAreas() puts the picker in a dialog on the window's route host.
 */
#include "features/printing/print_area_picker.h"

#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/centred_dialog.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The picker's size hint takes off 48, the dialog's two side margins of 24.
constexpr int kDialogWidth = 560;
const QString kUnassigned = QStringLiteral("Unassigned");

QString countLine(int printers) {
    return QString::number(printers) +
           (printers == 1 ? QStringLiteral(" printer") : QStringLiteral(" printers"));
}

// One area: an icon (a check once printed, a ring while printing), the name and a small line.
class AreaTile : public QWidget {
public:
    // The spinner is a child of the tile and goes with it. It starts hidden, as a new tile is idle
    // until setState() says otherwise.
    AreaTile(const QString& area, int printers, std::function<void()> tap, QWidget* parent)
        : QWidget(parent), m_area(area), m_printers(printers), m_tap(std::move(tap)) {
        setObjectName(QStringLiteral("printAreaTile"));
        setProperty("area", area);
        setAccessibleName(area);
        m_spinner = new Spinner(28, 3, Spinner::Tone::accent, this);
        m_spinner->hide();
    }

    // The fields are set first because line() reads them for the "line" property further down;
    // update() then repaints with the same values.
    void setState(bool busy, bool printed, bool tappable) {
        m_busy = busy;
        m_printed = printed;
        m_tappable = tappable;
        m_spinner->setVisible(busy);
        setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setProperty("printed", printed);
        setProperty("busy", busy);
        setProperty("line", line());
        update();
    }

    // Busy wins over printed, so an area that is printed again reads "Printing..." and not
    // "Printed - tap again".
    QString line() const {
        if (m_busy)
            return QStringLiteral("Printing...");
        if (m_printed)
            return QStringLiteral("Printed - tap again");
        return countLine(m_printers);
    }

protected:
    // Sits in the space of the icon, which paintEvent() leaves empty while the tile is busy.
    void resizeEvent(QResizeEvent*) override { m_spinner->move((width() - m_spinner->width()) / 2, 16); }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A tap counts on release, and only inside the tile: moving off it before letting go
        // cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_tappable &&
            m_tap)
            m_tap();
    }

    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_printed ? colors.primary : colors.border, m_printed ? 2 : 1));
        painter.setBrush(m_printed ? colors.surfaceAlt : colors.surface);
        // Drawn one pixel inside the edge, so the 2 pixel outline of a printed tile is not
        // clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Metrics::Radius::card,
                                Metrics::Radius::card);
        if (!m_busy) {
            painter.setFont(AppFonts::icons(28));
            painter.setPen(m_printed ? colors.success : colors.textSecondary);
            painter.drawText(QRect(0, 12, width(), 36), Qt::AlignCenter,
                             m_printed ? QStringLiteral("check_circle") : QStringLiteral("print"));
        }
        const QFont nameFont = AppFonts::text(Metrics::TextSize::label, QFont::Bold);
        painter.setFont(nameFont);
        painter.setPen(colors.textPrimary);
        // Shortened to the width of the rectangle it is drawn in, 8 pixels in from both sides; the
        // full name remains the accessible name.
        const QString name = TextCut::elidedLine(m_area, QFontMetrics(nameFont), width() - 16);
        painter.drawText(QRect(8, 54, width() - 16, 24), Qt::AlignCenter | Qt::TextSingleLine, name);
        painter.setFont(AppFonts::text(Metrics::TextSize::caption));
        painter.setPen(colors.textSecondary);
        painter.drawText(QRect(8, 80, width() - 16, 20), Qt::AlignCenter | Qt::TextSingleLine, line());
    }

private:
    QString m_area;
    int m_printers;
    std::function<void()> m_tap;
    Spinner* m_spinner;
    bool m_busy = false;
    bool m_printed = false;
    bool m_tappable = true;
};

class PrintAreasDialog : public QWidget {
public:
    PrintAreasDialog(ProviderContainer& container, PrintToArea print, const QString& subtitle,
                     const QString& title) {
        setObjectName(QStringLiteral("printAreasDialog"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(12);
        layout->addWidget(new PlainLabel(QStringLiteral("printAreasTitle"), title,
                                         AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                         &AppColorsTheme::textPrimary, this));
        auto* under =
            new PlainLabel(QStringLiteral("printAreasSubtitle"), subtitle,
                           AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, this);
        under->setWordWrap(true);
        layout->addWidget(under);
        layout->addWidget(new PrintAreaPicker(container, std::move(print), this));
        auto* close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("printAreasClose"));
        close->setMinimumHeight(44);
        // The route is looked up at the click, since the dialog is built before it is pushed and
        // has no route in its constructor.
        connect(close, &QPushButton::clicked, this, [this] {
            if (Route* route = Route::of(this))
                route->dismiss();
        });
        layout->addWidget(close);
    }

    QSize sizeHint() const override { return fittedDialogSize(this, kDialogWidth); }

protected:
    void paintEvent(QPaintEvent*) override { paintDialogSurface(this); }
};

} // namespace

PrintAreaPicker::PrintAreaPicker(ProviderContainer& container, PrintToArea print, QWidget* parent)
    : QWidget(parent), m_container(container), m_printTo(std::move(print)) {
    setObjectName(QStringLiteral("printAreaPicker"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a surrounding layout would not ask heightForWidth(), and the rows of tiles
    // would not get their height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_empty = new QLabel(QStringLiteral("No printer is set up. Add one in Settings > Printing."), this);
    m_empty->setObjectName(QStringLiteral("printAreasEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setFont(AppFonts::text(Metrics::TextSize::body));
    watch(container, this, printersProvider, [this](const AsyncValue<QList<PosPrinter>>& printers) {
        // An error and a list not loaded yet both count as no printers, so the hint to add one
        // shows until a list arrives. The error is tested first, so a value kept beside it is not
        // used.
        const QList<PosPrinter>* list = printers.hasError() ? nullptr : printers.valueOrNull();
        rebuild(list ? *list : QList<PosPrinter>{});
    });
}

// Disabled printers are left out, and an area with no other printers gets no tile. Names are
// compared after trimming but with their case, so " Bar" joins "Bar" while "bar" is a separate
// area; blank names share "Unassigned".
QList<PrintAreaGroup> PrintAreaPicker::_areas(const QList<PosPrinter>& printers) {
    QList<PrintAreaGroup> groups;
    for (const PosPrinter& printer : printers) {
        if (!printer.isEnabled)
            continue;
        const QString trimmed = printer.areaName.trimmed();
        const QString name = trimmed.isEmpty() ? kUnassigned : trimmed;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&name](const PrintAreaGroup& g) { return g.name == name; });
        if (group == groups.end())
            groups.append(PrintAreaGroup{name, {printer}});
        else
            group->printers.append(printer);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const PrintAreaGroup& a, const PrintAreaGroup& b) {
        // The counter comes first in any spelling of its case, the others by character code:
        // Kitchen, counter, Bar becomes counter, Bar, Kitchen. "Unassigned" is sorted by its name
        // like any other.
        const bool aCounter = a.name.toLower() == QLatin1String("counter");
        const bool bCounter = b.name.toLower() == QLatin1String("counter");
        if (aCounter != bCounter)
            return aCounter;
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return groups;
}

// Replaces all tiles, keeping m_tiles and m_groups in the same order, as refreshTiles() pairs them
// by index. The busy and printed names are left alone, so a change of printers during a print does
// not lose them.
void PrintAreaPicker::rebuild(const QList<PosPrinter>& printers) {
    m_groups = _areas(printers);
    qDeleteAll(m_tiles);
    m_tiles.clear();
    for (const PrintAreaGroup& group : m_groups) {
        // Copied for the tap handler, which must not refer to an entry of m_groups that the next
        // rebuild replaces.
        const QString area = group.name;
        auto* tile = new AreaTile(
            area, int(group.printers.size()),
            [this, area] { runDetached(_print(area), QStringLiteral("print area")); }, this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        m_tiles.append(tile);
    }
    m_empty->setVisible(m_groups.isEmpty());
    refreshTiles();
    layoutTiles();
    // The number of rows may have changed, so the surrounding layout has to ask for the size
    // again.
    updateGeometry();
}

void PrintAreaPicker::refreshTiles() {
    for (int i = 0; i < m_tiles.size(); ++i) {
        const QString& area = m_groups.at(i).name;
        // The cast holds because rebuild() puts nothing but AreaTile objects in the list. An empty
        // m_busy equals no name, so without a print no tile is busy and all can be tapped.
        static_cast<AreaTile*>(m_tiles.at(i))
            ->setState(m_busy == area, m_printed.contains(area), !m_busy.has_value());
    }
}

// The width plays no part: columns depend on the number of areas, up to 3. Seven areas take 3
// columns and (7 + 2) / 3 = 3 rows, with two gaps between them. No areas means the height of the
// hint text.
int PrintAreaPicker::heightForWidth(int) const {
    if (m_groups.isEmpty())
        return m_empty->sizeHint().height();
    const int columns = std::min<int>(int(m_groups.size()), 3);
    const int rows = (int(m_groups.size()) + columns - 1) / columns;
    return rows * kTileHeight + (rows - 1) * kGap;
}

QSize PrintAreaPicker::sizeHint() const {
    return {kDialogWidth - 48, heightForWidth(kDialogWidth - 48)};
}

void PrintAreaPicker::resizeEvent(QResizeEvent*) {
    layoutTiles();
}

void PrintAreaPicker::layoutTiles() {
    m_empty->setGeometry(0, 0, width(), std::max(height(), m_empty->sizeHint().height()));
    // Besides saving work, this keeps the division below from running with 0 columns.
    if (m_tiles.isEmpty())
        return;
    // Must follow the same rule as heightForWidth(), or the tiles would not fit the height it
    // asked for.
    const int columns = std::min<int>(int(m_tiles.size()), 3);
    const int tileWidth = (width() - kGap * (columns - 1)) / columns;
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Tiles fill row by row: with 3 columns, index 4 lands in row 1, column 1.
        const int row = i / columns;
        const int column = i % columns;
        m_tiles.at(i)->setGeometry(column * (tileWidth + kGap), row * (kTileHeight + kGap), tileWidth,
                                   kTileHeight);
    }
}

// Takes the name by value, since the coroutine may outlive the tile whose tap started it.
QCoro::Task<void> PrintAreaPicker::_print(QString area) {
    // Tiles refuse taps during a print, but this check is what guarantees that a second print
    // cannot start.
    if (m_busy)
        co_return;
    auto group = std::find_if(m_groups.begin(), m_groups.end(),
                              [&area](const PrintAreaGroup& g) { return g.name == area; });
    if (group == m_groups.end())
        co_return;
    // Copied because m_groups can be rebuilt while the print is awaited, which would leave the
    // iterator dangling.
    const QList<PosPrinter> printers = group->printers;
    // Set before the first suspension, so the tiles are already locked when control returns to the
    // event loop.
    m_busy = area;
    refreshTiles();
    // The dialog can be closed during the print and the picker deleted with it; the guard tells so
    // after the await.
    LiveGuard<PrintAreaPicker> self(this);
    // A local copy keeps the function and what it captured alive until the print ends, even if the
    // picker and its m_printTo are gone.
    PrintToArea print = m_printTo;
    PrintOutcome outcome = PrintOutcome::none();
    try {
        QCoro::Task<PrintOutcome> printing = print(printers);
        outcome = co_await std::move(printing);
    } catch (...) {
        // Print requests answer instead of failing; one that fails anyway printed nothing to mark.
    }
    // From here on members are used, so a picker that is gone must end the coroutine first.
    if (!self)
        co_return;
    m_busy.reset();
    // The mark stays for the life of the picker: a later print that finds no printer does not
    // remove it.
    if (!outcome.noPrinter)
        m_printed.insert(area);
    refreshTiles();
}

QCoro::Task<void> showPrintAreas(QWidget* context, ProviderContainer& container, PrintToArea print,
                                 QString subtitle, QString title) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // Checked before the dialog is made, so without a host nothing is created or shown and the
    // print function is never called.
    if (!host)
        co_return;
    RouteSpec spec = centredRouteSpec(context, QStringLiteral("printAreasRoute"));
    // Made without a parent and handed straight to the host with the route.
    auto* dialog = new PrintAreasDialog(container, std::move(print), subtitle, title);
    QCoro::Task<std::optional<bool>> open = host->push<bool>(std::move(spec), dialog);
    // The result is dropped: the dialog has no answer to give, and the prints were already handled
    // by the picker.
    co_await std::move(open);
}
