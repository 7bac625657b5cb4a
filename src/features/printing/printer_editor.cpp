/*
 * Shows a dialog that adds a printer or edits an existing one. showPrinterEditor pushes a
 * PrinterEditor onto the route host and waits for it to close. Inside, the watched print areas
 * become chips, and typing, choosing a chip or saving ends in refresh(), which sets the widgets
 * from the editor's state. save() hands the values to the printer admin, then either dismisses the
 * route or shows the error and lets the user try again. Because it waits, it has to check that the
 * editor still exists before touching it.
 */
#include "features/printing/printer_editor.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/centred_dialog.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kEditorWidth = 520;

// One print area to choose; the chosen one is outlined in the accent colour, its name bold.
class AreaChip : public QWidget {
public:
    // The tap callback is called without a check, so it must not be empty. The "areaId" property
    // is what PrinterEditor::refresh() reads to find the chosen chip, so it has to stay the area's
    // id.
    AreaChip(const PrintArea& area, std::function<void()> tap, QWidget* parent)
        : QWidget(parent), m_name(area.name), m_tap(std::move(tap)) {
        setObjectName(QStringLiteral("printerAreaChip"));
        setProperty("areaId", area.id);
        setProperty("areaName", area.name);
        setAccessibleName(area.name);
        setCursor(Qt::PointingHandCursor);
        setChosen(false);
    }

    void setChosen(bool chosen) {
        m_chosen = chosen;
        setProperty("chosen", chosen);
        update();
    }

    QSize sizeHint() const override {
        // Measured in bold even when the chip is not chosen, so choosing it does not change its
        // width and shift the chips after it. A name 60 wide gives a chip of 92, and paintEvent
        // leaves 68 of that for the text.
        const QFontMetrics metrics(AppFonts::text(Metrics::TextSize::body, QFont::Bold));
        return {metrics.horizontalAdvance(m_name) + 32, 40};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a release inside the chip counts, so a press can be cancelled by sliding off before
        // letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
            m_tap();
    }

    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_chosen ? colors.primary : colors.border, m_chosen ? 2 : 1));
        painter.setBrush(m_chosen ? colors.surfaceAlt : colors.surface);
        // The pen is centred on the outline, so half of the 2 wide accent line falls outside it.
        // The inset of 1 keeps that half within the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Metrics::Radius::sheet,
                                Metrics::Radius::sheet);
        painter.setFont(AppFonts::text(Metrics::TextSize::body, m_chosen ? QFont::Bold : QFont::Normal));
        painter.setPen(colors.textPrimary);
        painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextSingleLine, m_name);
    }

private:
    QString m_name;
    std::function<void()> m_tap;
    bool m_chosen = false;
};

// The chips, wrapped onto as many rows as the width needs.
class ChipRows : public QWidget {
public:
    static constexpr int kGap = 8;

    explicit ChipRows(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Takes over the chips, which must have been created as children of this widget. The old ones
    // are deleted at once, so this must not be called from a chip's own tap, which would destroy
    // the chip while its mouse handler is still running. Children added to a visible parent start
    // hidden, hence the show(), and updateGeometry() tells the layout that the height may have
    // changed.
    void setChips(QList<AreaChip*> chips) {
        qDeleteAll(m_chips);
        m_chips = std::move(chips);
        for (AreaChip* chip : m_chips)
            chip->show();
        place(width());
        updateGeometry();
    }
    const QList<AreaChip*>& chips() const { return m_chips; }

    bool hasHeightForWidth() const override { return true; }
    // The cast is only there to share place(): with move false it measures and changes nothing.
    int heightForWidth(int width) const override { return const_cast<ChipRows*>(this)->place(width, false); }
    // 48 is the editor's left and right margin of 24 each, which leaves 472 for the chips.
    QSize sizeHint() const override { return {kEditorWidth - 48, heightForWidth(kEditorWidth - 48)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // Puts the chips from left to right, starts a new row when the next one does not fit, and
    // returns the height used. With a width of 472 and chips 200, 180 and 150 wide, the first two
    // sit at 0 and 208. The third would end at 396 + 150 = 546, so it moves to the row at y 48,
    // and the height is 88. The x > 0 test keeps a chip wider than the whole row from leaving an
    // empty row above it; such a chip is cut to the width instead.
    int place(int width, bool move = true) {
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        for (AreaChip* chip : m_chips) {
            const QSize size = chip->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            if (move)
                chip->setGeometry(x, y, std::min(size.width(), std::max(width, 1)), size.height());
            x += size.width() + kGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return m_chips.isEmpty() ? 0 : y + rowHeight;
    }

    QList<AreaChip*> m_chips;
};

// The form itself. m_areaId, m_busy and m_errorText hold its state next to the text fields, and
// whoever changes one of them calls refresh() afterwards. The container is only referenced and
// must outlive the editor.
class PrinterEditor : public QWidget {
public:
    PrinterEditor(ProviderContainer& container, std::optional<PosPrinter> printer,
                  std::optional<FoundPrinter> prefill)
        : m_container(container), m_printer(std::move(printer)) {
        setObjectName(QStringLiteral("printerEditor"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        m_title = PlainLabel::wrapped(
            editing() ? QStringLiteral("Edit printer") : QStringLiteral("Add printer"),
            AppFonts::text(Metrics::TextSize::title, QFont::Bold), &AppColorsTheme::textPrimary, this);
        m_title->setObjectName(QStringLiteral("printerEditorTitle"));
        column->addWidget(m_title);

        column->addWidget(PlainLabel::wrapped(QStringLiteral("Name"),
                                              AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                              &AppColorsTheme::textPrimary, this));
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("printerName"));
        m_name->setPlaceholderText(QStringLiteral("Kitchen printer"));
        column->addWidget(m_name);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* ipColumn = new QVBoxLayout;
        ipColumn->addWidget(PlainLabel::wrapped(QStringLiteral("IP address"),
                                                AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                                &AppColorsTheme::textPrimary, this));
        m_ip = new QLineEdit(this);
        m_ip->setObjectName(QStringLiteral("printerIp"));
        m_ip->setPlaceholderText(QStringLiteral("192.168.1.111"));
        // The pattern also matches empty text, so the field can be cleared; valid() then keeps the
        // save button off until something is entered.
        m_ip->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), m_ip));
        ipColumn->addWidget(m_ip);
        auto* portColumn = new QVBoxLayout;
        portColumn->addWidget(PlainLabel::wrapped(QStringLiteral("Port"),
                                                  AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                                  &AppColorsTheme::textPrimary, this));
        m_port = new QLineEdit(this);
        m_port->setObjectName(QStringLiteral("printerPort"));
        m_port->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
        m_port->setInputMethodHints(Qt::ImhDigitsOnly);
        portColumn->addWidget(m_port);
        row->addLayout(ipColumn, 3);
        row->addLayout(portColumn, 1);
        column->addLayout(row);

        column->addWidget(PlainLabel::wrapped(QStringLiteral("Prints"),
                                              AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                              &AppColorsTheme::textPrimary, this));
        m_noAreas = PlainLabel::wrapped(QStringLiteral("No print areas set up yet."),
                                        AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                        &AppColorsTheme::textPrimary, this);
        m_noAreas->setObjectName(QStringLiteral("printerNoAreas"));
        column->addWidget(m_noAreas);
        m_chips = new ChipRows(this);
        m_chips->setObjectName(QStringLiteral("printerAreas"));
        column->addWidget(m_chips);

        m_error = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                      &AppColorsTheme::error, this);
        m_error->setObjectName(QStringLiteral("printerEditorError"));
        m_error->hide();
        column->addWidget(m_error);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("printerEditorCancel"));
        m_save = new BusyButton(editing() ? QStringLiteral("Save") : QStringLiteral("Add"), this);
        m_save->setObjectName(QStringLiteral("printerEditorSave"));
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_save);
        column->addLayout(buttons);

        // The edited printer's values win over a found host's.
        if (m_printer) {
            m_name->setText(m_printer->name);
            m_ip->setText(m_printer->ip);
            m_port->setText(QString::number(m_printer->port));
        } else if (prefill) {
            m_ip->setText(prefill->ip);
            m_port->setText(QString::number(prefill->port));
        } else {
            m_port->setText(QStringLiteral("9100"));
        }

        // Connected after the fields have been filled, so the setText calls above do not run
        // refresh(). The call at the end of the constructor sets the first state.
        for (QLineEdit* field : {m_name, m_ip, m_port})
            connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            if (Route* route = Route::of(this))
                route->dismiss();
        });
        // A click handler cannot wait for the coroutine, so it runs detached, and save() itself
        // has to cope with the editor closing meanwhile.
        connect(m_save, &QPushButton::clicked, this,
                [this] { runDetached(save(), QStringLiteral("printer editor")); });
        watch(container, this, printAreasProvider, [this](const AsyncValue<QList<PrintArea>>& areas) {
            // Loading or failed counts as no areas.
            const QList<PrintArea>* list = areas.hasError() ? nullptr : areas.valueOrNull();
            showAreas(list ? *list : QList<PrintArea>{});
        });
        refresh();
    }

    QSize sizeHint() const override { return fittedDialogSize(this, kEditorWidth); }

protected:
    void paintEvent(QPaintEvent*) override { paintDialogSurface(this); }

private:
    bool editing() const { return m_printer.has_value(); }

    // Runs for each change of the areas and replaces the chips, while the typed text stays. An
    // area is picked only while none is chosen, so a later update does not undo the user's choice,
    // and an empty list leaves the pick to the next one. With the areas Bar and Kitchen, a printer
    // whose area is Kitchen gets Kitchen, and one whose area is Grill gets Bar.
    void showAreas(const QList<PrintArea>& areas) {
        m_areas = areas;
        if (!m_areaId && !areas.isEmpty()) {
            // Matched by name, not id; the first area when none matches.
            const QString wanted = m_printer ? m_printer->areaName : QString();
            auto match = std::find_if(areas.begin(), areas.end(),
                                      [&wanted](const PrintArea& area) { return area.name == wanted; });
            m_areaId = (match != areas.end() ? *match : areas.first()).id;
        }
        QList<AreaChip*> chips;
        for (const PrintArea& area : areas) {
            // A copy for the lambda, which lives as long as its chip, whereas the list passed in
            // may be gone once this call returns.
            const QString id = area.id;
            chips.append(new AreaChip(
                area,
                [this, id] {
                    // save() has copied the area's id by then, so a change now would mark an area
                    // other than the one being saved.
                    if (m_busy)
                        return;
                    m_areaId = id;
                    refresh();
                },
                m_chips));
        }
        m_chips->setChips(std::move(chips));
        refresh();
    }

    // toInt() gives 0 for empty text and for a number too large for an int, so port > 0 turns both
    // down. The areas are checked as well as the id, because the id outlives a list that has
    // become empty, for example after a failed load.
    bool valid() const {
        const int port = m_port->text().trimmed().toInt();
        return !m_name->text().trimmed().isEmpty() && !m_ip->text().trimmed().isEmpty() && port > 0 &&
               !m_areas.isEmpty() && m_areaId && !m_areaId->isEmpty();
    }

    // Sets each widget from the state alone, so it can be called at any time and as often as
    // needed. It must not change the text of the three fields: their textChanged signal calls it
    // again.
    void refresh() {
        m_noAreas->setVisible(m_areas.isEmpty());
        m_chips->setVisible(!m_areas.isEmpty());
        for (AreaChip* chip : m_chips->chips()) {
            chip->setChosen(m_areaId && chip->property("areaId").toString() == *m_areaId);
            chip->setEnabled(!m_busy);
        }
        for (QLineEdit* field : {m_name, m_ip, m_port})
            field->setEnabled(!m_busy);
        m_cancel->setEnabled(!m_busy);
        m_save->setEnabled(!m_busy && valid());
        m_save->setBusy(m_busy);
        m_error->setText(m_errorText);
        m_error->setVisible(!m_errorText.isEmpty());
    }

    // Starts with the same test that enables the button, so a call that arrives during a save or
    // with incomplete values does nothing. m_busy is set before the first wait, which keeps a
    // second save from starting.
    QCoro::Task<void> save() {
        if (m_busy || !valid())
            co_return;
        m_busy = true;
        m_errorText.clear();
        refresh();
        // The editor can be destroyed while the request is under way. After the co_await, no
        // member may be used until this guard has been checked.
        LiveGuard self(this);
        const bool adding = !editing();
        // The values are copied before the wait, so the request does not depend on the widgets.
        // The shared pointer keeps the admin alive until the request has finished.
        const QString name = m_name->text().trimmed();
        const QString ip = m_ip->text().trimmed();
        const int port = m_port->text().trimmed().toInt();
        const QString areaId = *m_areaId;
        const QString printerId = m_printer ? m_printer->id : QString();
        const std::shared_ptr<PrinterAdmin> admin = m_container.read(printerAdminProvider);
        std::optional<QString> failure;
        try {
            if (adding) {
                QCoro::Task<void> saving = admin->create(ip, name, port, areaId);
                co_await std::move(saving);
            } else {
                QCoro::Task<void> saving = admin->update(ip, name, port, printerId, areaId);
                co_await std::move(saving);
            }
        } catch (const PrintingRefused& refused) {
            // A refusal brings its own message for the user; any other exception gets the general
            // text below.
            failure = refused.message();
        } catch (...) {
            failure = QStringLiteral("That did not save.");
        }
        if (!self)
            co_return;
        // m_busy stays true after a success, so the form remains locked while the route closes and
        // the same printer cannot be added twice.
        if (!failure) {
            AppToast::success(this, adding ? QStringLiteral("Printer added.") : QStringLiteral("Saved."));
            if (Route* route = Route::of(this))
                route->dismiss();
            co_return;
        }
        // Unlocks the form with everything the user typed still in it, so the save can be tried
        // again. The next attempt clears the error text.
        m_busy = false;
        m_errorText = *failure;
        refresh();
    }

    ProviderContainer& m_container;
    // Empty when a printer is being added; editing() and the choice between create and update rest
    // on this.
    std::optional<PosPrinter> m_printer;
    QList<PrintArea> m_areas;
    std::optional<QString> m_areaId;
    bool m_busy = false;
    QString m_errorText;
    QLabel* m_title;
    QLineEdit* m_name;
    QLineEdit* m_ip;
    QLineEdit* m_port;
    QLabel* m_noAreas;
    ChipRows* m_chips;
    QLabel* m_error;
    QPushButton* m_cancel;
    BusyButton* m_save;
};

} // namespace

// Completes when the dialog closes, or at once if there is no host to show it on. The route's
// result is dropped, so a caller cannot tell from this task whether the printer was saved or the
// dialog cancelled. A given printer means editing, and prefill then has no effect.
QCoro::Task<void> showPrinterEditor(QWidget* context, ProviderContainer& container,
                                    std::optional<PosPrinter> printer, std::optional<FoundPrinter> prefill) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec = centredRouteSpec(context, QStringLiteral("printerEditorRoute"));
    auto* editor = new PrinterEditor(container, std::move(printer), std::move(prefill));
    QCoro::Task<std::optional<bool>> open = host->push<bool>(std::move(spec), editor);
    co_await std::move(open);
}
