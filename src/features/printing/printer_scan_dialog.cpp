/*
 * Lists the hosts a network scan reports, sends a test slip to one, and hands a chosen one to the
 * printer editor. The dialog follows two providers: scan states add rows, and the configured
 * printers decide whether a row shows "Added" or "Add". Choosing a host finishes the route with
 * that host as its result; the coroutine waiting on the route then resumes and opens the editor,
 * so the editor follows the scan dialog instead of opening from inside it. Scans and test slips
 * run detached from their click handlers and report back through the scan state or a toast.
 */
#include "features/printing/printer_scan_dialog.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/centred_dialog.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/printing/model/printer_scan.h"
#include "features/printing/model/printers.h"
#include "features/printing/model/test_print.h"
#include "features/printing/printer_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kScanDialogWidth = 560;
constexpr int kDialogHeight = 620;

// One host that answered: its address and port line, "Test", and "Added" or "Add".
class FoundRow : public QWidget {
public:
    FoundRow(ProviderContainer& container, FoundPrinter host, std::function<void(FoundPrinter)> add,
             QWidget* parent)
        : QWidget(parent), m_container(container), m_host(std::move(host)) {
        setObjectName(QStringLiteral("scanRow"));
        setProperty("address", m_host.address());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto* icon = new QLabel(QStringLiteral("print"), this);
        icon->setFont(AppFonts::icons(Metrics::IconSize::large));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* address =
            PlainLabel::wrapped(m_host.address(), AppFonts::text(Metrics::TextSize::label, QFont::Bold),
                                &AppColorsTheme::textPrimary, this);
        address->setObjectName(QStringLiteral("scanRowAddress"));
        texts->addWidget(address);
        // Port 9100 is the usual raw printing port, so it is put in words; another one is shown as
        // its number, such as "Answering on port 9101".
        auto* line = PlainLabel::wrapped(
            m_host.port == 9100 ? QStringLiteral("Answering on the standard printer port")
                                : QStringLiteral("Answering on port ") + QString::number(m_host.port),
            AppFonts::text(Metrics::TextSize::caption, QFont::Normal), &AppColorsTheme::textPrimary, this);
        line->setObjectName(QStringLiteral("scanRowLine"));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        m_test = new BusyButton(QStringLiteral("Test"), this);
        m_test->setObjectName(QStringLiteral("scanTest"));
        row->addWidget(m_test);
        m_added = PlainLabel::wrapped(QStringLiteral("Added"),
                                      AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                                      &AppColorsTheme::textPrimary, this);
        m_added->setObjectName(QStringLiteral("scanAdded"));
        m_added->setWordWrap(false);
        row->addWidget(m_added);
        m_add = new QPushButton(QStringLiteral("Add"), this);
        m_add->setObjectName(QStringLiteral("scanAdd"));
        row->addWidget(m_add);
        connect(m_test, &QPushButton::clicked, this,
                [this] { runDetached(_test(), QStringLiteral("test slip")); });
        // The handler owns the callback and its own copy of the host, so a click reads nothing
        // from the row.
        const FoundPrinter found = m_host;
        connect(m_add, &QPushButton::clicked, this, [add = std::move(add), found] { add(found); });
        // A new row offers "Add" until the dialog's markAdded() compares its address with the
        // configured printers.
        setAdded(false);
    }

    const FoundPrinter& host() const { return m_host; }

    // Shows either the label or the button, so a host whose address is already configured cannot
    // be added from its row.
    void setAdded(bool added) {
        m_added->setVisible(added);
        m_add->setVisible(!added);
    }

private:
    // Builds a temporary printer from the host and sends it a slip; the printer is a local value
    // and is not stored here. The row can be deleted while the slip is on its way, so everything
    // after the await depends on the guard.
    QCoro::Task<void> _test() {
        // One test at a time for each row: a second call ends here while the first still waits.
        if (m_testing)
            co_return;
        m_testing = true;
        m_test->setBusy(true);
        m_test->setEnabled(false);
        // Must exist before the await, because a new scan or a closing dialog can delete the row
        // in the meantime.
        LiveGuard self(this);
        PosPrinter printer;
        printer.name = QStringLiteral("Test - ") + m_host.address();
        printer.ip = m_host.ip;
        printer.port = m_host.port;
        const QString address = m_host.address();
        // Kept in the coroutine's frame, so the callable stays alive until the sending it started
        // has ended.
        const TestSlipSender send = m_container.read(testSlipSenderProvider);
        // Both handlers only note a text. The guard check and the toast then stand in one place
        // for success and failure alike.
        std::optional<QString> failure;
        try {
            QCoro::Task<void> sending = send(printer);
            co_await std::move(sending);
        } catch (const TestPrintFailure& error) {
            // This failure brings its own wording for the user; other exceptions get a general
            // sentence.
            failure = error.message();
        } catch (...) {
            failure = QStringLiteral("That did not work.");
        }
        // With the row gone there is no member left to reset and no widget to show a toast on, so
        // the outcome is dropped.
        if (!self)
            co_return;
        if (failure)
            AppToast::error(this, *failure);
        else
            AppToast::success(this, QStringLiteral("Sent a slip to ") + address + QLatin1Char('.'));
        m_testing = false;
        m_test->setBusy(false);
        m_test->setEnabled(true);
    }

    ProviderContainer& m_container;
    FoundPrinter m_host;
    BusyButton* m_test;
    QLabel* m_added;
    QPushButton* m_add;
    bool m_testing = false;
};

// Entry i of m_rowWidgets is the row for entry i of m_shown; showState() clears and extends the
// two together and they must stay in step. m_configured holds addresses, because an address is
// what a found host and a saved printer are compared by.
class PrinterScanDialog : public QWidget {
public:
    explicit PrinterScanDialog(ProviderContainer& container) : m_container(container) {
        setObjectName(QStringLiteral("printerScanDialog"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        auto* titleRow = new QHBoxLayout;
        auto* title = PlainLabel::wrapped(QStringLiteral("Find printers"),
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this);
        title->setObjectName(QStringLiteral("scanTitle"));
        title->setWordWrap(false);
        titleRow->addWidget(title);
        m_spinner = new Spinner(18, 2, Spinner::Tone::accent, this);
        m_spinner->setObjectName(QStringLiteral("scanSpinner"));
        titleRow->addWidget(m_spinner);
        titleRow->addStretch(1);
        column->addLayout(titleRow);
        m_message = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                        &AppColorsTheme::textPrimary, this);
        m_message->setObjectName(QStringLiteral("scanMessage"));
        column->addWidget(m_message);

        m_empty = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::body, QFont::Normal),
                                      &AppColorsTheme::textPrimary, this);
        m_empty->setObjectName(QStringLiteral("scanEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        // This text and the list below both take the free height; showState() keeps just one of
        // them visible.
        column->addWidget(m_empty, 1);
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("scanList"));
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(m_scroll);
        m_rows = new QVBoxLayout(list);
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(8);
        // Pushes the rows to the top. It must stay the last item, since showState() inserts each
        // row in front of it.
        m_rows->addStretch(1);
        m_scroll->setWidget(list);
        column->addWidget(m_scroll, 1);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_again = new QPushButton(QStringLiteral("Scan again"), this);
        m_again->setObjectName(QStringLiteral("scanAgain"));
        auto* done = new QPushButton(QStringLiteral("Done"), this);
        done->setObjectName(QStringLiteral("scanDone"));
        buttons->addWidget(m_again);
        buttons->addWidget(done);
        column->addLayout(buttons);

        connect(m_again, &QPushButton::clicked, this, [this] { startScan(); });
        // Closes without choosing a host, so no editor follows.
        connect(done, &QPushButton::clicked, this, [this] {
            if (Route* route = Route::of(this))
                route->dismiss();
        });
        // Watching holds the scanner for as long as the dialog stands; closing drops it and stops it.
        watch(container, this, printerScannerProvider, [this](const ScanState& state) { showState(state); });
        watch(container, this, printersProvider, [this](const AsyncValue<QList<PosPrinter>>& printers) {
            // Filled anew on each change, so a removed printer's row goes back to "Add". A list
            // that failed or has no value yet leaves the set empty, and then each row offers
            // "Add".
            m_configured.clear();
            if (const QList<PosPrinter>* list = printers.hasError() ? nullptr : printers.valueOrNull())
                for (const PosPrinter& printer : *list)
                    m_configured.insert(printer.address());
            markAdded();
        });
        // After the first frame.
        QTimer::singleShot(0, this, [this] { startScan(); });
    }

    // Asks for 560 by 620 but no more than the parent has: in a parent 480 wide and 800 high the
    // hint is 480 by 620.
    QSize sizeHint() const override {
        const QWidget* area = parentWidget();
        const int width = area ? std::min(kScanDialogWidth, area->width()) : kScanDialogWidth;
        const int height = area ? std::min(kDialogHeight, area->height()) : kDialogHeight;
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent*) override { paintDialogSurface(this); }

private:
    // The results do not come back here; they reach showState() through the watch on the scanner.
    void startScan() {
        runDetached(m_container.notifier(printerScannerProvider).scan(), QStringLiteral("printer scan"));
    }

    // Draws one scan state. Rows already shown are kept when the new list continues the old one,
    // so a test running in a row is not cut off by the next host that answers.
    void showState(const ScanState& state) {
        m_spinner->setVisible(state.scanning);
        m_again->setEnabled(!state.scanning);
        m_message->setText(state.message.isEmpty() ? QStringLiteral("Searching the local network...")
                                                   : state.message);
        m_empty->setText(state.scanning
                             ? QStringLiteral("Printers on this network appear here as they answer.")
                             : QStringLiteral("Nothing found on the local network."));
        m_empty->setVisible(state.found.isEmpty());
        m_scroll->setVisible(!state.found.isEmpty());
        // The list only grows during a scan; a new scan starts it again.
        const bool continues = state.found.size() >= m_shown.size() &&
                               std::equal(m_shown.begin(), m_shown.end(), state.found.begin());
        // The shown hosts must be the start of the found ones. With A and B shown, a list of A, B,
        // C keeps both rows and adds one, while an empty list drops both. The size is compared
        // first so that std::equal cannot read past the end of a shorter list.
        if (!continues) {
            // Deletion waits for the event loop, but the two lists are emptied now so that
            // markAdded() no longer reaches the old rows.
            for (FoundRow* row : std::as_const(m_rowWidgets))
                row->deleteLater();
            m_rowWidgets.clear();
            m_shown.clear();
        }
        // Starts behind the rows already shown, or at 0 after a reset.
        for (qsizetype i = m_shown.size(); i < state.found.size(); ++i) {
            auto* row = new FoundRow(
                m_container, state.found.at(i), [this](FoundPrinter host) { addHost(std::move(host)); },
                m_scroll->widget());
            // The last item is the stretch: with nothing else in the layout the count is 1 and the
            // row goes in at 0.
            m_rows->insertWidget(m_rows->count() - 1, row);
            m_rowWidgets.append(row);
            m_shown.append(state.found.at(i));
        }
        // Needed here as well as on a printer change, because the rows just made still say "Add".
        markAdded();
    }

    void markAdded() {
        for (FoundRow* row : std::as_const(m_rowWidgets))
            row->setAdded(m_configured.contains(row->host().address()));
    }

    // The host becomes the result of the route, which showPrinterScan() is waiting for.
    void addHost(FoundPrinter host) {
        if (Route* route = Route::of(this))
            route->finish<FoundPrinter>(std::move(host));
    }

    ProviderContainer& m_container;
    Spinner* m_spinner;
    QLabel* m_message;
    QLabel* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
    QPushButton* m_again;
    QList<FoundRow*> m_rowWidgets;
    QList<FoundPrinter> m_shown;
    QSet<QString> m_configured;
};

} // namespace

QCoro::Task<void> showPrinterScan(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec = centredRouteSpec(context, QStringLiteral("printerScanRoute"));
    // The opener and the container can both go away while the dialog is open, so the code after
    // the await uses only this pointer and the handle, not the references passed in.
    QPointer<QWidget> opener(context);
    const ContainerHandle handle = container.handle();
    auto* dialog = new PrinterScanDialog(container);
    QCoro::Task<std::optional<FoundPrinter>> open = host->push<FoundPrinter>(std::move(spec), dialog);
    const std::optional<FoundPrinter> chosen = co_await std::move(open);
    // No host was chosen, or there is nothing left to open the editor on.
    if (!chosen || !opener || !handle)
        co_return;
    // The empty printer means a new one; the chosen host only fills in its address and port.
    QCoro::Task<void> editing = showPrinterEditor(opener, *handle, std::nullopt, chosen);
    co_await std::move(editing);
}
