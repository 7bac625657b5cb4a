#include "features/tables/model/table_action_runner.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "features/checkout/model/checkout_service.h"
#include "features/tables/model/table_actions.h"

#include <QPointer>

#include <exception>
#include <optional>

namespace {

bool s_running = false; // one table action at a time, for the whole program

// Clears the flag however the coroutine leaves, a throw included, and shows it in the current
// container while it is set.
class RunningFlag {
public:
    RunningFlag() {
        s_running = true;
        if (ProviderContainer* current = ProviderContainer::currentOrNull()) {
            m_container = current->handle();
            m_container->set(floorActionBusyProvider, true);
        }
    }
    ~RunningFlag() {
        s_running = false;
        if (m_container)
            m_container->set(floorActionBusyProvider, false);
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    ContainerHandle m_container;
};

struct Refused {
    QString message;
    RefusalKind kind;
};

const QString kFallbackMessage = QStringLiteral("That did not work. Try again.");

} // namespace

const QString kFloorActionStillRunning =
    QStringLiteral("The last table change is still being sent. Try again when it is done.");

const StateProvider<bool> floorActionBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("floorActionBusyProvider");

bool floorActionRunning() {
    return s_running;
}

QCoro::Task<bool> _reportAction(QWidget* context, FloorAction action, QString successText) {
    const QPointer<QWidget> screen(context);
    std::optional<Refused> refused;
    std::exception_ptr other;
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (const TableActionFailure& failure) {
        refused = Refused{failure.message(), failure.kind()};
    } catch (const CheckoutFailure& failure) {
        refused = Refused{failure.message(), failure.kind()};
    } catch (...) {
        other = std::current_exception();
    }
    if (!refused && !other) {
        if (screen)
            AppToast::success(screen, successText);
        co_return true;
    }
    if (!screen)
        co_return false;
    if (refused) {
        if (refused->kind != RefusalKind::signedOut)
            // A blank message would show no toast at all, and the cashier must learn that it failed.
            AppToast::error(screen,
                            refused->message.trimmed().isEmpty() ? kFallbackMessage : refused->message);
        co_return false;
    }
    AppToast::problem(screen, other);
    co_return false;
}

QCoro::Task<bool> runFloorAction(QWidget* context, FloorAction action, QString successText) {
    if (s_running) {
        // Nothing the cashier tapped goes unanswered: the tap did nothing, and this is why.
        if (context)
            AppToast::show(context, kFloorActionStillRunning);
        co_return false;
    }
    const RunningFlag running;
    QCoro::Task<bool> reporting = _reportAction(context, std::move(action), std::move(successText));
    const bool ok = co_await std::move(reporting);
    co_return ok;
}
