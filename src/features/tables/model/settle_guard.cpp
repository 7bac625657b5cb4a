#include "features/tables/model/settle_guard.h"

#include "core/state/provider_container.h"

namespace {

// The flag itself, apart from what the screens watch, so no screen can set it by accident.
const StateProvider<bool> settleRunningProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("settleRunningProvider");

// Everything back at rest however the body leaves, a throw included.
class Running {
public:
    explicit Running(ContainerHandle container) : m_container(std::move(container)) {
        m_container->set(settleRunningProvider, true);
        m_container->set(settleBusyProvider, true);
    }
    ~Running() {
        if (!m_container)
            return;
        m_container->set(settleRunningProvider, false);
        m_container->set(settleBusyProvider, false);
        m_container->set(settlePostingProvider, std::optional<QString>());
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    ContainerHandle m_container;
};

} // namespace

const StateProvider<bool> settleBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("settleBusyProvider");
const StateProvider<std::optional<QString>> settlePostingProvider =
    StateProvider<std::optional<QString>>([](Ref&) {
        return std::optional<QString>();
    }).named("settlePostingProvider");

void SettlePosting::set(std::optional<QString> id) const {
    if (m_container)
        m_container->set(settlePostingProvider, std::move(id));
}

bool settleRunning(ProviderContainer& container) {
    return container.read(settleRunningProvider);
}

QCoro::Task<bool> runSettleFlow(ProviderContainer& container, SettleBody body) {
    // Asked and set before the first wait, so two presses in one moment start one settlement.
    if (container.read(settleRunningProvider))
        co_return false;
    const ContainerHandle handle = container.handle();
    const Running running(handle);
    QCoro::Task<void> settling = body(SettlePosting(handle));
    co_await std::move(settling);
    co_return true;
}
