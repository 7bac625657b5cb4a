#include "features/pos/menu/model/menu_provider.h"

#include "core/api/http_client.h"
#include "core/file_log/file_log.h"
#include "core/json_read/json_read.h"
#include "core/socket/sync_bus.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_reader.h"
#include "features/pos/menu/model/menu_search.h"
#include "platform/heap.h"
#include "platform/thread_priority.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <functional>
#include <utility>

namespace {

void checkMenuStatus(int status) {
    if (status != 200)
        throw MenuLoadError(QStringLiteral("Could not load the menu (%1).").arg(status).toStdString());
}

[[noreturn]] void notAnObject() {
    throw MenuLoadError("The menu reply is not a JSON object.");
}

// What a worker hands back: the menu, or why there is none.
struct ReadMenu {
    Menu menu;
    std::exception_ptr error;
};

// One thread for work nobody waits on, at the lowest priority: it takes no CPU from the UI thread
// while that builds the grid. Kept for the run.
QThreadPool& backgroundWorker() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("menu index"));
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

// The search index over `products`, built on a worker; `inBackground` on the low-priority one.
QCoro::Task<std::shared_ptr<const MenuSearchIndex>> indexOnWorker(QList<MenuItem> products,
                                                                  bool inBackground) {
    std::function<std::shared_ptr<const MenuSearchIndex>()> build = [products = std::move(products),
                                                                     inBackground] {
        if (inBackground)
            lowerThisThreadsPriority();
        return std::make_shared<const MenuSearchIndex>(products);
    };
    QFuture<std::shared_ptr<const MenuSearchIndex>> building =
        inBackground ? QtConcurrent::run(&backgroundWorker(), std::move(build))
                     : QtConcurrent::run(std::move(build));
    std::shared_ptr<const MenuSearchIndex> index = co_await building;
    co_return index;
}

} // namespace

Menu menuFromReply(int status, const QJsonValue& body) {
    checkMenuStatus(status);
    if (!body.isObject())
        notAnObject();
    return Menu::fromEnvelope(body.toObject());
}

Menu menuFromReplyBytes(int status, QByteArray bytes, MenuIndexing indexing) {
    checkMenuStatus(status);
    if (std::optional<Menu> menu = readMenuDirectly(bytes)) {
        if (indexing == MenuIndexing::atOnce)
            menu->searchIndex();
        return std::move(*menu);
    }
    // Not plain JSON, or a reply the direct reader is not sure of: the decoded document decides.
    QJsonObject envelope;
    {
        const QJsonValue body = decodeJsonBody(bytes);
        bytes = QByteArray(); // the text goes as soon as it is decoded
        if (!body.isObject())
            notAnObject();
        envelope = body.toObject();
    }
    Menu menu = Menu::fromEnvelope(envelope);
    envelope = QJsonObject(); // and the document as soon as the menu is built
    releaseFreeHeap();
    return menu;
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

QCoro::Task<HttpReply> MenuRepository::askForMenu() {
    const std::shared_ptr<HttpClient> client = m_client;
    HttpRequest request;
    request.path = QStringLiteral("/pos-core/initial-data");
    request.decodeBody = false; // decoded below, off the UI thread
    HttpReply reply = co_await client->send(std::move(request));
    checkMenuStatus(reply.status);
    co_return reply;
}

QCoro::Task<Menu> MenuRepository::readOnWorker(HttpReply reply) {
    // Decoding thousands of items would hold the UI for most of a second. The worker owns the bytes
    // and hands back a menu nothing else has seen.
    std::function<ReadMenu()> read = [status = reply.status,
                                      bytes = std::exchange(reply.bytes, {})]() mutable {
        ReadMenu result;
        try {
            result.menu = menuFromReplyBytes(status, std::exchange(bytes, {}), MenuIndexing::apart);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    };
    QFuture<ReadMenu> reading = QtConcurrent::run(std::move(read));
    ReadMenu result = co_await reading;
    if (result.error)
        std::rethrow_exception(result.error);
    Menu menu = std::move(result.menu);
    co_return menu;
}

QCoro::Task<Menu> MenuRepository::fetch() {
    HttpReply reply = co_await askForMenu();
    Menu menu = co_await readOnWorker(std::move(reply));
    co_return menu;
}

QCoro::Task<VersionedMenu> MenuRepository::fetchWithVersion() {
    if (!m_client) {
        // A stand-in made without a client answers through its own two steps.
        Menu menu = co_await fetch();
        std::optional<QString> version = co_await this->version();
        co_return VersionedMenu{std::move(menu), std::move(version)};
    }
    HttpReply reply = co_await askForMenu();
    // Asked once the menu has come, so never older than it, and answered while it is decoded.
    QCoro::Task<std::optional<QString>> asked = version();
    Menu menu = co_await readOnWorker(std::move(reply));
    std::optional<QString> version = co_await std::move(asked);
    co_return VersionedMenu{std::move(menu), std::move(version)};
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
    LiveGuard self(this);
    try {
        VersionedMenu loaded = co_await repository->fetchWithVersion();
        Menu menu = std::move(loaded.menu);
        std::optional<QString> version = std::move(loaded.version);
        if (self)
            co_await indexIfSearching(menu);
        // A load that began before a change of restaurant must not set the new restaurant's version.
        if (self && changes == m_restaurantChanges)
            m_lastVersion = std::move(version);
        if (self) {
            indexApart(menu);
            checkLaterIfAsked();
        }
        co_return menu;
    } catch (...) {
        if (self)
            checkLaterIfAsked();
        throw;
    }
}

QCoro::Task<> MenuNotifier::refreshIfStale() {
    // A check while a load runs would start a second load beside it, two big menus and their
    // replies in memory at once; the check runs once the load has ended instead.
    if (m_checking || state().isLoading()) {
        m_checkAgain = true;
        co_return;
    }
    LiveGuard self(this);
    m_checking = true;
    QCoro::Task<> checking = checkVersion();
    co_await std::move(checking);
    if (!self)
        co_return;
    m_checking = false;
    if (std::exchange(m_checkAgain, false))
        runDetached(refreshIfStale(), QStringLiteral("menu version check"));
}

void MenuNotifier::checkLaterIfAsked() {
    if (!m_checkAgain)
        return;
    // Once the load's outcome is the state: until then a check would still see it loading.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(m_checkAgain, false))
                runDetached(refreshIfStale(), QStringLiteral("menu version check"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> MenuNotifier::checkVersion() {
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
        co_await indexIfSearching(menu);
        if (!self || changes != m_restaurantChanges)
            co_return;
        m_lastVersion = version;
        setState(AsyncValue<Menu>::data(std::move(menu)));
        indexApart(*state().valueOrNull());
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
        VersionedMenu loaded = co_await repository->fetchWithVersion();
        Menu menu = std::move(loaded.menu);
        std::optional<QString> version = std::move(loaded.version);
        if (!self || changes != m_restaurantChanges)
            co_return;
        co_await indexIfSearching(menu);
        if (!self || changes != m_restaurantChanges)
            co_return;
        m_lastVersion = std::move(version);
        setState(AsyncValue<Menu>::data(std::move(menu)));
        indexApart(*state().valueOrNull());
    } catch (...) {
        if (!self || changes != m_restaurantChanges)
            co_return;
        setState(AsyncValue<Menu>::failed(std::current_exception()).withPrevious(state()));
    }
    if (self)
        checkLaterIfAsked();
}

void MenuNotifier::indexApart(const Menu& menu) {
    if (!menu.hasSearchIndex())
        runDetached(buildIndex(menu.products), QStringLiteral("menu search index"));
}

QCoro::Task<> MenuNotifier::indexIfSearching(Menu& menu) {
    if (menu.hasSearchIndex() || ref().read(menuSearchProvider).trimmed().isEmpty())
        co_return;
    std::shared_ptr<const MenuSearchIndex> index = co_await indexOnWorker(menu.products, false);
    menu.adoptSearchIndex(std::move(index));
}

QCoro::Task<> MenuNotifier::buildIndex(QList<MenuItem> products) {
    LiveGuard self(this);
    std::shared_ptr<const MenuSearchIndex> index = co_await indexOnWorker(std::move(products), true);
    if (!self)
        co_return;
    // Handed over from the event loop: a worker that finished before it was awaited resumes here at
    // once, before the first load's menu is the state. A menu swapped in meanwhile keeps its own way
    // to an index: this one covers other products.
    QMetaObject::invokeMethod(
        this,
        [this, index = std::move(index)]() mutable {
            if (const Menu* held = state().valueOrNull())
                held->adoptSearchIndex(std::move(index));
        },
        Qt::QueuedConnection);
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

const Provider<MenuItems> visibleItemsProvider =
    Provider<MenuItems>([](Ref& ref) {
        static const Menu empty;
        const Menu* menu = ref.watch(menuProvider).valueOrNull();
        return visibleItems(menu ? *menu : empty, ref.watch(selectedCategoryProvider),
                            ref.watch(menuSearchProvider));
    }).named("visibleItemsProvider");
