#pragma once

// The provider kinds. A provider is a global immutable description; its state lives in a
// ProviderContainer. Copies of a provider object are the same provider. A header declares one with
// its exact type and its .cpp defines it once:
//
//   extern const NotifierProvider<CartNotifier> cartProvider;                    // cart.h
//   const NotifierProvider<CartNotifier> cartProvider =                          // cart.cpp
//       NotifierProvider<CartNotifier>().named("cartProvider");
//
//   extern const Provider<double> totalProvider;
//   const Provider<double> totalProvider =
//       Provider<double>([](Ref& ref) { return ref.watch(cartProvider).subtotal(); });
//
//   extern const ProviderFamily<FutureProvider<std::optional<TableSession>>, QString> tableSessionProvider;
//   const ProviderFamily<FutureProvider<std::optional<TableSession>>, QString> tableSessionProvider =
//       FutureProvider<std::optional<TableSession>>::family<QString>(
//           [](Ref& ref, const QString& tableId) -> QCoro::Task<std::optional<TableSession>> { ... })
//           .autoDispose();
//   ... tableSessionProvider(tableId) is the member of one table.
//
// States are held as shared immutable values: a read hands out a reference to the stored value, never
// a copy. That reference stays valid until the provider's next change or disposal.

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/override.h"
#include "core/state/ref.h"
#include "core/state/state_node.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

template <class P, class Arg> class ProviderFamily;

// A definition whose node type knows how to build Body.
template <class Body, class Node> class ProviderDef final : public ProviderDefBase {
public:
    explicit ProviderDef(Body b) : body(std::move(b)) {}
    std::unique_ptr<StateNode> createNode() const override {
        return std::make_unique<Node>(std::static_pointer_cast<const ProviderDef>(shared_from_this()));
    }
    const Body body;
};

// ---- nodes -------------------------------------------------------------------------------------

template <class T> class ComputedNode final : public StateNode {
public:
    using Def = ProviderDef<std::function<T(Ref&)>, ComputedNode>;
    explicit ComputedNode(std::shared_ptr<const Def> def) : StateNode(equalsFor<T>()), def_(std::move(def)) {}

protected:
    void build(Ref& ref) override { setBuilt(std::make_shared<const T>(def_->body(ref))); }

private:
    std::shared_ptr<const Def> def_;
};

template <class N> struct NotifierBody {
    std::function<std::shared_ptr<N>()> make;
    std::shared_ptr<const typename N::State> preset; // skips build() (overrideWithValue)
};

template <class N> class NotifierNode final : public StateNode {
public:
    using State = typename N::State;
    using Def = ProviderDef<NotifierBody<N>, NotifierNode>;
    explicit NotifierNode(std::shared_ptr<const Def> def)
        : StateNode(equalsFor<State>()), def_(std::move(def)) {}
    ~NotifierNode() override {
        if (notifier_)
            detachNotifier(*notifier_);
    }
    NotifierBase* notifier() override { return notifier_.get(); }

protected:
    void build(Ref&) override {
        if (!notifier_) {
            notifier_ = def_->body.make();
            if (!notifier_)
                throw std::logic_error("Notifier factory returned nothing");
            attachNotifier(*notifier_);
        }
        if (def_->body.preset)
            setBuilt(def_->body.preset);
        else
            setBuilt(std::make_shared<const State>(static_cast<Notifier<State>&>(*notifier_).build()));
    }

private:
    std::shared_ptr<const Def> def_;
    std::shared_ptr<N> notifier_;
};

// Shared by FutureProvider and AsyncNotifierProvider: each build starts a task; its result lands only
// when no newer build (or newer state) came in between.
template <class T> class AsyncNode : public StateNode {
public:
    using State = AsyncValue<T>;
    AsyncNode() : StateNode(equalsFor<State>()) {}

protected:
    virtual void prepare() {}
    virtual std::shared_ptr<const T> preset() const = 0;
    virtual QCoro::Task<T> startRun(Ref& ref) = 0;
    // What must outlive a running task besides its Ref: the builder's closure, the notifier.
    virtual std::shared_ptr<const void> keepDuringRun() const = 0;

    void build(Ref& ref) final {
        prepare();
        ++run_;
        if (auto value = preset()) {
            setBuilt(std::make_shared<const State>(State::data(std::move(value))));
            return;
        }
        const std::uint64_t run = run_;
        syncResult_.reset();
        try {
            drive(handle(), run, startRun(ref), keepDuringRun(), currentRef());
        } catch (...) {
            syncResult_ = std::make_shared<const State>(State::failed(std::current_exception()));
        }
        if (syncResult_) {
            auto result = std::move(syncResult_);
            setBuilt(withPreviousValue(*result));
        } else {
            auto previous = current();
            setBuilt(std::make_shared<const State>(previous ? previous->asLoading() : State::loading()));
        }
    }
    void cancelRun() final { ++run_; }

private:
    const State* current() const { return static_cast<const State*>(value().get()); }
    std::shared_ptr<const State> withPreviousValue(const State& result) const {
        auto previous = current();
        return std::make_shared<const State>(previous ? result.withPrevious(*previous) : result);
    }

    void finish(std::uint64_t run, std::shared_ptr<const State> result) {
        if (run != run_)
            return; // a newer build or state replaced this run
        if (isBuilding()) {
            syncResult_ = std::move(result);
            return;
        }
        publish(withPreviousValue(*result), false);
    }

    static QCoro::Task<> drive(std::shared_ptr<NodeHandle> handle, std::uint64_t run, QCoro::Task<T> task,
                               [[maybe_unused]] std::shared_ptr<const void> keep,
                               [[maybe_unused]] std::shared_ptr<Ref> ref) {
        std::shared_ptr<const State> result;
        try {
            result = std::make_shared<const State>(State::data(co_await std::move(task)));
        } catch (...) {
            result = std::make_shared<const State>(State::failed(std::current_exception()));
        }
        if (auto node = static_cast<AsyncNode*>(handle->node))
            node->finish(run, std::move(result));
    }

    std::uint64_t run_ = 0;
    std::shared_ptr<const State> syncResult_;
};

template <class T> struct FutureBody {
    std::function<QCoro::Task<T>(Ref&)> run;
    std::shared_ptr<const T> preset;
};

template <class T> class FutureNode final : public AsyncNode<T> {
public:
    using Def = ProviderDef<FutureBody<T>, FutureNode>;
    explicit FutureNode(std::shared_ptr<const Def> def) : def_(std::move(def)) {}

protected:
    std::shared_ptr<const T> preset() const override { return def_->body.preset; }
    QCoro::Task<T> startRun(Ref& ref) override { return def_->body.run(ref); }
    std::shared_ptr<const void> keepDuringRun() const override { return def_; }

private:
    std::shared_ptr<const Def> def_;
};

template <class N> struct AsyncNotifierBody {
    std::function<std::shared_ptr<N>()> make;
    std::shared_ptr<const typename N::Value> preset;
};

template <class N> class AsyncNotifierNode final : public AsyncNode<typename N::Value> {
public:
    using T = typename N::Value;
    using Def = ProviderDef<AsyncNotifierBody<N>, AsyncNotifierNode>;
    explicit AsyncNotifierNode(std::shared_ptr<const Def> def) : def_(std::move(def)) {}
    ~AsyncNotifierNode() override {
        if (notifier_)
            this->detachNotifier(*notifier_);
    }
    NotifierBase* notifier() override { return notifier_.get(); }

protected:
    void prepare() override {
        if (notifier_)
            return;
        notifier_ = def_->body.make();
        if (!notifier_)
            throw std::logic_error("Notifier factory returned nothing");
        this->attachNotifier(*notifier_);
    }
    std::shared_ptr<const T> preset() const override { return def_->body.preset; }
    QCoro::Task<T> startRun(Ref&) override { return static_cast<AsyncNotifier<T>&>(*notifier_).build(); }
    std::shared_ptr<const void> keepDuringRun() const override { return notifier_; }

private:
    std::shared_ptr<const Def> def_;
    std::shared_ptr<N> notifier_;
};

// ---- provider objects ----------------------------------------------------------------------------

template <class Self, class Body, class Node> class ProviderHandle {
public:
    using Def = ProviderDef<Body, Node>;

    const ProviderDefPtr& def() const { return def_; }

    // Disposed once nothing listens to or watches it (and no keep-alive holds it).
    Self autoDispose() const { return withLifetime(true, typed().keepFor, typed().name); }
    // Auto-dispose, but the disposal waits this long and is called off when someone listens again.
    Self keepFor(std::chrono::milliseconds duration) const {
        return withLifetime(true, duration, typed().name);
    }
    // The name that error reports use.
    Self named(const char* name) const { return withLifetime(typed().autoDispose, typed().keepFor, name); }

protected:
    explicit ProviderHandle(ProviderDefPtr def) : def_(std::move(def)) {}

    const Def& typed() const { return static_cast<const Def&>(*def_); }

    static std::shared_ptr<Def> newDef(Body body) {
        auto def = std::make_shared<Def>(std::move(body));
        def->key.origin = def.get();
        def->key.hash = std::hash<const void*>{}(def.get());
        return def;
    }
    Override overrideWithBody(Body body) const {
        return Override::forProvider(def_->key, newDef(std::move(body)));
    }

private:
    template <class, class> friend class ProviderFamily;

    static ProviderDefPtr memberDef(Body body, ProviderKey key, bool autoDispose,
                                    std::chrono::milliseconds keepFor, const char* name) {
        auto def = std::make_shared<Def>(std::move(body));
        def->key = std::move(key);
        def->autoDispose = autoDispose;
        def->keepFor = keepFor;
        def->name = name;
        return def;
    }

    Self withLifetime(bool autoDispose, std::chrono::milliseconds keepFor, const char* name) const {
        if (def_->key.arg)
            throw std::logic_error("Set the lifetime on the family, not on one of its members");
        auto def = newDef(typed().body);
        def->autoDispose = autoDispose;
        def->keepFor = keepFor;
        def->name = name;
        return Self(def);
    }

    ProviderDefPtr def_;
};

// A computed value: its build runs again when something it watches changes.
template <class T>
class Provider final : public ProviderHandle<Provider<T>, std::function<T(Ref&)>, ComputedNode<T>> {
    using Base = ProviderHandle<Provider<T>, std::function<T(Ref&)>, ComputedNode<T>>;

public:
    using State = T;
    using Body = std::function<T(Ref&)>;
    template <class Arg> using FamilyBody = std::function<T(Ref&, const Arg&)>;

    explicit Provider(Body build) : Base(Base::newDef(std::move(build))) {}

    template <class Arg> static ProviderFamily<Provider, Arg> family(FamilyBody<Arg> build) {
        return ProviderFamily<Provider, Arg>(std::move(build));
    }

    Override overrideWith(Body build) const { return this->overrideWithBody(std::move(build)); }
    Override overrideWithValue(T value) const {
        return this->overrideWithBody([v = std::move(value)](Ref&) { return v; });
    }

    template <class Arg> static Body bind(std::shared_ptr<const FamilyBody<Arg>> build, Arg arg) {
        return [build = std::move(build), arg = std::move(arg)](Ref& ref) { return (*build)(ref, arg); };
    }

private:
    friend Base;
    template <class, class> friend class ProviderFamily;
    explicit Provider(ProviderDefPtr def) : Base(std::move(def)) {}
};

// A value that callers set: container.set(p, v), container.update(p, fn), or notifier(p).set(v).
// Rebuilding it (invalidate, or a change of what its initializer watches) starts it over.
template <class T>
class StateProvider final : public ProviderHandle<StateProvider<T>, NotifierBody<StateController<T>>,
                                                  NotifierNode<StateController<T>>> {
    using Base =
        ProviderHandle<StateProvider<T>, NotifierBody<StateController<T>>, NotifierNode<StateController<T>>>;

public:
    using State = T;
    using NotifierType = StateController<T>;
    using Body = NotifierBody<StateController<T>>;
    template <class Arg> using FamilyBody = std::function<T(Ref&, const Arg&)>;

    explicit StateProvider(std::function<T(Ref&)> initial)
        : Base(Base::newDef(bodyFor(std::move(initial)))) {}

    template <class Arg> static ProviderFamily<StateProvider, Arg> family(FamilyBody<Arg> initial) {
        return ProviderFamily<StateProvider, Arg>(std::move(initial));
    }

    Override overrideWith(std::function<T(Ref&)> initial) const {
        return this->overrideWithBody(bodyFor(std::move(initial)));
    }
    Override overrideWithValue(T value) const {
        return this->overrideWithBody(
            Body{this->typed().body.make, std::make_shared<const T>(std::move(value))});
    }

    template <class Arg> static Body bind(std::shared_ptr<const FamilyBody<Arg>> initial, Arg arg) {
        return bodyFor(
            [initial = std::move(initial), arg = std::move(arg)](Ref& ref) { return (*initial)(ref, arg); });
    }

private:
    friend Base;
    template <class, class> friend class ProviderFamily;
    explicit StateProvider(ProviderDefPtr def) : Base(std::move(def)) {}

    static Body bodyFor(std::function<T(Ref&)> initial) {
        return Body{[initial = std::move(initial)] { return std::make_shared<StateController<T>>(initial); },
                    nullptr};
    }
};

// A notifier N (derived from Notifier<State>): build() gives the first state, its methods publish new
// ones. container.notifier(p) is the notifier; read/watch give its state.
template <class N>
class NotifierProvider final : public ProviderHandle<NotifierProvider<N>, NotifierBody<N>, NotifierNode<N>> {
    using Base = ProviderHandle<NotifierProvider<N>, NotifierBody<N>, NotifierNode<N>>;

public:
    using State = typename N::State;
    using NotifierType = N;
    using Body = NotifierBody<N>;
    using Factory = std::function<std::shared_ptr<N>()>;
    template <class Arg> using FamilyBody = std::function<std::shared_ptr<N>(const Arg&)>;

    NotifierProvider() : NotifierProvider(Factory([] { return std::make_shared<N>(); })) {}
    explicit NotifierProvider(Factory make) : Base(Base::newDef(Body{std::move(make), nullptr})) {}

    // Members are made by make(arg), by default N(arg).
    template <class Arg> static ProviderFamily<NotifierProvider, Arg> family() {
        return family<Arg>([](const Arg& arg) { return std::make_shared<N>(arg); });
    }
    template <class Arg> static ProviderFamily<NotifierProvider, Arg> family(FamilyBody<Arg> make) {
        return ProviderFamily<NotifierProvider, Arg>(std::move(make));
    }

    // Another notifier (usually a fake derived from N).
    Override overrideWith(Factory make) const {
        return this->overrideWithBody(Body{std::move(make), nullptr});
    }
    // The real notifier, starting from this state instead of build().
    Override overrideWithValue(State value) const {
        return this->overrideWithBody(
            Body{this->typed().body.make, std::make_shared<const State>(std::move(value))});
    }

    template <class Arg> static Body bind(std::shared_ptr<const FamilyBody<Arg>> make, Arg arg) {
        return Body{[make = std::move(make), arg = std::move(arg)] { return (*make)(arg); }, nullptr};
    }

private:
    friend Base;
    template <class, class> friend class ProviderFamily;
    explicit NotifierProvider(ProviderDefPtr def) : Base(std::move(def)) {}
};

// An asynchronous value: the build is a task; the state an AsyncValue<T>. A rebuild goes back to
// loading with the old value kept; a stale run's result is dropped.
template <class T>
class FutureProvider final : public ProviderHandle<FutureProvider<T>, FutureBody<T>, FutureNode<T>> {
    using Base = ProviderHandle<FutureProvider<T>, FutureBody<T>, FutureNode<T>>;

public:
    using Value = T;
    using State = AsyncValue<T>;
    using Body = FutureBody<T>;
    using Builder = std::function<QCoro::Task<T>(Ref&)>;
    template <class Arg> using FamilyBody = std::function<QCoro::Task<T>(Ref&, const Arg&)>;

    explicit FutureProvider(Builder build) : Base(Base::newDef(Body{std::move(build), nullptr})) {}

    template <class Arg> static ProviderFamily<FutureProvider, Arg> family(FamilyBody<Arg> build) {
        return ProviderFamily<FutureProvider, Arg>(std::move(build));
    }

    Override overrideWith(Builder build) const {
        return this->overrideWithBody(Body{std::move(build), nullptr});
    }
    // Data at once, without a loading state.
    Override overrideWithValue(T value) const {
        return this->overrideWithBody(Body{nullptr, std::make_shared<const T>(std::move(value))});
    }

    template <class Arg> static Body bind(std::shared_ptr<const FamilyBody<Arg>> build, Arg arg) {
        return Body{[build = std::move(build), arg = std::move(arg)](Ref& ref) { return (*build)(ref, arg); },
                    nullptr};
    }

private:
    friend Base;
    template <class, class> friend class ProviderFamily;
    explicit FutureProvider(ProviderDefPtr def) : Base(std::move(def)) {}
};

// An asynchronous notifier N (derived from AsyncNotifier<T>).
template <class N>
class AsyncNotifierProvider final
    : public ProviderHandle<AsyncNotifierProvider<N>, AsyncNotifierBody<N>, AsyncNotifierNode<N>> {
    using Base = ProviderHandle<AsyncNotifierProvider<N>, AsyncNotifierBody<N>, AsyncNotifierNode<N>>;

public:
    using Value = typename N::Value;
    using State = AsyncValue<Value>;
    using NotifierType = N;
    using Body = AsyncNotifierBody<N>;
    using Factory = std::function<std::shared_ptr<N>()>;
    template <class Arg> using FamilyBody = std::function<std::shared_ptr<N>(const Arg&)>;

    AsyncNotifierProvider() : AsyncNotifierProvider(Factory([] { return std::make_shared<N>(); })) {}
    explicit AsyncNotifierProvider(Factory make) : Base(Base::newDef(Body{std::move(make), nullptr})) {}

    template <class Arg> static ProviderFamily<AsyncNotifierProvider, Arg> family() {
        return family<Arg>([](const Arg& arg) { return std::make_shared<N>(arg); });
    }
    template <class Arg> static ProviderFamily<AsyncNotifierProvider, Arg> family(FamilyBody<Arg> make) {
        return ProviderFamily<AsyncNotifierProvider, Arg>(std::move(make));
    }

    Override overrideWith(Factory make) const {
        return this->overrideWithBody(Body{std::move(make), nullptr});
    }
    // The real notifier holding this data at once; build() is not called.
    Override overrideWithValue(Value value) const {
        return this->overrideWithBody(
            Body{this->typed().body.make, std::make_shared<const Value>(std::move(value))});
    }

    template <class Arg> static Body bind(std::shared_ptr<const FamilyBody<Arg>> make, Arg arg) {
        return Body{[make = std::move(make), arg = std::move(arg)] { return (*make)(arg); }, nullptr};
    }

private:
    friend Base;
    template <class, class> friend class ProviderFamily;
    explicit AsyncNotifierProvider(ProviderDefPtr def) : Base(std::move(def)) {}
};

// Providers keyed by an argument: family(arg) is the member for arg; equal arguments (==) are the same
// member. Arg is a small value type with == and either qHash or std::hash.
template <class P, class Arg> class ProviderFamily {
public:
    using MemberBody = typename P::template FamilyBody<Arg>;

    explicit ProviderFamily(MemberBody body) : def_(std::make_shared<Def>(Def{std::move(body)})) {}

    P operator()(Arg arg) const {
        const std::size_t hash = std::hash<const void*>{}(def_.get()) * 31u + hashProviderArg(arg);
        ProviderKey key{def_.get(), std::make_shared<const TypedProviderArg<Arg>>(arg), hash};
        return P(P::Base::memberDef(P::template bind<Arg>(body(), std::move(arg)), std::move(key),
                                    def_->autoDispose, def_->keepFor, def_->name));
    }

    ProviderFamily autoDispose() const { return with(true, def_->keepFor, def_->name); }
    ProviderFamily keepFor(std::chrono::milliseconds duration) const {
        return with(true, duration, def_->name);
    }
    ProviderFamily named(const char* name) const { return with(def_->autoDispose, def_->keepFor, name); }

    // Replaces every member: body gets the member's argument.
    Override overrideWith(MemberBody body) const {
        auto shared = std::make_shared<const MemberBody>(std::move(body));
        return Override::forFamily(def_.get(), [shared](const ProviderArg& arg) {
            const Arg& value = static_cast<const TypedProviderArg<Arg>&>(arg).value;
            return P::Base::newDef(P::template bind<Arg>(shared, value));
        });
    }

private:
    struct Def {
        MemberBody body;
        bool autoDispose = false;
        std::chrono::milliseconds keepFor{0};
        const char* name = nullptr;
    };

    explicit ProviderFamily(std::shared_ptr<const Def> def) : def_(std::move(def)) {}
    std::shared_ptr<const MemberBody> body() const {
        return std::shared_ptr<const MemberBody>(def_, &def_->body);
    }
    ProviderFamily with(bool autoDispose, std::chrono::milliseconds keepFor, const char* name) const {
        return ProviderFamily(std::make_shared<const Def>(Def{def_->body, autoDispose, keepFor, name}));
    }

    std::shared_ptr<const Def> def_;
};
