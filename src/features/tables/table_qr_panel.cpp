/*
 * Shows a table's ordering link as a QR code, prints it as a slip and replaces it on request. The
 * panel is in one of three states, loading, error or code, which refresh() derives from m_loading,
 * m_errorText and m_payload; the coroutines change those fields and then call it. The constructor
 * starts the first load, and "New code" goes through _confirmRotate, which awaits the same _load
 * with newCode set. Both coroutines may outlive the panel, so each tests its LiveGuard after a
 * suspension before it touches a member.
 */
#include "features/tables/table_qr_panel.h"

#include "core/api/http_client.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/glyph_icon.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_area_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by the spinner and the error text, so that swapping one for the other does not move what
// lies below.
constexpr int kStateHeight = 240;

// A white box with a light border and a white margin of 16 around the code.
class CodeBox : public QWidget {
public:
    explicit CodeBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
        painter.setBrush(Qt::white);
        // The inset of half a pixel centres the 1 px pen on whole pixels, which keeps the border
        // sharp and inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::card,
                                Metrics::Radius::card);
    }
};

// The slip of the link shown now, on the printers of the chosen area; the slip names the table as
// the server does.
QCoro::Task<PrintOutcome> printQrSlip(ContainerHandle container, std::optional<QrPayload> payload,
                                      QList<PosPrinter> printers) {
    // Without a link or a live container nothing is printed and the outcome is none. The payload
    // arrives as a copy, so a code issued while the slip prints does not change the slip.
    if (!payload || !container)
        co_return PrintOutcome::none();
    const std::shared_ptr<PrintService> service = container->read(printServiceProvider);
    QCoro::Task<PrintOutcome> slip = service->qrSlip(payload->tableName, std::move(printers), payload->url);
    const PrintOutcome outcome = co_await std::move(slip);
    co_return outcome;
}

} // namespace

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(kSide, kSide);
}

// The module grid is worked out once here and not at each paint. An empty grid leaves a plain
// white square.
void QrCodeView::setLink(const QString& link) {
    m_modules = qrModules(link);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const qsizetype n = m_modules.size();
    if (n == 0)
        return;
    // Module edges fall on whole pixels so that neighbours meet without a gap.
    auto edge = [n](qsizetype i) { return int(i * kSide / n); };
    // Each edge is worked out from the full side, so rounding does not add up. With 33 modules the
    // edges are 0, 6, 13, 20 and so on up to 220, which makes modules 6 or 7 px wide. A QRect made
    // from two points includes both corners, hence the -1 on the far one.
    for (qsizetype y = 0; y < n; ++y)
        for (qsizetype x = 0; x < n; ++x)
            if (m_modules[y][x])
                painter.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)),
                                 Qt::black);
}

TableQrPanel::TableQrPanel(ProviderContainer& container, QString tableId, QString tableName, QWidget* parent)
    : QWidget(parent), m_container(container), m_tableId(std::move(tableId)) {
    setObjectName(QStringLiteral("tableQrPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("Customer QR"),
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    column->addWidget(PlainLabel::wrapped(
        tableName + QStringLiteral(" · the guest scans this to order from their phone."),
        AppFonts::text(Metrics::TextSize::small, QFont::Normal), &AppColorsTheme::textPrimary, this));

    m_spinner = new QWidget(this);
    m_spinner->setFixedHeight(kStateHeight);
    auto* spinning = new QHBoxLayout(m_spinner);
    spinning->addWidget(new Spinner(28, 3, Spinner::Tone::accent, m_spinner), 0, Qt::AlignCenter);
    column->addWidget(m_spinner);

    m_error = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::body, QFont::Normal),
                                  &AppColorsTheme::textPrimary, this);
    m_error->setObjectName(QStringLiteral("qrError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setFixedHeight(kStateHeight);
    column->addWidget(m_error);

    m_codeBox = new CodeBox(this);
    auto* boxed = new QHBoxLayout(m_codeBox);
    boxed->setContentsMargins(16, 16, 16, 16);
    m_code = new QrCodeView(m_codeBox);
    boxed->addWidget(m_code);
    // Room for the code and a margin of 16 on each side: 220 + 32 = 252.
    m_codeBox->setFixedSize(QrCodeView::kSide + 32, QrCodeView::kSide + 32);
    column->addWidget(m_codeBox, 0, Qt::AlignHCenter);

    m_print = new QWidget(this);
    m_print->setObjectName(QStringLiteral("qrPrintSection"));
    auto* printing = new QVBoxLayout(m_print);
    printing->setContentsMargins(0, 0, 0, 0);
    QLabel* heading = PlainLabel::wrapped(QStringLiteral("PRINT THE SLIP"),
                                          AppFonts::text(Metrics::TextSize::tiny, QFont::Bold),
                                          &AppColorsTheme::textPrimary, m_print);
    QFont spaced = heading->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    heading->setFont(spaced);
    printing->addWidget(heading);
    const ContainerHandle handle = container.handle();
    // m_payload is read when the cashier prints, not when the picker is made, so the same picker
    // prints the new link after a code has been replaced.
    PrintToArea print = [this, handle](QList<PosPrinter> printers) {
        return printQrSlip(handle, m_payload, std::move(printers));
    };
    printing->addWidget(new PrintAreaPicker(container, std::move(print), m_print));
    column->addWidget(m_print);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_newCode = new QPushButton(QStringLiteral("New code"), this);
    m_newCode->setObjectName(QStringLiteral("qrNewCode"));
    setButtonVariant(m_newCode, ButtonVariant::tonal);
    setButtonGlyph(m_newCode, QStringLiteral("refresh"));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("qrDone"));
    setButtonVariant(m_done, ButtonVariant::filled);
    m_done->setDefault(true);
    setFocusProxy(m_done); // Enter closes the panel
    buttons->addWidget(m_newCode, 1);
    buttons->addWidget(m_done, 1);
    column->addLayout(buttons);
    connect(m_newCode, &QPushButton::clicked, this, [this] { _confirmRotate(); });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->dismiss();
    });

    refresh();
    // The task is not awaited: a QCoro task starts at once, runs to its first suspension inside
    // this constructor and finishes later by itself. The widgets it touches must therefore exist
    // by now.
    _load(false);
}

// Loading wins over an error, and an error over the code. If a request for a new code fails,
// m_payload still holds the earlier link, but m_errorText hides the code and the print section.
void TableQrPanel::refresh() {
    const bool error = !m_loading && m_errorText.has_value();
    const bool shown = !m_loading && !error && m_payload.has_value();
    m_spinner->setVisible(m_loading);
    m_error->setVisible(error);
    m_error->setText(m_errorText.value_or(QString()));
    m_codeBox->setVisible(shown);
    m_print->setVisible(shown);
    // Off during the confirmation as well, when m_rotating is set but nothing is loading yet.
    m_newCode->setEnabled(!m_loading && !m_rotating);
}

QCoro::Task<void> TableQrPanel::_load(bool newCode) {
    m_loading = true;
    m_errorText.reset();
    refresh();
    LiveGuard self(this);
    const std::shared_ptr<HttpClient> client = m_container.read(httpClientProvider);
    // The exception is kept instead of handled in the catch, so that success and failure both pass
    // the liveness test below before a member is written.
    std::exception_ptr failure;
    std::optional<QrPayload> payload;
    try {
        QCoro::Task<std::optional<QrPayload>> loading = loadTableQr(client, m_tableId, newCode);
        payload = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return; // closed meanwhile: the late answer is dropped
    m_loading = false;
    if (failure) {
        m_errorText = qrFailureText(failure);
    } else {
        // Assigned even when the answer is empty, so an earlier link does not outlive a reply that
        // brought none.
        m_payload = payload;
        if (!m_payload)
            m_errorText = QStringLiteral("The server did not return a QR.");
        else
            m_code->setLink(m_payload->url);
    }
    refresh();
}

QCoro::Task<void> TableQrPanel::_confirmRotate() {
    if (m_rotating)
        co_return;
    // Set before the question opens, so a second call returns at the top instead of opening
    // another dialog. It stays set through the load and is cleared on a "Keep it" as well.
    m_rotating = true;
    refresh();
    LiveGuard self(this);
    QCoro::Task<bool> asking = confirmAction(
        this, QStringLiteral("Issue a new code?"),
        QStringLiteral("The code already printed stops working straight away, and anyone ordering on it is "
                       "signed out. Print the new slip and take the old one off the table."),
        QStringLiteral("New code"), QStringLiteral("Keep it"));
    const bool yes = co_await std::move(asking);
    if (!self)
        co_return;
    if (yes) {
        QCoro::Task<void> loading = _load(true);
        // Awaited, so that m_rotating lasts until the new code or its error is shown. The panel
        // may have closed in the meantime, hence the second test of the guard.
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    m_rotating = false;
    refresh();
}

QCoro::Task<void> showTableQr(QWidget* context, ProviderContainer& container, QString tableId,
                              QString tableName) {
    auto* panel =
        new SidePanelShell(480, new TableQrPanel(container, std::move(tableId), std::move(tableName)));
    QCoro::Task<std::optional<bool>> showing = showSidePanel<bool>(context, panel);
    co_await std::move(showing);
}
