/*
 * Shows the printing settings and keeps them in step with the state container. PrintingPane builds
 * its fixed cards once, then feeds the queue card from printQueueProvider and rebuilds the printer
 * list when the session's rights or printersProvider change. Each printer gets a row that follows
 * its own entry in printerProbeProvider and starts its actions as detached coroutines. Those can
 * outlast the row, so they copy what they need before the first suspension and check a LiveGuard
 * before touching the widget again. Removals share one busy flag in the container, so rows exclude
 * each other across panes.
 */
#include "features/settings/drawer/printing_pane.h"

#include "core/file_log/file_log.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/test_print.h"
#include "features/printing/print_log_panel.h"
#include "features/printing/printer_editor.h"
#include "features/printing/printer_scan_dialog.h"
#include "features/settings/drawer/hub_cards.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using namespace settings_pane;

// The 8 pixel status circle of a ProbeLine. It has no text of its own; the label next to it says
// the same in words.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    // A theme role, not a fixed colour: paintEvent resolves it against the current colours on each
    // paint. It is a plain field, so whoever changes it must call update() as well, as setProbe
    // does.
    ThemeColor color = &AppColorsTheme::success;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color.resolve(AppColorsContext::colors(this)));
        p.drawEllipse(rect());
    }
};

// Makes a button with an icon and no text. The tip therefore doubles as the accessible name,
// without which a screen reader would have nothing to read out.
TonalButton* iconButton(const QString& objectName, const QString& icon, const QString& tip,
                        std::function<void()> action, QWidget* parent) {
    auto* b = new TonalButton(objectName, icon, QString(), std::move(action), parent);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

// The print area's glyph on a small rounded square of the alternate surface.
class AreaIcon : public PlainLabel {
public:
    AreaIcon(const QString& glyph, ThemeColor ink, QWidget* parent)
        : PlainLabel(QStringLiteral("printerAreaIcon"), glyph, AppFonts::icons(Metrics::IconSize::body), ink,
                     parent) {
        setFixedSize(36, 36);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter lives in its own block so that it ends before the base class paints. Qt
            // allows one active painter on a widget at a time, and the label opens its own for the
            // glyph.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppColorsContext::colors(this).surfaceAlt);
            p.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
        }
        // The glyph goes on last, over the square.
        PlainLabel::paintEvent(event);
    }
};

// Clears printerRemovalBusyProvider however the removal ends, also when its coroutine is dropped.
class RemovalFlag {
public:
    // Needs a live container: the handle is used here without a check, while the destructor, which
    // may run much later, does check it.
    explicit RemovalFlag(ContainerHandle container) : m_container(std::move(container)) {
        m_container->set(printerRemovalBusyProvider, true);
    }
    // One object stands for one removal. With a copy, the first of the two to die would clear the
    // flag while the removal still ran.
    RemovalFlag(const RemovalFlag&) = delete;
    RemovalFlag& operator=(const RemovalFlag&) = delete;
    ~RemovalFlag() {
        // The container can go before a suspended coroutine is destroyed; then there is no flag
        // left to clear.
        if (m_container)
            m_container->set(printerRemovalBusyProvider, false);
    }

private:
    ContainerHandle m_container;
};

// No session counts as no right to manage, so a signed-out till shows the list without Edit,
// Remove, Find and Add.
bool canManage(const std::optional<PosSession>& session) {
    return session && session->canManagePrinters();
}

} // namespace

// -------------------------------------------------------------------------------------------- ProbeLine

ProbeLine::ProbeLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("probeLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_dot = new Dot(this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_state = new PlainLabel(QStringLiteral("probeState"), QString(),
                             AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, this);
    row->addWidget(m_state);
    m_via = new PlainLabel(QStringLiteral("probeVia"), QStringLiteral(" via hub"),
                           AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, this);
    row->addWidget(m_via);
    row->addStretch(1);
    // Starts in the "Checking..." state, so the line is never blank before the owner passes a
    // probe.
    setProbe(std::nullopt);
}

void ProbeLine::setProbe(const std::optional<PrinterProbe>& probe) {
    // The member is declared as a QLabel, but the constructor puts a PlainLabel there. The cast
    // relies on that and is needed for setRole.
    auto* state = static_cast<PlainLabel*>(m_state);
    // No entry yet and a check in progress look the same. The dot and the hub suffix are hidden
    // because an earlier result must not stand beside "Checking...".
    if (!probe || probe->checking) {
        m_dot->hide();
        m_via->hide();
        state->setRole(&AppColorsTheme::textTertiary);
        state->setText(QStringLiteral("Checking..."));
        return;
    }
    const ThemeColor color =
        probe->reachable ? ThemeColor(&AppColorsTheme::success) : ThemeColor(&AppColorsTheme::error);
    static_cast<Dot*>(m_dot)->color = color;
    m_dot->show();
    m_dot->update();
    // A missing reason falls back to "No answer". The latency is added only to a reachable printer
    // that has one: reachable with 12 gives "Online - 12ms", reachable without a figure gives
    // plain "Online".
    QString text =
        probe->reachable ? QStringLiteral("Online") : probe->error.value_or(QStringLiteral("No answer"));
    if (probe->reachable && probe->latencyMs)
        text += QStringLiteral(" - ") + QString::number(*probe->latencyMs) + QStringLiteral("ms");
    state->setRole(color);
    state->setText(text);
    // Set on each finished probe, whether it succeeded or not, since the hub can also be the one
    // reporting a failure.
    m_via->setVisible(probe->viaHub);
}

QString ProbeLine::text() const {
    // Asks isHidden() and not isVisible(): a child of a window that is not on screen is not
    // visible, yet its text still belongs to the line. isHidden() reflects just the explicit hide
    // and show calls of setProbe.
    return m_state->text() + (m_via->isHidden() ? QString() : m_via->text());
}

// -------------------------------------------------------------------------------------------- QueueCard

QueueCard::QueueCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("queueCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Puts the note in place at once, so the card has content before the first report arrives.
    setQueue(std::nullopt);
}

void QueueCard::setQueue(const std::optional<PrintQueue>& queue) {
    // Rebuilds from nothing on each call. takeAt hands over the layout item but not its widget, so
    // both are deleted here, the widget first because the item is what leads to it.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!queue) {
        m_column->addWidget(
            new Note(QStringLiteral("Nothing waiting."), QStringLiteral("Stuck tickets show up here.")));
        return;
    }
    // Created without a parent; the Card it is handed to below takes it in.
    auto* content = new QWidget;
    // An empty report differs from no report: it is a positive answer and gets the green check,
    // while a missing one gets the neutral note above.
    if (queue->total == 0) {
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new PlainLabel(QStringLiteral("queueIcon"), QStringLiteral("check_circle"),
                                      AppFonts::icons(Metrics::IconSize::body), &AppColorsTheme::success,
                                      content));
        row->addWidget(new PlainLabel(QStringLiteral("queueTotal"), QStringLiteral("Everything has printed."),
                                      AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textPrimary,
                                      content),
                       1);
        m_column->addWidget(new Card(content));
        return;
    }
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Chooses noun and verb together: a total of 1 reads "1 ticket is waiting", a total of 3 reads
    // "3 tickets are waiting".
    const QString noun = queue->total == 1 ? QStringLiteral("ticket is") : QStringLiteral("tickets are");
    column->addWidget(new PlainLabel(QStringLiteral("queueTotal"),
                                     QString::number(queue->total) + u' ' + noun + QStringLiteral(" waiting"),
                                     AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                     &AppColorsTheme::error, content));
    column->addWidget(new PlainLabel(
        QStringLiteral("queueHint"), QStringLiteral("Check the printer has paper and is online."),
        AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, content));
    // The count comes from the device record and not from the length of its job list, so a device
    // with count 2 and no job names still shows its "- 2" line, just without the line of names
    // below it.
    for (const StuckDevice& device : queue->devices) {
        column->addSpacing(6);
        column->addWidget(new PlainLabel(QStringLiteral("queueDevice"),
                                         device.label + QStringLiteral(" - ") + QString::number(device.count),
                                         AppFonts::text(Metrics::TextSize::small, QFont::Bold),
                                         &AppColorsTheme::textPrimary, content));
        if (!device.jobs.isEmpty()) {
            column->addWidget(PlainLabel::wrapped(
                QStringLiteral("queueJobs"), device.jobs.join(QStringLiteral(", ")),
                AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, content));
        }
    }
    m_column->addWidget(new Card(content));
}

// ------------------------------------------------------------------------------------------- PrinterRow

PrinterRow::PrinterRow(ProviderContainer& container, const PosPrinter& printer, bool canManage,
                       QWidget* parent)
    : Card(nullptr, Card::kPadding, parent), m_container(container), m_printer(printer) {
    // Card is given no content in the initializer list, because the content widget needs this row
    // as its parent. It is added to the card's layout in the body, and the cast relies on that
    // layout being a QVBoxLayout.
    setObjectName(QStringLiteral("printerRow"));
    // Exposes the id as a dynamic property, so that a row can be told from its siblings, which
    // share the same object name.
    setProperty("printerId", printer.id);
    auto* content = new QWidget(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(content);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // A disabled printer is greyed in its icon and name only. Its probe line and its buttons stay
    // as they are, so it can still be tested.
    const ThemeColor ink = printer.isEnabled ? ThemeColor(&AppColorsTheme::textPrimary)
                                             : ThemeColor(&AppColorsTheme::textDisabled);
    row->addWidget(new AreaIcon(printer.areaIcon(), ink, content), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = new PlainLabel(QStringLiteral("printerName"), printer.name,
                                AppFonts::text(Metrics::TextSize::body, QFont::Bold), ink, content);
    // Ignored drops the label's own width from the layout's sums: a long name takes the space that
    // is left instead of pushing the buttons out of the card. The address below is handled the
    // same way.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name);
    m_probe = new ProbeLine(content);
    column->addWidget(m_probe);
    // Without an area name the address stands alone, so the line does not start with a bare " - ".
    const QString where = printer.areaName.isEmpty()
                              ? printer.address()
                              : printer.areaName + QStringLiteral(" - ") + printer.address();
    auto* address =
        new PlainLabel(QStringLiteral("printerAddress"), where, AppFonts::text(Metrics::TextSize::caption),
                       &AppColorsTheme::textTertiary, content);
    address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(address);
    row->addLayout(column, 1);

    row->addWidget(iconButton(
        QStringLiteral("printerTest"), QStringLiteral("print"), QStringLiteral("Test print"),
        [this] { runDetached(test(), QStringLiteral("test slip")); }, content));
    // The right is read once, at construction. A row does not follow later changes; PrintingPane
    // builds new rows when the right changes.
    if (canManage) {
        row->addWidget(iconButton(
            QStringLiteral("printerEdit"), QStringLiteral("edit"), QStringLiteral("Edit"),
            [this] {
                runDetached(showPrinterEditor(this, m_container, m_printer), QStringLiteral("edit printer"));
            },
            content));
        auto* remove = iconButton(
            QStringLiteral("printerRemove"), QStringLiteral("delete"), QStringLiteral("Remove"),
            [this] { runDetached(this->remove(), QStringLiteral("remove printer")); }, content);
        remove->setFilled(&AppColorsTheme::surfaceAlt, &AppColorsTheme::error);
        row->addWidget(remove);
    }

    // Only this printer's entry: another printer's probe leaves the row alone.
    auto entry = [id = printer.id](const PrinterProbes& probes) -> std::optional<PrinterProbe> {
        const auto found = probes.constFind(id);
        return found == probes.constEnd() ? std::nullopt : std::optional<PrinterProbe>(*found);
    };
    // The listener below reacts to changes, so the probe that is already known has to be read
    // here; without this the row would show "Checking..." until its printer was probed again.
    m_probe->setProbe(entry(container.read(printerProbeProvider)));
    listenTo(container, this, printerProbeProvider,
             [this, entry](const PrinterProbes* previous, const PrinterProbes& next) {
                 const auto now = entry(next);
                 // The provider holds the probes of all printers in one map. When printer A's
                 // result arrives, B's entry is equal before and after, so B's row skips the
                 // update. With no previous map there is nothing to compare and the entry is
                 // applied.
                 if (!previous || entry(*previous) != now)
                     m_probe->setProbe(now);
             });
}

// Sends a slip, reports the outcome in a toast and then probes the printer, so that the status
// line catches up with what the test has just shown.
QCoro::Task<> PrinterRow::test() {
    LiveGuard self(this);
    // The row can be deleted while the slip is under way, for example when the list is rebuilt.
    // The printer and the container handle are therefore copied into the coroutine, and members
    // are not read after the wait.
    const PosPrinter printer = m_printer;
    const ContainerHandle container = m_container.handle();
    AppToast::show(this, QStringLiteral("Sending a test slip to ") + printer.name + QStringLiteral("..."));
    // Held as a local value, so the callable stays alive in the coroutine for as long as the task
    // it started runs.
    const TestSlipSender sender = container->read(testSlipSenderProvider);
    // The failure is stored instead of being shown in the handlers, so success and failure both
    // pass the same liveness check before a toast is placed on this row.
    std::optional<QString> failure;
    try {
        QCoro::Task<void> sending = sender(printer);
        co_await std::move(sending);
    } catch (const TestPrintFailure& e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("That did not work.");
    }
    // Both are needed from here on: the row as the anchor of the toast, the container for the
    // probe.
    if (!self || !container)
        co_return;
    if (failure)
        AppToast::error(this, *failure);
    else
        AppToast::success(this, QStringLiteral("Sent to ") + printer.name + QStringLiteral("."));
    // Runs after a failure too. Nothing after this wait touches the row, so no second check is
    // needed.
    QCoro::Task<void> probing = container->notifier(printerProbeProvider).check(printer);
    co_await std::move(probing);
}

QCoro::Task<> PrinterRow::remove() {
    // There is no suspension between this test and setting the flag, so two presses on the UI
    // thread cannot both get through.
    if (m_container.read(printerRemovalBusyProvider))
        co_return;
    // Lives in this coroutine's frame, around the whole of doRemove(). The flag is thus already up
    // while the question is on screen, and a second row cannot open its own. "Keep it" clears it
    // as well.
    const RemovalFlag busy(m_container.handle());
    QCoro::Task<> removal = doRemove();
    co_await std::move(removal);
}

// Asks, removes and reports. It is called from remove(), which holds the busy flag; calling it
// directly would bypass the one-at-a-time rule.
QCoro::Task<> PrinterRow::doRemove() {
    LiveGuard self(this);
    // Copied before the question is asked, because the row may be gone by the time it is answered
    // and the id and texts are still needed.
    const PosPrinter printer = m_printer;
    const ContainerHandle container = m_container.handle();
    const QString area = printer.areaName.isEmpty() ? QStringLiteral("this area") : printer.areaName;
    QCoro::Task<bool> asking =
        confirmAction(this, QStringLiteral("Remove ") + printer.name + u'?',
                      QStringLiteral("Tickets for ") + area + QStringLiteral(" will stop printing."),
                      QStringLiteral("Remove"), QStringLiteral("Keep it"), DialogButtonStyle::danger);
    const bool yes = co_await std::move(asking);
    // Declining ends silently. If the row or the container disappeared while the question was
    // open, nothing is removed either, even after a yes.
    if (!yes || !self || !container)
        co_return;
    // The shared pointer keeps the admin object alive for the length of the request, even if the
    // provider is rebuilt meanwhile.
    const std::shared_ptr<PrinterAdmin> admin = container->read(printerAdminProvider);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> removal = admin->remove(printer.id);
        co_await std::move(removal);
    } catch (const PrintingRefused& e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("That did not work.");
    }
    // The removal itself is finished at this point; a missing row only means that there is nowhere
    // to show the toast. The container is not used again, so it is not checked.
    if (!self)
        co_return;
    if (failure)
        AppToast::error(this, *failure);
    else
        AppToast::success(this, QStringLiteral("Removed."));
}

// ----------------------------------------------------------------------------------------- PrintingPane

PrintingPane::PrintingPane(ProviderContainer& container, QWidget* parent)
    : Pane(QStringLiteral("printingPane"), parent), m_container(container) {
    body()->addWidget(
        paneTitle(QStringLiteral("Print hub"), QStringLiteral("One device prints for everyone.")));
    body()->addWidget(new ThisMachineCard(container));
    body()->addWidget(new HubCard(container));

    // The print log.
    auto* log = new QWidget;
    auto* logRow = new QHBoxLayout(log);
    logRow->setContentsMargins(0, 0, 0, 0);
    logRow->setSpacing(8);
    auto* logText = new QVBoxLayout;
    logText->setSpacing(2);
    logText->addWidget(new PlainLabel(QStringLiteral("printLogTitle"), QStringLiteral("Print log"),
                                      AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                      &AppColorsTheme::textPrimary, log));
    auto* logBody = PlainLabel::wrapped(
        QStringLiteral("printLogBody"),
        QStringLiteral("What was sent where, and what came back. For when a ticket printed "
                       "twice or not at all."),
        AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, log);
    logText->addWidget(logBody);
    logRow->addLayout(logText, 1);
    // Asked once, when the pane is built: without a log file path there is no button at all.
    if (FileLog::path())
        logRow->addWidget(new TonalButton(
            QStringLiteral("printLogFile"), QString(), QStringLiteral("Log file"),
            [this] {
                // A file the disk does not take lacks the latest lines: support gets them from memory.
                if (!FileLog::isFailing()) {
                    FileLog::reveal();
                    return;
                }
                QApplication::clipboard()->setText(FileLog::recentLines().join(u'\n'));
                AppToast::show(this,
                               QStringLiteral("The log file cannot be written. Its last lines are copied."),
                               ToastType::info, ToastDuration::extended);
            },
            log));
    logRow->addWidget(new TonalButton(
        QStringLiteral("printLogOpen"), QString(), QStringLiteral("Open"),
        [this] { runDetached(showPrintLog(this), QStringLiteral("print log")); }, log));
    auto* logCard = new Card(log);
    logCard->setObjectName(QStringLiteral("printLogCard"));
    body()->addWidget(logCard);

    body()->addWidget(paneTitle(QStringLiteral("Waiting to print")));
    m_queue = new QueueCard;
    body()->addWidget(m_queue);

    m_printersHeader = new QWidget;
    m_printersHeader->setObjectName(QStringLiteral("printersHeader"));
    body()->addWidget(m_printersHeader);
    m_printers = new QWidget;
    m_printers->setObjectName(QStringLiteral("printerList"));
    auto* list = new QVBoxLayout(m_printers);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    body()->addWidget(m_printers);
    finish();

    // The subscriptions come last because their callbacks use m_queue, m_printersHeader and
    // m_printers, which must all exist by then.
    watch(container, this, printQueueProvider, [this](const AsyncValue<PrintQueue>& queue) {
        // A queue that is still loading or has failed without a value is passed on as nothing,
        // which brings back the card's note.
        m_queue->setQueue(queue.hasValue() ? std::optional<PrintQueue>(queue.value()) : std::nullopt);
    });
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        // The count test lets the first call through. m_canManage starts as false, so a session
        // without the right would otherwise look unchanged and the list would never be built.
        // Later session changes that leave the right alone do not disturb the rows.
        if (canManage(session) == m_canManage && m_printers->layout()->count() > 0)
            return;
        m_canManage = canManage(session);
        showPrinters();
    });
    listenTo(
        container, this, printersProvider,
        [this](const AsyncValue<QList<PosPrinter>>* previous, const AsyncValue<QList<PosPrinter>>& next) {
            // A reload that keeps the same printers leaves the rows standing, so that a removal or
            // a test slip still ends in its row's toast.
            if (previous && previous->hasValue() && next.hasValue() && previous->value() == next.value())
                return;
            showPrinters();
        });
}

// Searches the rows now in the tree and gives null for an unknown id. The pointer holds only until
// the next showPrinters(), which deletes the rows.
PrinterRow* PrintingPane::row(const QString& printerId) const {
    for (PrinterRow* r : findChildren<PrinterRow*>())
        if (r->printer().id == printerId)
            return r;
    return nullptr;
}

void PrintingPane::showPrinters() {
    // A copy, so that the references taken into it below stay valid while widgets are being built.
    const AsyncValue<QList<PosPrinter>> printers = m_container.read(printersProvider);
    // A reload after a failure drops the error; the failure note stays until the answer comes.
    if (m_showsFailure && !printers.hasValue() && !printers.hasError())
        return;
    m_showsFailure = false;

    // The old layout has to go first: Qt refuses a second layout on a widget that still has one.
    // Deleting the layout leaves its widgets behind, and on the first run it is null, which delete
    // accepts.
    delete m_printersHeader->layout();
    // Direct children only. A recursive search would also return the children's own children,
    // which die with their parents and would then be deleted twice.
    qDeleteAll(m_printersHeader->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* header = new QHBoxLayout(m_printersHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(paneTitle(QStringLiteral("Printers"), QString(), m_printersHeader), 1);
    if (printers.hasValue() && !printers.value().isEmpty()) {
        header->addWidget(new TonalButton(
            QStringLiteral("printersCheck"), QStringLiteral("refresh"), QStringLiteral("Check"),
            [this] {
                // Reads the list at the press instead of capturing it at the build, so the check
                // covers the printers known at that moment.
                const auto now = m_container.read(printersProvider);
                if (now.hasValue())
                    runDetached(m_container.notifier(printerProbeProvider).checkAll(now.value()),
                                QStringLiteral("check printers"));
            },
            m_printersHeader));
    }
    // Shared by the Find button and the note for an empty list, so both open the same dialog.
    auto scan = [this] { runDetached(showPrinterScan(this, m_container), QStringLiteral("find printers")); };
    if (m_canManage) {
        header->addWidget(new TonalButton(QStringLiteral("printersFind"), QStringLiteral("wifi_find"),
                                          QStringLiteral("Find"), scan, m_printersHeader));
        auto* add = new TonalButton(
            QStringLiteral("printersAdd"), QStringLiteral("add"), QStringLiteral("Add"),
            [this] { runDetached(showPrinterEditor(this, m_container), QStringLiteral("add printer")); },
            m_printersHeader);
        add->setFilled(&AppColorsTheme::surfaceAlt, &AppColorsTheme::primary);
        header->addWidget(add);
    }

    // Rows, note or spinner of the previous build are removed before one of the states below is
    // shown. Coroutines started by the old rows see this through their LiveGuard.
    QLayout* list = m_printers->layout();
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Loading is told by the absence of both a value and an error. A reload that still has its old
    // value falls through and keeps showing rows.
    if (!printers.hasValue() && !printers.hasError()) {
        auto* spinner = new Spinner(20, 2, Spinner::Tone::quiet, m_printers);
        spinner->setObjectName(QStringLiteral("printersLoading"));
        // The cast is needed for the alignment argument, which QLayout's own addWidget does not
        // have.
        static_cast<QVBoxLayout*>(list)->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    if (!printers.hasValue()) {
        QString message = QStringLiteral("Check you are online.");
        try {
            // The error is stored as an exception pointer; rethrowing it is the way to reach its
            // type. The empty handler keeps the connection hint for errors that are not a
            // PrintingRefused.
            std::rethrow_exception(printers.error());
        } catch (const PrintingRefused& e) {
            message = e.message();
        } catch (...) {
        }
        list->addWidget(new Note(
            QStringLiteral("The printers did not load."), message, QStringLiteral("Try again"),
            [this] { m_container.invalidate(printersProvider); }, m_printers));
        // Set after the note is in place. "Try again" invalidates the provider, which passes
        // through a state without value or error, and the early return at the top then keeps this
        // note instead of flashing a spinner.
        m_showsFailure = true;
        return;
    }
    const QList<PosPrinter>& all = printers.value();
    if (all.isEmpty()) {
        // Finding printers needs the manager right, so without it the note has no button and
        // points to the phone app.
        if (m_canManage)
            list->addWidget(new Note(QStringLiteral("No printers set up."),
                                     QStringLiteral("Find looks for printers on this network."),
                                     QStringLiteral("Find printers"), scan, m_printers));
        else
            list->addWidget(new Note(QStringLiteral("No printers set up."),
                                     QStringLiteral("Add them on the phone app."), QString(), {},
                                     m_printers));
        return;
    }
    for (const PosPrinter& printer : all)
        list->addWidget(new PrinterRow(m_container, printer, m_canManage, m_printers));

    // Probe the printers that have never been probed, once, right after this build.
    QList<PosPrinter> unknown;
    const PrinterProbes& probes = m_container.read(printerProbeProvider);
    // An entry of whatever kind counts as known, including a failed one. With printers A, B and C
    // and an entry for A, just B and C are checked, so rebuilding the list does not probe
    // everything again.
    for (const PosPrinter& printer : all)
        if (!probes.contains(printer.id))
            unknown.append(printer);
    if (!unknown.isEmpty()) {
        // Queued, so the probes start from the event loop and not inside the provider callback
        // that led here. With the pane as context object, Qt drops the call if the pane is deleted
        // first. The list is captured by value because the local one is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, unknown] {
                runDetached(m_container.notifier(printerProbeProvider).checkAll(unknown),
                            QStringLiteral("probe printers"));
            },
            Qt::QueuedConnection);
    }
}

// Starts as false and is kept in the container, not in a pane, so a pane opened during a removal
// still finds the flag set. RemovalFlag is the one place here that writes it.
const StateProvider<bool> printerRemovalBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("printerRemovalBusyProvider");
