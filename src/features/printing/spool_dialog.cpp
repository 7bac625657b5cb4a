/*
 * Shows the print queue in a centred dialog: the restaurant's ledger first, then the jobs held and
 * waiting on this device. A change in the spool, the ledger summary or the ledger's ticket list
 * makes the whole body anew from the current state, so rows keep nothing of their own. Buttons do
 * not touch the rows; they call the spool or the ledger, and the change comes back through the
 * same watches. Discarding asks first, and after that wait the code checks that the dialog and the
 * container still exist. Ledger buttons are also switched off together while a ledger action runs.
 */
#include "features/printing/spool_dialog.h"

#include "core/reusable_widget/centred_dialog.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/spool_chip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMaxWidth = 620;
constexpr int kMaxHeight = 720;

QString spoolTickets(int n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" ticket") : QStringLiteral(" tickets"));
}

// Tickets thrown away never print, so the cashier is asked first, told how many.
QCoro::Task<bool> askToDiscard(QWidget* context, qsizetype tickets) {
    const bool one = tickets == 1;
    // Not a coroutine itself: the caller gets the task of the question and awaits that.
    return confirmAction(context,
                         one ? QStringLiteral("Discard this ticket?")
                             : QStringLiteral("Discard %1 tickets?").arg(tickets),
                         one ? QStringLiteral("It will not print.") : QStringLiteral("They will not print."),
                         QStringLiteral("Discard"), QStringLiteral("Cancel"), DialogButtonStyle::danger);
}

// The ids keep the order of the spool. discardHere() relies on this when it compares two such
// lists to see whether the queue has changed.
QStringList idsOf(const SpoolState& spool, const std::function<bool(const PrintJob&)>& which) {
    QStringList ids;
    for (const auto& job : spool.jobs) {
        if (which(*job))
            ids.append(job->id);
    }
    return ids;
}

QPushButton* button(const QString& name, const QString& text, ButtonVariant variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    setButtonVariant(b, variant);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* spoolIconButton(const QString& name, const QString& icon, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(icon, parent);
    b->setObjectName(name);
    b->setFont(AppFonts::icons(Metrics::IconSize::body));
    // The window's button padding would leave a 36 px button 4 px for its glyph.
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 0; min-height: 0; }"));
    b->setToolTip(tip);
    // The button's text is the name of a glyph, so assistive tools need the tip as the readable
    // name.
    b->setAccessibleName(tip);
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A box painted behind its children.
class Box : public QWidget {
public:
    // Held is a faint warning tint, job an outline without filling, ledger a plain filled surface.
    enum class Look { held, job, ledger };
    Box(Look look, QWidget* parent) : QWidget(parent), m_look(look) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one pixel outline on whole pixels instead of spreading it
        // over two.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_look == Look::held) {
            QColor tint = colors.warning;
            tint.setAlphaF(0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
        } else if (m_look == Look::job) {
            p.setPen(QPen(colors.borderLight, 1));
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.surfaceAlt);
        }
        p.drawRoundedRect(area, Metrics::Radius::card, Metrics::Radius::card);
    }

private:
    Look m_look;
};

// Header and footer live as long as the dialog; only the widget inside the scroll area is
// replaced. The plain container pointer serves code that runs while the dialog stands, and the
// discarding coroutines take a handle because they wait for an answer.
class SpoolDialog : public QWidget {
public:
    explicit SpoolDialog(ProviderContainer& container) : m_container(&container) {
        setObjectName(QStringLiteral("spoolDialog"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* header = new QWidget(this);
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(24, 20, 16, 16);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(4);
        titles->addWidget(PlainLabel::wrapped(QStringLiteral("spoolTitle"), QStringLiteral("Print queue"),
                                              AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                              &AppColorsTheme::textPrimary, header));
        m_subtitle = PlainLabel::wrapped(QStringLiteral("spoolSubtitle"), QString(),
                                         AppFonts::text(Metrics::TextSize::small),
                                         &AppColorsTheme::textTertiary, header);
        titles->addWidget(m_subtitle);
        headerRow->addLayout(titles, 1);
        QPushButton* close = spoolIconButton(QStringLiteral("spoolClose"), QStringLiteral("close"),
                                             QStringLiteral("Close"), header);
        connect(close, &QPushButton::clicked, this, [this] { finish(); });
        headerRow->addWidget(close, 0, Qt::AlignTop);
        layout->addWidget(header);
        layout->addWidget(divider());

        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("spoolBody"));
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(m_scroll, 1);

        m_footer = new QWidget(this);
        auto* footerColumn = new QVBoxLayout(m_footer);
        footerColumn->setContentsMargins(0, 0, 0, 0);
        footerColumn->setSpacing(0);
        footerColumn->addWidget(divider());
        auto* footerRow = new QHBoxLayout;
        footerRow->setContentsMargins(16, 10, 16, 12);
        QPushButton* everything =
            button(QStringLiteral("spoolDiscardEverything"), QStringLiteral("Discard everything"),
                   ButtonVariant::danger, m_footer);
        connect(everything, &QPushButton::clicked, this, [this] {
            // The two functions are a pair and must cover the same jobs: this one supplies the
            // number in the question, the next one does what was agreed to.
            Doomed all = [](const SpoolState& spool) {
                return idsOf(spool, [](const PrintJob&) { return true; });
            };
            Discard clear = [](PrintSpool& spool) { spool.clear(); };
            runDetached(discardHere(std::move(all), std::move(clear), true), QStringLiteral("print queue"));
        });
        footerRow->addWidget(everything);
        footerRow->addStretch(1);
        m_tryNow =
            button(QStringLiteral("spoolTryNow"), QStringLiteral("Try now"), ButtonVariant::tonal, m_footer);
        connect(m_tryNow, &QPushButton::clicked, this, [this] {
            runDetached(m_container->notifier(printSpoolProvider).retryNow(), QStringLiteral("print queue"));
        });
        footerRow->addWidget(m_tryNow);
        footerColumn->addLayout(footerRow);
        layout->addWidget(m_footer);

        // These three handlers ignore the value they are given, since rebuild() needs all three
        // sources at once and reads them itself.
        watch(container, this, printSpoolProvider, [this](const SpoolState&) { rebuild(); });
        watch(container, this, ledgerSummaryProvider, [this](const LedgerSummary&) { rebuild(); });
        watch(container, this, ledgerTicketsProvider,
              [this](const AsyncValue<LedgerTickets>&) { rebuild(); });
        // Only switches the buttons that exist now, without a rebuild. Buttons made later read the
        // same flag in serverAction().
        watch(container, this, ledgerActionBusyProvider, [this](const bool& busy) {
            // The scroll area has no body until the first rebuild().
            if (QWidget* body = m_scroll->widget()) {
                for (QPushButton* b : body->findChildren<QPushButton*>()) {
                    // The mark tells ledger buttons from those for local jobs, which stay usable
                    // during a ledger action.
                    if (b->property(kServerAction).toBool())
                        b->setEnabled(!busy);
                }
            }
        });
    }

    // The scroll area's own hint is swapped for that of its body, so the dialog grows with its
    // content. If the layout asks for 300, of which the scroll area has 100, and the body wants
    // 450, the height is 300 + 450 - 100 = 650. The result is kept between 200 and 720, and a
    // longer body scrolls.
    QSize sizeHint() const override {
        const QWidget* area = parentWidget();
        const int width = area ? std::min(kMaxWidth, area->width()) : kMaxWidth;
        int height = layout()->sizeHint().height();
        if (m_scroll->widget())
            height += m_scroll->widget()->sizeHint().height() - m_scroll->sizeHint().height();
        return {width, std::min(kMaxHeight, std::max(height, 200))};
    }

protected:
    void paintEvent(QPaintEvent*) override { paintDialogSurface(this); }

private:
    QWidget* divider() { return new Divider(Qt::Horizontal, this); }

    void finish() {
        if (Route* route = Route::of(this))
            route->dismiss();
    }

    // The server runs one release or discard at a time and ignores another meanwhile, so its
    // buttons are off until the running one ends.
    static constexpr const char* kServerAction = "serverAction";
    // The mark lets the busy watch find the button later; the second line sets its state now.
    // Without it, a body rebuilt during an action would show usable buttons until the flag next
    // changed.
    void serverAction(QPushButton* b) const {
        b->setProperty(kServerAction, true);
        b->setEnabled(!m_container->read(ledgerActionBusyProvider));
    }

    using Doomed = std::function<QStringList(const SpoolState&)>;
    using Discard = std::function<void(PrintSpool&)>;

    // The jobs `doomed` names go once the cashier agrees. A queue that changed while the question was
    // up is asked about again, so no ticket is thrown away that the question did not count.
    QCoro::Task<void> discardHere(Doomed doomed, Discard discard, bool thenClose) {
        // Guard and handle are taken before the first wait, because the dialog and the container
        // can both go while the question is open.
        const LiveGuard<SpoolDialog> self(this);
        const ContainerHandle container = m_container->handle();
        QStringList named = doomed(container->read(printSpoolProvider));
        // With nothing to discard no question is asked. The loop also ends here when the queue ran
        // empty while the cashier was deciding.
        while (!named.isEmpty()) {
            QCoro::Task<bool> asking = askToDiscard(this, named.size());
            const bool confirmed = co_await std::move(asking);
            // The answer counts only while both still exist; this check has to come before the
            // container is used again.
            if (!self || !container || !confirmed)
                co_return;
            const QStringList now = doomed(container->read(printSpoolProvider));
            // Ids and order must both match. If the question named A and B and C has come in
            // since, the lists differ and the cashier is asked again, now about 3 tickets. There
            // is no wait between this reading and the discard, so the two see the same queue.
            if (now == named) {
                discard(container->notifier(printSpoolProvider));
                if (thenClose)
                    finish();
                co_return;
            }
            named = now;
        }
    }

    // The ids are those of the moment of the click and go to the ledger unchanged, without the
    // second look that discardHere() takes. They are passed by value so that they live in the
    // coroutine while the question is open.
    QCoro::Task<void> discardOnLedger(QStringList ids) {
        const LiveGuard<SpoolDialog> self(this);
        const ContainerHandle container = m_container->handle();
        QCoro::Task<bool> asking = askToDiscard(this, ids.size());
        const bool confirmed = co_await std::move(asking);
        if (!self || !container || !confirmed)
            co_return;
        QCoro::Task<void> discarding = ledgerDiscard(*container, std::move(ids));
        co_await std::move(discarding);
    }

    // Picks the first case that fits: nothing left anywhere, tickets on the ledger only, jobs held
    // here, jobs only waiting here. Once this device has jobs of its own the ledger is not
    // mentioned.
    QString subtitle(const SpoolCounts& counts, const LedgerSummary& ledger, bool spoolEmpty) const {
        if (spoolEmpty && ledger.unprinted == 0)
            return QStringLiteral("Everything has printed.");
        if (spoolEmpty) {
            // With 3 unprinted, 1 of them held, this reads "3 on the restaurant's queue · 1 held
            // for you to decide on."
            QString text = QString::number(ledger.unprinted) + QStringLiteral(" on the restaurant's queue");
            if (ledger.held >= 1)
                text += QStringLiteral(" · ") + QString::number(ledger.held) +
                        QStringLiteral(" held for you to decide on");
            return text + QLatin1Char('.');
        }
        if (counts.heldHere >= 1) {
            QString text = QString::number(counts.heldHere) + QStringLiteral(" held for you to decide on");
            if (counts.waitingHere > 0)
                return text + QStringLiteral(" · ") + QString::number(counts.waitingHere) +
                       QStringLiteral(" waiting for a printer.");
            return text + QLatin1Char('.');
        }
        // Reached only with jobs here and none of them held.
        return QStringLiteral(
            "These keep trying on their own. Nothing is lost - they print as soon as the printer answers.");
    }

    // Brings the header and footer up to date, then builds a new body in a fixed order: ledger
    // tickets, held jobs, waiting jobs. The clicked row may belong to the body being replaced, so
    // handlers made below copy what they need instead of referring to a row.
    void rebuild() {
        const SpoolState& spool = m_container->read(printSpoolProvider);
        const LedgerSummary& ledger = m_container->read(ledgerSummaryProvider);
        const AsyncValue<LedgerTickets>& list = m_container->read(ledgerTicketsProvider);
        // Stays empty while the list is loading or has failed. The subtitle does not depend on it,
        // since it uses the summary.
        QList<LedgerTicket> rows;
        if (!list.hasError() && list.valueOrNull())
            rows = list.valueOrNull()->unprinted;
        const SpoolCounts counts = SpoolCounts::of(spool, ledger);
        const bool spoolEmpty = spool.jobs.isEmpty();
        m_subtitle->setText(subtitle(counts, ledger, spoolEmpty));
        // Both footer buttons work on this device's spool, so an empty spool hides them even with
        // tickets on the ledger.
        m_footer->setVisible(!spoolEmpty);
        m_tryNow->setVisible(counts.waitingHere > 0);

        // The clicked button may be the one being replaced: the old body goes from the loop.
        if (QWidget* old = m_scroll->takeWidget())
            old->deleteLater();
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("spoolList"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(8);
        if (spoolEmpty && rows.isEmpty()) {
            PlainLabel* check =
                PlainLabel::wrapped(QStringLiteral("spoolAllPrinted"), QStringLiteral("check_circle"),
                                    AppFonts::text(44), &AppColorsTheme::textPrimary, body);
            // Replaces the text font given above; in that font the glyph's name would appear as a
            // word.
            check->setFont(AppFonts::icons(Metrics::IconSize::hero));
            check->setAlignment(Qt::AlignCenter);
            check->setRole(&AppColorsTheme::success);
            column->addWidget(check);
        } else {
            if (!rows.isEmpty()) {
                // Collected from the rows about to be drawn, so the header's "Print all" and
                // "Discard all" act on the held tickets the cashier can see.
                QStringList heldIds;
                for (const LedgerTicket& row : rows) {
                    if (row.held())
                        heldIds.append(row.id);
                }
                column->addWidget(ledgerHeader(int(rows.size()), heldIds, body));
                for (const LedgerTicket& row : rows)
                    column->addWidget(ledgerRow(row, body));
                // The gap only separates the ledger from local jobs that follow it.
                if (!spoolEmpty)
                    column->addSpacing(12);
            }
            // One time for the whole body, so the ages in its rows agree with each other. They
            // stand still until the next rebuild.
            const QDateTime now = AppClock::now();
            if (counts.heldHere >= 1) {
                // A ticket that could not be read back has nothing to print.
                const int printable =
                    int(std::count_if(spool.jobs.cbegin(), spool.jobs.cend(),
                                      [](const auto& job) { return job->held && !job->unreadable; }));
                // The title and "Discard all" count each held job, "Print all" only those that can
                // be printed: with 5 held and 1 unreadable the buttons say "Print all 4" and
                // "Discard all 5".
                column->addWidget(heldHeader(counts.heldHere, printable, body));
                for (const auto& job : spool.jobs) {
                    if (job->held)
                        column->addWidget(jobRow(*job, now, body));
                }
                if (counts.waitingHere > 0)
                    column->addSpacing(12);
            }
            if (counts.waitingHere > 0) {
                // With no held section above, the waiting jobs are the only local ones and need no
                // heading to set them apart.
                if (counts.heldHere >= 1)
                    column->addWidget(PlainLabel::wrapped(
                        QStringLiteral("spoolWaitingEyebrow"),
                        QStringLiteral("WAITING FOR A PRINTER · ") + QString::number(counts.waitingHere),
                        Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary, body));
                for (const auto& job : spool.jobs) {
                    if (!job->held)
                        column->addWidget(jobRow(*job, now, body));
                }
            }
        }
        column->addStretch(1);
        // The old body was taken out above; had it still been in place, this call would delete it
        // at once, possibly during its own button's click.
        m_scroll->setWidget(body);
        // The height in sizeHint() depends on the body, so the layout has to ask again.
        updateGeometry();
    }

    // Counts all ledger rows in the heading, but text and buttons depend on the held ones alone.
    // With none held there is nothing to decide, so the buttons are left out.
    QWidget* ledgerHeader(int count, const QStringList& heldIds, QWidget* parent) {
        auto* block = new QWidget(parent);
        block->setObjectName(QStringLiteral("spoolLedgerHeader"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(
            PlainLabel::wrapped(QStringLiteral("spoolLedgerEyebrow"),
                                QStringLiteral("ON THE RESTAURANT'S QUEUE · ") + QString::number(count),
                                Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary, block));
        const int k = int(heldIds.size());
        const QString text =
            k >= 1
                ? QString::number(k) + QStringLiteral(" waited over ten minutes and ") +
                      (k == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
                      QStringLiteral(" held. Print them, or throw them away - nothing prints until you say.")
                : QStringLiteral("The server hands each ticket to the hub, or to the device that made it. "
                                 "Nothing here needs you yet.");
        column->addWidget(PlainLabel::wrapped(QStringLiteral("spoolLedgerText"), text,
                                              AppFonts::text(Metrics::TextSize::small),
                                              &AppColorsTheme::textSecondary, block));
        if (k >= 1) {
            auto* buttons = new QHBoxLayout;
            QPushButton* print =
                button(QStringLiteral("spoolLedgerPrintAll"),
                       QStringLiteral("Print all ") + QString::number(k), ButtonVariant::filled, block);
            QPushButton* discard =
                button(QStringLiteral("spoolLedgerDiscardAll"),
                       QStringLiteral("Discard all ") + QString::number(k), ButtonVariant::outlined, block);
            for (QPushButton* b : {print, discard}) {
                b->setFixedHeight(46);
                // Both go to the server, so they take part in the busy switch; those in
                // heldHeader() act on the local spool and do not.
                serverAction(b);
                buttons->addWidget(b, 1);
            }
            // Printing needs no question and nothing from the dialog, so its handler captures only
            // the container and the ids. Discarding goes through a member that asks first.
            ProviderContainer* container = m_container;
            connect(print, &QPushButton::clicked, this, [container, heldIds] {
                runDetached(ledgerRelease(*container, heldIds), QStringLiteral("print queue"));
            });
            connect(discard, &QPushButton::clicked, this, [this, heldIds] {
                runDetached(discardOnLedger(heldIds), QStringLiteral("print queue"));
            });
            column->addLayout(buttons);
        }
        return block;
    }

    QWidget* ledgerRow(const LedgerTicket& ticket, QWidget* parent) {
        auto* box = new Box(Box::Look::ledger, parent);
        box->setObjectName(QStringLiteral("spoolLedgerRow"));
        box->setProperty("ticketId", ticket.id);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 10, 10, 10);
        row->setSpacing(10);
        // HELD and ASSIGNED have their own glyphs, and another state gets the clock.
        const QString glyph = ticket.state == QLatin1String("HELD") ? QStringLiteral("pause_circle_outline")
                              : ticket.state == QLatin1String("ASSIGNED") ? QStringLiteral("print")
                                                                          : QStringLiteral("schedule");
        // The colour is chosen apart from the glyph: a late ticket that is not held keeps its own
        // glyph but turns to the warning colour.
        PlainLabel* icon = PlainLabel::wrapped(
            QStringLiteral("spoolLedgerRowIcon"), glyph, AppFonts::text(Metrics::TextSize::heading),
            ticket.held() || ticket.late ? ThemeColor(&AppColorsTheme::warning)
                                         : ThemeColor(&AppColorsTheme::textSecondary),
            box);
        icon->setFont(AppFonts::icons(Metrics::IconSize::medium));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(PlainLabel::wrapped(QStringLiteral("spoolLedgerRowLabel"), ticket.label,
                                             AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                             &AppColorsTheme::textPrimary, box));
        // Missing or empty parts are left out before joining, so no separator is left hanging. A
        // full line has the status, then who made the ticket, then the last error.
        QStringList parts{ticket.status()};
        if (ticket.createdByName && !ticket.createdByName->isEmpty())
            parts.append(QStringLiteral("by ") + *ticket.createdByName);
        if (ticket.lastError && !ticket.lastError->isEmpty())
            parts.append(*ticket.lastError);
        QLabel* status = PlainLabel::wrapped(
            QStringLiteral("spoolLedgerRowStatus"), parts.join(QStringLiteral(" · ")),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, box);
        // Room for two lines of text and 2 pixels more, so a long error message cannot stretch the
        // row.
        status->setMaximumHeight(QFontMetrics(status->font()).lineSpacing() * 2 + 2);
        texts->addWidget(status);
        row->addLayout(texts, 1);
        // Only a held ticket waits for a decision, so only its row has buttons.
        if (ticket.held()) {
            // The ticket belongs to a list that ends with rebuild(), long before a click, so the
            // handlers need their own copy of the id.
            const QString id = ticket.id;
            ProviderContainer* container = m_container;
            QPushButton* print = button(QStringLiteral("spoolLedgerRowPrint"), QStringLiteral("Print"),
                                        ButtonVariant::text, box);
            QPushButton* discard = button(QStringLiteral("spoolLedgerRowDiscard"), QStringLiteral("Discard"),
                                          ButtonVariant::quiet, box);
            connect(print, &QPushButton::clicked, this, [container, id] {
                runDetached(ledgerRelease(*container, {id}), QStringLiteral("print queue"));
            });
            connect(discard, &QPushButton::clicked, this,
                    [this, id] { runDetached(discardOnLedger({id}), QStringLiteral("print queue")); });
            serverAction(print);
            serverAction(discard);
            row->addWidget(print, 0, Qt::AlignVCenter);
            row->addWidget(discard, 0, Qt::AlignVCenter);
        }
        return box;
    }

    // Takes two numbers: n is the held jobs in all, printable those that can still be printed.
    QWidget* heldHeader(int n, int printable, QWidget* parent) {
        auto* box = new Box(Box::Look::held, parent);
        box->setObjectName(QStringLiteral("spoolHeldHeader"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(8);
        QLabel* title = PlainLabel::wrapped(
            QStringLiteral("spoolHeldTitle"), spoolTickets(n) + QStringLiteral(" held - not printed"),
            AppFonts::text(Metrics::TextSize::body, QFont::Bold), &AppColorsTheme::warning, box);
        column->addWidget(title);
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("spoolHeldText"),
            QStringLiteral("They arrived all at once, or are more than ten minutes old - "
                           "usually tickets from while the printer or this machine was off. "
                           "The kitchen may already have them. Print them, or throw them "
                           "away; nothing prints until you choose."),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, box));
        auto* buttons = new QHBoxLayout;
        QPushButton* print =
            button(QStringLiteral("spoolPrintAll"), QStringLiteral("Print all ") + QString::number(printable),
                   ButtonVariant::filled, box);
        QPushButton* discard =
            button(QStringLiteral("spoolDiscardAll"), QStringLiteral("Discard all ") + QString::number(n),
                   ButtonVariant::dangerOutlined, box);
        for (QPushButton* b : {print, discard}) {
            b->setFixedHeight(46);
            buttons->addWidget(b, 1);
        }
        // When no held job could be read back there is nothing to print, and "Discard all" has the
        // row to itself.
        print->setVisible(printable > 0);
        ProviderContainer* container = m_container;
        // No id is passed here, in contrast to the single button in jobRow(), which names its job.
        connect(print, &QPushButton::clicked, this, [container] {
            runDetached(container->notifier(printSpoolProvider).releaseHeld(), QStringLiteral("print queue"));
        });
        // Which jobs are held is worked out at the click and again after the answer, not taken
        // from the number on the button. Waiting jobs are left alone, and the dialog stays open.
        connect(discard, &QPushButton::clicked, this, [this] {
            Doomed held = [](const SpoolState& spool) {
                return idsOf(spool, [](const PrintJob& job) { return job.held; });
            };
            Discard discardHeld = [](PrintSpool& spool) { spool.discardHeld(); };
            runDetached(discardHere(std::move(held), std::move(discardHeld), false),
                        QStringLiteral("print queue"));
        });
        column->addLayout(buttons);
        return box;
    }

    // Serves held and waiting jobs alike; the differences are the second line and the print
    // button.
    QWidget* jobRow(const PrintJob& job, const QDateTime& now, QWidget* parent) {
        auto* box = new Box(Box::Look::job, parent);
        box->setObjectName(QStringLiteral("spoolJobRow"));
        box->setProperty("jobId", job.id);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 10, 8, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A job without a label is titled by its kind, so the row is not left without a heading.
        texts->addWidget(PlainLabel::wrapped(
            QStringLiteral("spoolJobTitle"), job.label.isEmpty() ? job.kind : job.label,
            AppFonts::text(Metrics::TextSize::body, QFont::Bold), &AppColorsTheme::textPrimary, box));
        QString line;
        // Held is tested first, so a held job shows its printer and age even if it was also
        // relayed. The age runs from the time it was queued or, where that is not set, from when
        // it was created.
        if (job.held)
            line =
                job.printerName + QStringLiteral(" · ") + spoolAgo(job.queuedAt.value_or(job.createdAt), now);
        else if (job.relayed)
            line = QStringLiteral("Handed to the print hub");
        else
            line = job.where() + QStringLiteral(" · tried ") + QString::number(job.attempts) +
                   (job.attempts == 1 ? QStringLiteral(" time") : QStringLiteral(" times"));
        texts->addWidget(PlainLabel::wrapped(QStringLiteral("spoolJobLine"), line,
                                             AppFonts::text(Metrics::TextSize::caption),
                                             &AppColorsTheme::textTertiary, box));
        // A held job's reason too: why it waits for a person (it may have printed, the printer said
        // it is out of paper, it could not be read back).
        if (job.lastError)
            texts->addWidget(PlainLabel::wrapped(QStringLiteral("spoolJobError"), *job.lastError,
                                                 AppFonts::text(Metrics::TextSize::tiny),
                                                 &AppColorsTheme::textTertiary, box));
        row->addLayout(texts, 1);
        // The spool can drop the job while this row still stands, so the handlers keep the id and
        // not the reference.
        const QString id = job.id;
        ProviderContainer* container = m_container;
        // An unreadable job has nothing to print and can only be discarded.
        if (job.held && !job.unreadable) {
            QPushButton* print = spoolIconButton(QStringLiteral("spoolJobPrint"), QStringLiteral("print"),
                                                 QStringLiteral("Print this one"), box);
            connect(print, &QPushButton::clicked, this, [container, id] {
                runDetached(container->notifier(printSpoolProvider).releaseHeld(id),
                            QStringLiteral("print queue"));
            });
            row->addWidget(print, 0, Qt::AlignVCenter);
        }
        QPushButton* discard = spoolIconButton(QStringLiteral("spoolJobDiscard"), QStringLiteral("close"),
                                               QStringLiteral("Discard this one"), box);
        connect(discard, &QPushButton::clicked, this, [this, id] {
            // The id also covers the order's other copies here, which go with it.
            Doomed covered = [id](const SpoolState& spool) {
                return idsOf(spool, [&id](const PrintJob& job) {
                    // A job is counted when the id covers its own id or the one it was relayed
                    // under. The question can therefore speak of several tickets although one row
                    // was clicked.
                    return jobIdCovers(id, job.id) || (job.relayedAs && jobIdCovers(id, *job.relayedAs));
                });
            };
            // Must remove the same jobs that the function above counted, or the number in the
            // question would be wrong.
            Discard remove = [id](PrintSpool& spool) { spool.remove(id); };
            runDetached(discardHere(std::move(covered), std::move(remove), false),
                        QStringLiteral("print queue"));
        });
        row->addWidget(discard, 0, Qt::AlignVCenter);
        return box;
    }

    ProviderContainer* m_container;
    QLabel* m_subtitle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_footer = nullptr;
    QPushButton* m_tryNow = nullptr;
};

} // namespace

// Runs until the dialog closes. Without a host for the context it ends at once and shows nothing.
QCoro::Task<void> showSpool(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec = centredRouteSpec(context, QStringLiteral("spoolRoute"));
    auto* dialog = new SpoolDialog(container);
    // The result type is needed for the route only; the value is not read, since the dialog's
    // buttons do their work while it is open.
    QCoro::Task<std::optional<bool>> open = host->push<bool>(std::move(spec), dialog);
    co_await std::move(open);
}
