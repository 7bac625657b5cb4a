#pragma once

// Loading the menu: once at start, then again only when the server's menu version changes, a person
// asks for it, or the till starts working for another restaurant.

#include "core/state/provider.h"
#include "features/pos/menu/model/menu.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

class HttpClient;
struct HttpReply;
#include <stdexcept>

// "Could not load the menu (404)." for a refused initial-data request. Not a server refusal: the
// grid shows it as it is.
class MenuLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The menu out of a reply to "/pos-core/initial-data" below status 500: status 200 with an object
// body, else MenuLoadError.
Menu menuFromReply(int status, const QJsonValue& body);
// Whether a menu read from a reply comes with its search index, or the index is left to be built
// apart (the grid needs none to show the menu).
enum class MenuIndexing { atOnce, apart };

// The same from the reply's bytes as they came, decoding included; safe on a worker thread. Plain
// JSON is read straight from the bytes (readMenuDirectly); anything else through the decoded
// document, whose text and document are let go as soon as each is used, and their memory handed
// back.
Menu menuFromReplyBytes(int status, QByteArray bytes, MenuIndexing indexing = MenuIndexing::atOnce);

// The version out of a reply to "/pos-core/menu-version", whatever its status: a body that is not an
// object is the version itself (none when empty); otherwise "version" of an object "data", else
// "version" at the top. `raw` is the body as received, for bodies that are not JSON.
std::optional<QString> menuVersionFromReply(const QJsonValue& body, const QByteArray& raw);

// A menu with the version the server reported for it.
struct VersionedMenu {
    Menu menu;
    std::optional<QString> version;
};

// The two menu requests, through the run's HTTP client. Tests may put a fake (a subclass) in
// menuRepositoryProvider.
class MenuRepository {
public:
    explicit MenuRepository(std::shared_ptr<HttpClient> client);
    virtual ~MenuRepository() = default;

    // GET "/pos-core/initial-data", decoded on a worker thread; its search index may follow apart
    // (MenuNotifier builds it). Fails with MenuLoadError, or the HTTP client's HttpFailure for 5xx and
    // transport failures.
    virtual QCoro::Task<Menu> fetch();
    // GET "/pos-core/menu-version". Never fails: any failure reads as no version.
    virtual QCoro::Task<std::optional<QString>> version();
    // Both for a load: the version is asked once the menu's reply has come (a refused one asks
    // none), while the menu is decoded. A stand-in made without a client gives fetch() then
    // version().
    QCoro::Task<VersionedMenu> fetchWithVersion();

protected:
    MenuRepository() = default;

private:
    QCoro::Task<HttpReply> askForMenu();
    static QCoro::Task<Menu> readOnWorker(HttpReply reply);

    std::shared_ptr<HttpClient> m_client;
};

extern const Provider<std::shared_ptr<MenuRepository>> menuRepositoryProvider;

class MenuNotifier : public AsyncNotifier<Menu> {
public:
    // Reloads when the server reports a version other than the one loaded. Never fails: failures go
    // to the log under "menu" and the menu on screen stays. The swap shows no loading state. Asked
    // while a load or another check runs, it checks once that has ended.
    QCoro::Task<> refreshIfStale();
    // Reloads now, keeping the current menu on screen while it loads and after a failure.
    QCoro::Task<> forceRefresh();

    // The version the server reported when the menu now held was loaded.
    const std::optional<QString>& lastVersion() const { return m_lastVersion; }
    // The restaurant the menu belongs to: the session's when it was first loaded ("" without a
    // session), or the one named to reloadForRestaurant.
    const QString& restaurantId() const { return m_restaurantId; }

    // Drops the menu of the previous restaurant (nothing of it stays on screen) and loads anew,
    // whatever the version says. Loads still running for the previous restaurant are dropped.
    void reloadForRestaurant(const QString& restaurantId);

protected:
    QCoro::Task<Menu> build() override;

private:
    QCoro::Task<> checkVersion();
    void checkLaterIfAsked();
    // The search index of a menu that came without one, built on a worker and handed to the menu held
    // then, if it is still that one: the grid shows the menu meanwhile. A search before then builds
    // the index itself.
    void indexApart(const Menu& menu);
    QCoro::Task<> buildIndex(QList<MenuItem> products);
    // A search on screen needs the index as the menu shows: then it is built before, on a worker.
    QCoro::Task<> indexIfSearching(Menu& menu);

    bool m_checking = false;   // a version check runs
    bool m_checkAgain = false; // a check was asked while a load or a check ran
    std::optional<QString> m_lastVersion;
    QString m_restaurantId;
    quint64 m_restaurantChanges = 0; // a load started before a change must not land after it
};

extern const AsyncNotifierProvider<MenuNotifier> menuProvider;

// The selling screen's choices, kept for the whole run.
// The chosen category starts over for another restaurant.
extern const StateProvider<std::optional<QString>> selectedCategoryProvider;
extern const StateProvider<QString> menuSearchProvider;
extern const StateProvider<QString> tableSearchProvider;

// What the grid shows; the last loaded menu stays while the menu reloads or after a failed reload.
extern const Provider<MenuItems> visibleItemsProvider;
