#include "features/pos/shell/pos_shell.h"

#include "core/reusable_widget/close_guard.h"
#include "core/state/widget_binding.h"
#include "core/support/key_hook.h"
#include "core/theme/app_theme_scope.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/lock/model/lock_controller.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/sell/menu_grid.h"
#include "features/pos/sell/pos_search_box.h"
#include "features/pos/sell/search_controller.h"
#include "features/pos/sell/sell_screen.h"
#include "features/pos/shell/top_bar.h"
#include "features/printing/model/awaiting_ledger.h"
#include "features/printing/model/hub_mode.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/printers.h"
#include "features/printing/model/ticket_executor.h"
#include "features/tables/tables_screen.h"
#include "features/takeaway/takeaway_screen.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Marks the empty page that stands in for a mode screen not built yet.
constexpr char kModePlaceholder[] = "kelvaneModePlaceholder";

// A window that is not there: the shell still builds, and its window operations do nothing.
class NoWindowControl final : public WindowControl {
public:
    using WindowControl::WindowControl;
    void setTitleBarHidden(bool) override {}
    void setSize(QSize) override {}
    void setMinimumSize(QSize) override {}
    void centre() override {}
    void setTitle(const QString&) override {}
    void setResizable(bool) override {}
    void maximise() override {}
    void unmaximise() override {}
    void minimise() override {}
    void setFullScreen(bool) override {}
    void hide() override {}
    void show() override {}
    void focus() override {}
    bool startDragging() override { return false; }
    void close() override {}
    void setPreventClose(bool) override {}
    bool isMaximised() const override { return false; }
    bool isFullScreen() const override { return false; }
    bool isPreventClose() const override { return false; }
};

// Hub mode, the ticket executor, the ledger summary and the tickets waiting for the ledger are
// watched from here once the shell first shows, so that they keep running. Shows nothing.
QWidget* hubKeepAlive(QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("HubKeepAlive"));
    widget->setFixedSize(0, 0);
    return widget;
}

void keepPrintingServices(ProviderContainer& container, QWidget* keepAlive) {
    watch(container, keepAlive, hubModeProvider, [](const HubModeState&) {});
    watch(container, keepAlive, ticketExecutorProvider, [](const int&) {});
    watch(container, keepAlive, ledgerSummaryProvider, [](const LedgerSummary&) {});
    watch(container, keepAlive, awaitingLedgerProvider, [](const int&) {});
}

bool isTextInput(const QWidget* widget) {
    if (!widget)
        return false;
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

} // namespace

PosShell::PosShell(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(&container) {
    setObjectName(QStringLiteral("PosShell"));
    m_window = container.read(windowControlProvider);
    if (!m_window) {
        RouteHost* host = RouteHost::instance();
        if (host && host->window())
            m_ownWindow = std::make_unique<QtWindowControl>(host->window());
        else
            m_ownWindow = std::make_unique<NoWindowControl>();
        m_window = m_ownWindow.get();
    }

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("shellPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_keepAlive = hubKeepAlive(page);
    column->addWidget(m_keepAlive);
    m_topBar = new TopBar(container, *m_window, page);
    column->addWidget(m_topBar);

    m_modes = new QStackedWidget(page);
    m_modes->setObjectName(QStringLiteral("modeArea"));
    m_sell = new SellScreen(container);
    m_modes->addWidget(m_sell);
    for (const PosMode later : {PosMode::tables, PosMode::takeaway}) {
        auto* placeholder = new QWidget;
        placeholder->setProperty(kModePlaceholder, true);
        m_modes->insertWidget(int(later), placeholder);
    }
    column->addWidget(m_modes, 1);
    watch(container, this, posModeProvider, [this](PosMode mode) {
        buildModeScreen(int(mode));
        m_modes->setCurrentIndex(int(mode));
    });

    m_guard = new CloseGuard(
        *m_window, [c = &container] { return c->read(cartProvider).count(); }, page, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_guard);
}

void PosShell::warmUp() {
    PosSearchBox::warmUp();
}

void PosShell::paintAhead() {
    m_sell->grid()->paintAhead();
}

PosShell::~PosShell() {
    // The guard lets go of the window before a window of our own goes.
    delete m_guard;
}

QWidget* PosShell::modeScreen(int index) {
    buildModeScreen(index);
    return m_modes->widget(index);
}

void PosShell::buildModeScreen(int index) {
    QWidget* placeholder = m_modes->widget(index);
    if (!placeholder || !placeholder->property(kModePlaceholder).toBool())
        return;
    QWidget* screen = nullptr;
    if (index == int(PosMode::tables))
        screen = new TablesScreen(*m_container);
    else
        screen = new TakeawayScreen(*m_container);
    const bool current = m_modes->currentWidget() == placeholder;
    m_modes->insertWidget(index, screen);
    if (current)
        m_modes->setCurrentWidget(screen);
    m_modes->removeWidget(placeholder);
    delete placeholder;
}

void PosShell::buildLaterModeScreens() {
    // One screen per turn: each is a UI block of its own, and a turn between lets input and paints in.
    for (int index = 0; index < m_modes->count(); ++index) {
        if (!m_modes->widget(index)->property(kModePlaceholder).toBool())
            continue;
        buildModeScreen(index);
        m_modes->widget(index)->ensurePolished();
        QTimer::singleShot(0, this, [this] { buildLaterModeScreens(); });
        return;
    }
}

void PosShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // The restaurant's printers and print areas load once the till sells, so the first ticket
    // does not wait for them; both are kept for the rest of the run.
    m_container->read(printersProvider);
    m_container->read(printAreasProvider);
    // The spool lives for the rest of the run from here, so tickets kept from an earlier run print
    // as soon as someone sells.
    m_container->read(printSpoolProvider);
    keepPrintingServices(*m_container, m_keepAlive);
    KeyHook::app().add(this, [this](QKeyEvent* key) { return onKey(key); });
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        m_container->set(menuSearchProvider, QString());
        m_container->set(tableSearchProvider, QString());
        if (m_window)
            m_window->focus();
    });
}

void PosShell::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColorsContext::colors(this).background);
    if (!m_buildingLater) {
        // After the first frame is out, not before it.
        m_buildingLater = true;
        QTimer::singleShot(0, this, [this] { buildLaterModeScreens(); });
    }
}

bool PosShell::onKey(QKeyEvent* event) {
    if (keyPhase(event) != KeyPhase::press || !isVisible())
        return false;
    if (event->key() == Qt::Key_F11) {
        // Before every other test: full screen works over dialogs and the lock too.
        if (m_window)
            m_window->setFullScreen(!m_window->isFullScreen());
        return true;
    }
    return typeIntoSearch(event);
}

bool PosShell::typeIntoSearch(QKeyEvent* event) {
    RouteHost* host = RouteHost::enclosing(this);
    if (host && (host->topRoute() != Route::of(this) || host->isLocked()))
        return false;
    if (m_container->read(lockProvider).locked)
        return false;

    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 32)
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;

    const PosMode mode = m_container->read(posModeProvider);
    QWidget* focus = m_container->read(searchFieldFocusProvider(mode)).data();
    if (!focus || focus->hasFocus())
        return false;
    if (isTextInput(QApplication::focusWidget()))
        return false;
    QLineEdit* field = m_container->read(searchControllerProvider(mode)).data();
    if (!field)
        return false;

    field->setText(field->text() + text);
    field->deselect();
    field->setCursorPosition(int(field->text().size()));
    const QString typed = field->text();
    if (mode == PosMode::tables)
        m_container->set(tableSearchProvider, typed);
    else
        m_container->set(menuSearchProvider, typed);
    focus->setFocus(Qt::OtherFocusReason);
    return true;
}
