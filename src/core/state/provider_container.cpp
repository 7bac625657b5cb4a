/*
 * Forwards the type-erased calls behind the container's templates to its StateGraph, which does
 * the actual work. It also keeps the pointer to the current container, which Scope sets and
 * restores, and resolves handles through a weak pointer that expires when the container starts to
 * go.
 */
#include "core/state/provider_container.h"

#include "core/state/state_graph.h"
#include "core/state/timer_source.h"

#include <stdexcept>

namespace {

// One plain pointer for the whole process, with no locking, so scopes and current() belong on one
// thread.
ProviderContainer* currentContainer = nullptr;

} // namespace

// The empty deleter lets life_ point at this container without ever deleting it; it exists only
// for handles to watch.
ProviderContainer::ProviderContainer(std::vector<Override> overrides, TimerSource* timers)
    : life_(this, [](ProviderContainer*) {}),
      graph_(std::make_unique<StateGraph>(*this, std::move(overrides),
                                          timers ? *timers : TimerSource::system())) {}

// Members are destroyed in reverse order, so without the explicit reset graph_ would go while
// life_ still let handles through.
ProviderContainer::~ProviderContainer() {
    // Before the states go: whatever their teardown sets off finds the handles gone.
    life_.reset();
    if (currentContainer == this)
        currentContainer = nullptr;
}

const void* ProviderContainer::readRaw(const ProviderDefPtr& def) {
    return graph_->read(def);
}

NotifierBase& ProviderContainer::notifierRaw(const ProviderDefPtr& def) {
    return graph_->notifierOf(def);
}

std::shared_ptr<ListenerRecord>
ProviderContainer::listenRaw(const ProviderDefPtr& def,
                             std::function<void(const void*, const void*)> onChange, bool fireImmediately) {
    return graph_->listen(def, std::move(onChange), fireImmediately);
}

void ProviderContainer::invalidateRaw(const ProviderKey& key) {
    graph_->invalidate(key);
}

bool ProviderContainer::existsRaw(const ProviderKey& key) const {
    return graph_->exists(key);
}

void ProviderContainer::setErrorHandler(ErrorHandler handler) {
    graph_->setErrorHandler(std::move(handler));
}

TimerSource& ProviderContainer::timers() const {
    return graph_->timers();
}

ProviderContainer& ContainerHandle::get() const {
    // The lock only tests that the container stands; it does not prolong its life after the
    // return.
    if (const std::shared_ptr<ProviderContainer> container = m_life.lock())
        return *container;
    throw std::logic_error("The ProviderContainer behind this handle is gone (or the build that gave the "
                           "handle is over)");
}

ProviderContainer& ProviderContainer::current() {
    if (!currentContainer)
        throw std::logic_error(
            "No current ProviderContainer: make one current with ProviderContainer::Scope");
    return *currentContainer;
}

ProviderContainer* ProviderContainer::currentOrNull() {
    return currentContainer;
}

// Scopes nest and must end in reverse order: with B opened inside A, B's end makes A's container
// current again.
ProviderContainer::Scope::Scope(ProviderContainer& container) : previous_(currentContainer) {
    currentContainer = &container;
}

ProviderContainer::Scope::~Scope() {
    currentContainer = previous_;
}
