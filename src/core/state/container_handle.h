#pragma once

#include <memory>

class ProviderContainer;

// A copyable way to reach a container from code that may outlive it: a coroutine past an await, a
// callback of a service the container built. It knows whether the container (or, from Ref::handle(),
// the build that gave it) still stands; reaching a gone one throws std::logic_error instead of
// touching freed memory. See core/support/COROUTINES.md.
//
//     const ContainerHandle container = ref.container().handle();
//     co_await something();
//     container->set(doneProvider, true);     // throws once the container is gone
//     if (container) container->set(...);     // or asks first
class ContainerHandle {
public:
    ContainerHandle() = default; // reaches nothing

    explicit operator bool() const { return !m_life.expired(); }
    ProviderContainer& get() const;
    ProviderContainer* operator->() const { return &get(); }
    ProviderContainer& operator*() const { return get(); }

private:
    friend class ProviderContainer;
    friend class Ref;
    explicit ContainerHandle(std::weak_ptr<ProviderContainer> life) : m_life(std::move(life)) {}

    // Points at the container without owning it; expires when the container (or the build) ends.
    std::weak_ptr<ProviderContainer> m_life;
};
