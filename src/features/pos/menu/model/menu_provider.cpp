#include "features/pos/menu/model/menu_provider.h"

#include "core/api/http_client.h"
#include "core/file_log/file_log.h"
#include "core/json_read/json_read.h"
#include "core/socket/sync_bus.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"

Menu menuFromReply(int status, const QJsonValue& body) {
    if (status != 200)
        throw MenuLoadError(QStringLiteral("Could not load the menu (%1).").arg(status).toStdString());
    if (!body.isObject())
        throw MenuLoadError("The menu reply is not a JSON object.");
    return Menu::fromEnvelope(body.toObject());
}

std::optional<QString> menuVersionFromReply(const QJsonValue& body, const QByteArray& raw) {
    if (!body.isObject()) {
        if (!body.isUndefined() && !body.isNull())
            return asStr(body);
        if (raw.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(raw);
    }
    const QJsonObject object = body.toObject();
    const QJsonValue data = object.value(u"data");
    return asStrOrNull(data.isObject() ? data.toObject().value(u"version") : object.value(u"version"));
}

MenuRepository::MenuRepository(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) {}

QCoro::Task<Menu> MenuRepository::fetch() {
    const std::shared_ptr<HttpClient> client = m_client;
    const HttpReply reply = co_await client->get(QStringLiteral("/pos-core/initial-data"));
    co_return menuFromReply(reply.status, reply.body);
}

QCoro::Task<std::optional<QString>> MenuRepository::version() {
    const std::shared_ptr<HttpClient> client = m_client;
    try {
        const HttpReply reply = co_await client->get(QStringLiteral("/pos-core/menu-version"));
        co_return menuVersionFromReply(reply.body, reply.bytes);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<Menu> MenuNotifier::build() {
    const std::shared_ptr<MenuRepository> repository = ref().read(menuRepositoryProvider);
    m_restaurantId = ref().read(restaurantIdProvider);
    ref().listen(servedRestaurantProvider, [this](const QString*, const QString& id) {
        if (id != m_restaurantId)
            reloadForRestaurant(id);
    });
    // The server's "inventory" signal, and every reconnection, make the menu check its version.
    followSync(ref(), [this](const SyncChange& change) {
        if (change.names(u"inventory"))
            runDetached(refreshIfStale(), QStringLiteral("menu version check"));
    });
    const quint64 changes = m_restaurantChanges;
    Menu menu = co_await repository->fetch();
    std::optional<QString> version = co_await repository->version();
    // A load that began before a change of restaurant must not set the new restaurant's version.
    if (changes == m_restaurantChanges)
        m_lastVersion = std::move(version);
    co_return menu;
}

QCoro::Task<> MenuNotifier::refreshIfStale() {
    LiveGuard self(this);
    const quint64 changes = m_restaurantChanges;
    try {
        const std::shared_ptr<MenuRepository> repository = ref().read(menuRepositoryProvider);
        const std::optional<QString> version = co_await repository->version();
        if (!self || changes != m_restaurantChanges || !version || version == m_lastVersion)
            co_return;
        Menu menu = co_await repository->fetch();
        if (!self || changes != m_restaurantChanges)
            co_return;
        m_lastVersion = version;
        setState(AsyncValue<Menu>::data(std::move(menu)));
    } catch (...) {
        FileLog::write(QStringLiteral("menu"),
                       QStringLiteral("refresh failed: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<> MenuNotifier::forceRefresh() {
    LiveGuard self(this);
    const quint64 changes = m_restaurantChanges;
    std::shared_ptr<MenuRepository> repository;
    try {
        repository = ref().read(menuRepositoryProvider);
    } catch (...) {
        setState(AsyncValue<Menu>::failed(std::current_exception()).withPrevious(state()));
        co_return;
    }
    setState(state().asLoading());
    try {
        Menu menu = co_await repository->fetch();
        std::optional<QString> version = co_await repository->version();
        if (!self || changes != m_restaurantChanges)
            co_return;
        m_lastVersion = std::move(version);
        setState(AsyncValue<Menu>::data(std::move(menu)));
    } catch (...) {
        if (!self || changes != m_restaurantChanges)
            co_return;
        setState(AsyncValue<Menu>::failed(std::current_exception()).withPrevious(state()));
    }
}

void MenuNotifier::reloadForRestaurant(const QString& restaurantId) {
    m_restaurantId = restaurantId;
    ++m_restaurantChanges;
    m_lastVersion.reset();
    setState(AsyncValue<Menu>::loading());
    runDetached(forceRefresh(), QStringLiteral("menu reload"));
}

const Provider<std::shared_ptr<MenuRepository>> menuRepositoryProvider =
    Provider<std::shared_ptr<MenuRepository>>([](Ref& ref) {
        return std::make_shared<MenuRepository>(ref.watch(httpClientProvider));
    }).named("menuRepositoryProvider");

const StateProvider<std::optional<QString>> selectedCategoryProvider =
    StateProvider<std::optional<QString>>([](Ref& ref) -> std::optional<QString> {
        ref.watch(servedRestaurantProvider);
        return std::nullopt;
    }).named("selectedCategoryProvider");

const AsyncNotifierProvider<MenuNotifier> menuProvider =
    AsyncNotifierProvider<MenuNotifier>().named("menuProvider");

const StateProvider<QString> menuSearchProvider =
    StateProvider<QString>([](Ref&) { return QString(); }).named("menuSearchProvider");

const StateProvider<QString> tableSearchProvider =
    StateProvider<QString>([](Ref&) { return QString(); }).named("tableSearchProvider");

const Provider<QList<MenuItem>> visibleItemsProvider =
    Provider<QList<MenuItem>>([](Ref& ref) {
        static const Menu empty;
        const Menu* menu = ref.watch(menuProvider).valueOrNull();
        return visibleItems(menu ? *menu : empty, ref.watch(selectedCategoryProvider),
                            ref.watch(menuSearchProvider));
    }).named("visibleItemsProvider");
