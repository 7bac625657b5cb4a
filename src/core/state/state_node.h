#pragma once

// The type-erased pieces under the typed providers: the identity of a provider, its definition and the
// node that holds its state inside one container. Feature code uses provider.h instead.

#include <QHash>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class NotifierBase;
class PendingTimer;
class ProviderContainer;
class Ref;
class StateGraph;
class StateNode;

// The argument of a family member, compared with the argument type's own ==.
class ProviderArg {
public:
    virtual ~ProviderArg() = default;
    // Only called for two arguments of the same family, hence of the same type.
    virtual bool equals(const ProviderArg& other) const = 0;
};

template <class Arg> class TypedProviderArg final : public ProviderArg {
public:
    explicit TypedProviderArg(Arg v) : value(std::move(v)) {}
    bool equals(const ProviderArg& other) const override {
        return value == static_cast<const TypedProviderArg&>(other).value;
    }
    const Arg value;
};

// A family argument hashes with qHash when there is one (QString, ints, enums), else std::hash.
template <class Arg> std::size_t hashProviderArg(const Arg& arg) {
    if constexpr (requires {
                      { qHash(arg, std::size_t{0}) } -> std::convertible_to<std::size_t>;
                  })
        return qHash(arg, std::size_t{0});
    else
        return std::hash<Arg>{}(arg);
}

// Who a state belongs to: a plain provider (origin only) or a family member (family origin + argument).
struct ProviderKey {
    const void* origin = nullptr;
    std::shared_ptr<const ProviderArg> arg;
    std::size_t hash = 0;

    bool operator==(const ProviderKey& other) const {
        if (origin != other.origin || hash != other.hash)
            return false;
        if (arg == other.arg)
            return true;
        return arg && other.arg && arg->equals(*other.arg);
    }
};

struct ProviderKeyHash {
    std::size_t operator()(const ProviderKey& key) const { return key.hash; }
};

// The immutable description behind a provider object. Copies of a provider share one definition and
// so one state per container.
class ProviderDefBase : public std::enable_shared_from_this<ProviderDefBase> {
public:
    virtual ~ProviderDefBase() = default;
    virtual std::unique_ptr<StateNode> createNode() const = 0;

    ProviderKey key;
    bool autoDispose = false;
    std::chrono::milliseconds keepFor{0};
    const char* name = nullptr;
};
using ProviderDefPtr = std::shared_ptr<const ProviderDefBase>;

// Outlives its node so that timers, subscriptions and running tasks can tell whether it still exists.
struct NodeHandle {
    StateNode* node = nullptr;
};

struct ListenerRecord {
    std::function<void(const void* previous, const void* next)> onChange;
    std::shared_ptr<NodeHandle> node;
    bool active = true;
};

// One provider's state in one container. The graph logic lives in StateGraph; the typed subclasses
// (providers.h) only build values.
class StateNode {
public:
    using EqualsFn = bool (*)(const void*, const void*);

    explicit StateNode(EqualsFn equals);
    virtual ~StateNode();
    StateNode(const StateNode&) = delete;
    StateNode& operator=(const StateNode&) = delete;

    const std::shared_ptr<const void>& value() const { return value_; }
    const char* name() const { return name_; }
    StateGraph* graph() const { return graph_; }
    virtual NotifierBase* notifier() { return nullptr; }

protected:
    // Builds the state and hands it to setBuilt(), or throws.
    virtual void build(Ref& ref) = 0;
    // Makes a running asynchronous build stale, so that its result is dropped.
    virtual void cancelRun() {}

    void setBuilt(std::shared_ptr<const void> value) { built_ = std::move(value); }
    // A new state from outside a build (a notifier's setState, an asynchronous result).
    void publish(std::shared_ptr<const void> value, bool cancelRunning);
    void attachNotifier(NotifierBase& notifier);
    void detachNotifier(NotifierBase& notifier);
    bool isBuilding() const { return building_; }
    const std::shared_ptr<NodeHandle>& handle() const { return handle_; }
    // The Ref of the build in progress (or the last one); a running task keeps it alive.
    const std::shared_ptr<Ref>& currentRef() const { return ref_; }

private:
    friend class StateGraph;
    friend class Ref;
    friend class NotifierBase;

    enum class Status { clean, check, dirty };

    bool inUse() const { return !listeners_.empty() || !dependents_.empty() || keepAlives_ > 0; }

    StateGraph* graph_ = nullptr;
    ProviderKey key_;
    const char* name_ = nullptr;
    bool autoDispose_ = false;
    std::chrono::milliseconds keepFor_{0};
    std::uint64_t order_ = 0;

    EqualsFn equals_;
    std::shared_ptr<const void> value_;
    std::shared_ptr<const void> built_;
    std::shared_ptr<NodeHandle> handle_ = std::make_shared<NodeHandle>();
    std::shared_ptr<Ref> ref_;
    NotifierBase* notifierObject_ = nullptr;

    Status status_ = Status::dirty;
    bool building_ = false;
    bool checking_ = false;
    bool failed_ = false;
    bool disposed_ = false;
    bool inPending_ = false;
    bool invalidateAfterBuild_ = false;
    std::uint64_t visit_ = 0;
    std::uint64_t edgeStamp_ = 0;  // marks the old dependencies of the build in progress
    std::uint64_t buildStamp_ = 0; // non-zero only during this node's synchronous build
    std::uint64_t failedEpoch_ = 0;
    std::exception_ptr lastError_;

    std::vector<StateNode*> deps_;
    std::vector<StateNode*> dependents_;
    std::vector<std::shared_ptr<ListenerRecord>> listeners_;
    int keepAlives_ = 0;
    std::unique_ptr<PendingTimer> disposeTimer_;
};

template <class T> bool stateEquals(const void* a, const void* b) {
    return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

// States are compared with == where the type has one; without it every new state notifies.
template <class T> constexpr StateNode::EqualsFn equalsFor() {
    if constexpr (std::equality_comparable<T>)
        return &stateEquals<T>;
    else
        return nullptr;
}
