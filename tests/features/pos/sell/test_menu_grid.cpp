// ctest-label: widget
// The menu grid as the cashier meets it: columns by width, what it shows for a category or a search,
// the tile texts, a tap on a plain item and on one with options, and a failed first load.

#include "core/api/server_refusal.h"
#include "core/reusable_widget/uniform_tile_view.h"
#include "core/theme/app_theme_scope.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_grid_model.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/sell/menu_grid.h"
#include "features/pos/sell/menu_tile.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include "support/test_main.h"

Q_DECLARE_METATYPE(MenuItem)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

MenuItem item(const QString& name, const QString& categoryId, double price, QList<MenuVariant> variants = {},
              QList<MenuModifier> modifiers = {}) {
    MenuItem::Fields f;
    f.id = name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    f.name = name;
    f.categoryId = categoryId;
    f.price = price;
    f.variants = std::move(variants);
    f.modifiers = std::move(modifiers);
    return MenuItem(std::move(f));
}

MenuVariant gridVariant(const QString& name, double price, QList<MenuModifier> modifiers = {}) {
    return MenuVariant{QStringLiteral("v-") + name.toLower(), name, price, std::move(modifiers)};
}

MenuModifier gridAddOn(const QString& name, double price) {
    return MenuModifier{QStringLiteral("m-") + name.toLower(), name, price};
}

// Two drinks, a pizza with sizes and an empty category; `fillers` more plain dishes for wide grids.
Menu smallMenu(int fillers = 0) {
    Menu menu;
    menu.categories = {{"drinks", "Drinks"}, {"mains", "Mains"}, {"empty", "Empty"}};
    menu.products = {
        item("Lassi", "drinks", 3.5), item("Chai", "drinks", 1.2),
        item("Pizza", "mains", 0,
             {gridVariant("Small", 6), gridVariant("Large", 8.5), gridVariant("Extra large", 10)})};
    for (int i = 0; i < fillers; ++i)
        menu.products.append(item(QStringLiteral("Dish %1").arg(i), "mains", 5));
    return menu;
}

QStringList shownNames(const MenuGrid& grid) {
    QStringList names;
    for (const MenuItem& i : grid.model()->items())
        names.append(i.name());
    return names;
}

// A grid alone at a width, over a menu that is there at once.
struct Grid {
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    MenuGrid grid{container};

    explicit Grid(Menu menu, int width = 900)
        : container({menuProvider.overrideWithValue(std::move(menu)),
                     sessionProvider.overrideWithValue(std::nullopt)}) {
        grid.resize(width, 700);
        grid.show();
    }

    QRect tileRect(int row) const { return grid.view()->visualRect(grid.model()->index(row, 0)); }
};

// The grid as the sell screen holds it: the screen of a route host, so dialogs open over it.
struct Till {
    ProviderContainer container{
        {menuProvider.overrideWithValue(smallMenu()), sessionProvider.overrideWithValue(std::nullopt)}};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    MenuGrid* grid = new MenuGrid(container);

    Till() {
        host.setScreen(grid);
        host.resize(1200, 800);
        host.show();
    }

    void tap(const QString& name) {
        const int row = int(shownNames(*grid).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        const QRect rect = grid->view()->visualRect(grid->model()->index(row, 0));
        QVERIFY(rect.isValid());
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    const Cart& cart() { return container.read(cartProvider); }
};

// Holds every fetch until the test opens it; the first one fails.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class FirstFailsRepository : public MenuRepository {
public:
    Gate gate;
    int fetches = 0;
    QCoro::Task<Menu> fetch() override {
        const int attempt = ++fetches;
        co_await qCoro(&gate, &Gate::opened);
        if (attempt == 1)
            throw ServerRefusal(RefusalKind::serverError, QStringLiteral("Server trouble"),
                                QStringLiteral("The kitchen computer did not answer."), 503);
        co_return smallMenu();
    }
    QCoro::Task<std::optional<QString>> version() override { co_return std::optional<QString>(); }
};

} // namespace

class TestMenuGrid : public QObject {
    Q_OBJECT

private slots:
    void columnsByWidth_data();
    void columnsByWidth();
    void shownItems_data();
    void shownItems();
    void tileTexts_data();
    void tileTexts();
    void aHugeNameStaysInItsTile();
    void aSearchKeepingTheTilesRepaintsOnlyChangedBadges();
    void aSearchShowingOtherTilesPaintsThemAtOnce();
    void theScreenAfterSearchesIsAWholePaint();
    void theTilesOfALikelyNextKeyAreMadeAhead();
    void tapAddsOrOpensOptions();
    void failedFirstLoadOffersTryAgain();
};

void TestMenuGrid::columnsByWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("351 px") << 351 << 2;
    QTest::newRow("528 px") << 528 << 3;
    QTest::newRow("1760 px") << 1760 << 10;
    QTest::newRow("2000 px") << 2000 << 10;
}

void TestMenuGrid::columnsByWidth() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(MenuGrid::columnsFor(width), columns);

    Grid g(smallMenu(20), width);
    QCOMPARE(g.grid.columns(), columns);
    // The view really lays that many tiles side by side: the last of the first row and the first of
    // the second.
    QTRY_VERIFY(g.tileRect(columns).isValid());
    QCOMPARE(g.tileRect(columns - 1).top(), g.tileRect(0).top());
    QVERIFY(g.tileRect(columns).top() > g.tileRect(0).top());
    QCOMPARE(g.tileRect(columns).left(), g.tileRect(0).left());
    // 14 px around the grid, 10 between tiles, 1.2 wide for 1 high.
    const QPoint firstTile = g.tileRect(0).topLeft() + QPoint(5, 5) + g.grid.view()->viewport()->pos();
    QCOMPARE(firstTile, QPoint(MenuGrid::kPadding, MenuGrid::kPadding));
    const QSize tile = g.grid.tileSize();
    QCOMPARE(g.tileRect(1).left() - g.tileRect(0).left(), tile.width() + 10);
    QVERIFY(qAbs(tile.width() / double(tile.height()) - 1.2) < 0.02);
    QVERIFY(MenuGrid::kPadding + columns * (tile.width() + 10) - 10 <= width - MenuGrid::kPadding);
}

void TestMenuGrid::shownItems_data() {
    QTest::addColumn<std::optional<QString>>("category");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("emptyText");

    const std::optional<QString> quick;
    QTest::newRow("quick menu falls back to all")
        << quick << "" << QStringList{"Lassi", "Chai", "Pizza"} << "";
    QTest::newRow("a category") << std::optional<QString>("drinks") << "" << QStringList{"Lassi", "Chai"}
                                << "";
    QTest::newRow("search by name") << quick << "LASS " << QStringList{"Lassi"} << "";
    QTest::newRow("search finds a variant") << quick << "large" << QStringList{"Pizza"} << "";
    QTest::newRow("search beats the category")
        << std::optional<QString>("drinks") << "pizza" << QStringList{"Pizza"} << "";
    QTest::newRow("nothing matches") << quick << "zzz" << QStringList{} << "Nothing matches that.";
    QTest::newRow("spaces in an empty category")
        << std::optional<QString>("empty") << "   " << QStringList{} << "Nothing here yet.";
}

void TestMenuGrid::shownItems() {
    QFETCH(std::optional<QString>, category);
    QFETCH(QString, search);
    QFETCH(QStringList, names);
    QFETCH(QString, emptyText);

    Grid g(smallMenu());
    g.container.set(selectedCategoryProvider, category);
    g.container.set(menuSearchProvider, search);
    QCOMPARE(shownNames(g.grid), names);
    QCOMPARE(g.grid.model()->search(), search);
    auto* empty = g.grid.findChild<QLabel*>("menuGridEmptyText");
    QVERIFY(empty);
    QCOMPARE(empty->isVisibleTo(&g.grid), !emptyText.isEmpty());
    QCOMPARE(g.grid.view()->isVisibleTo(&g.grid), emptyText.isEmpty());
    if (!emptyText.isEmpty())
        QCOMPARE(empty->text(), emptyText);

    // Back to everything: the same grid shows the tiles again.
    g.container.set(menuSearchProvider, QString());
    g.container.set(selectedCategoryProvider, std::optional<QString>());
    QCOMPARE(shownNames(g.grid).size(), 3);
    QVERIFY(g.grid.view()->isVisibleTo(&g.grid));
}

void TestMenuGrid::tileTexts_data() {
    QTest::addColumn<MenuItem>("item");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("badge");

    const MenuItem sized = item("Pizza", "mains", 99, {gridVariant("Regular", 8.5), gridVariant("Kids", 6)});
    const MenuItem plain = item("Lassi", "drinks", 1234.5);
    const MenuItem options =
        item("Burger", "mains", 0,
             {gridVariant("Large", 9, {gridAddOn("Cheese", 1)}), gridVariant("Extra large", 11)},
             {gridAddOn("Large fries", 2)});
    QTest::newRow("variants price from the lowest") << sized << ""
                                                    << ""
                                                    << "from 6.00"
                                                    << "";
    QTest::newRow("with the currency") << sized << "USD"
                                       << ""
                                       << "from USD 6.00"
                                       << "";
    QTest::newRow("own price") << plain << ""
                               << ""
                               << "1,234.50"
                               << "";
    QTest::newRow("two variants and an add-on found") << options << ""
                                                      << " LARGE"
                                                      << "from 9.00"
                                                      << "3 found";
    QTest::newRow("an add-on of a variant found") << options << ""
                                                  << "chee"
                                                  << "from 9.00"
                                                  << "1 found";
    QTest::newRow("only spaces find nothing") << options << ""
                                              << "   "
                                              << "from 9.00"
                                              << "";
}

void TestMenuGrid::tileTexts() {
    QFETCH(MenuItem, item);
    QFETCH(QString, currency);
    QFETCH(QString, search);
    QFETCH(QString, price);
    QFETCH(QString, badge);
    QCOMPARE(tilePriceText(item, currency), price);
    QCOMPARE(tileBadgeText(item, search), badge);
}

// A name of megabytes from the server paints like any long one: within its tile, leaving the tiles
// around it as they were.
void TestMenuGrid::aHugeNameStaysInItsTile() {
    QString huge;
    huge.reserve(8 * 1024 * 1024);
    while (huge.size() < 8 * 1024 * 1024)
        huge += QStringLiteral("Paneer tikka masala ");
    auto menuWith = [](const QString& middle) {
        Menu menu;
        menu.categories = {{"mains", "Mains"}};
        menu.products = {item("Lassi", "mains", 3.5), item(middle, "mains", 4), item("Chai", "mains", 1.2)};
        return menu;
    };
    Grid plain(menuWith(QStringLiteral("Dal")), 600);
    Grid big(menuWith(huge), 600);
    const QImage plainShot = plain.grid.view()->viewport()->grab().toImage();
    const QImage bigShot = big.grid.view()->viewport()->grab().toImage();
    QCOMPARE(bigShot.size(), plainShot.size());
    const QRect hugeTile = big.tileRect(1);
    QVERIFY(hugeTile.isValid());
    for (int y = 0; y < bigShot.height(); ++y)
        for (int x = 0; x < bigShot.width(); ++x)
            if (!hugeTile.contains(x, y) && bigShot.pixel(x, y) != plainShot.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("painted outside its tile at %1,%2").arg(x).arg(y)));
    QVERIFY(bigShot.copy(hugeTile) != plainShot.copy(hugeTile));
}

// "l" and "la" find the same two items; only the pizza's badge changes (3 sizes with an "l", 2 with
// "la"), so only its tile repaints, showing the new badge.
void TestMenuGrid::aSearchKeepingTheTilesRepaintsOnlyChangedBadges() {
    struct PaintedRegion : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } region;
    Grid g(smallMenu());
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    g.container.set(menuSearchProvider, QStringLiteral("l"));
    QCOMPARE(shownNames(g.grid), (QStringList{"Lassi", "Pizza"}));
    QCOMPARE(tileBadgeText(g.grid.model()->itemAt(1), QStringLiteral("l")), QStringLiteral("3 found"));
    g.grid.view()->viewport()->installEventFilter(&region);
    // Until a turn of the loop paints nothing: the first search's layout and repaint are done.
    QTRY_VERIFY([&] {
        region.painted = QRegion();
        QCoreApplication::processEvents();
        return region.painted.isEmpty();
    }());
    const QImage before = g.grid.view()->viewport()->grab().toImage();
    region.painted = QRegion();

    g.container.set(menuSearchProvider, QStringLiteral("la"));
    QCOMPARE(shownNames(g.grid), (QStringList{"Lassi", "Pizza"}));

    QTRY_VERIFY(!region.painted.isEmpty());
    QCoreApplication::processEvents();
    const QRect lassi = g.tileRect(0);
    const QRect pizza = g.tileRect(1);
    QVERIFY(region.painted.contains(pizza));
    QVERIFY(!region.painted.intersects(lassi));
    QVERIFY(!region.painted.contains(g.grid.view()->viewport()->rect().bottomRight()));

    const QImage after = g.grid.view()->viewport()->grab().toImage();
    QCOMPARE(after.copy(lassi), before.copy(lassi));
    QVERIFY(after.copy(pizza) != before.copy(pizza)); // "2 found" now
}

void TestMenuGrid::aSearchShowingOtherTilesPaintsThemAtOnce() {
    Grid g(smallMenu(8));
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    QCoreApplication::processEvents();
    QWidget* viewport = g.grid.view()->viewport();
    const QImage everything = viewport->grab().toImage();

    // A paint before the loop turns, as the frame that shows the typed text: the new tiles, not an
    // empty grid or the old tiles.
    g.container.set(menuSearchProvider, QStringLiteral("dish 1"));
    QCOMPARE(shownNames(g.grid), (QStringList{"Dish 1"}));
    const QImage first = viewport->grab().toImage();
    QVERIFY(first != everything);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(first, viewport->grab().toImage());

    // And back to every tile, also from a search that found nothing.
    g.container.set(menuSearchProvider, QString());
    QCOMPARE(viewport->grab().toImage(), everything);
    g.container.set(menuSearchProvider, QStringLiteral("nothing like it"));
    QCoreApplication::processEvents();
    QVERIFY(!g.grid.view()->isVisible());
    g.container.set(menuSearchProvider, QString());
    QVERIFY(g.grid.view()->isVisible());
    QCOMPARE(viewport->grab().toImage(), everything);
}

// The grid paints its own background between the tiles, and nothing beneath it is painted: after
// each search the screen is what a whole paint of the window shows, where tiles went too.
// What the screen shows after each search, a pointer over a tile and a tap is what a whole paint of
// the window draws; among names of one, two and three lines, and with cells that change only in
// part (their bare middle rows kept from the tile before).
void TestMenuGrid::theScreenAfterSearchesIsAWholePaint() {
    Menu menu = smallMenu(40);
    for (const char* name : {"Paneer Butter Masala with Garlic Naan and Salad", "Lamb Rogan Josh Large",
                             "Masala Dosa", "Dish of the day with a very long name that runs on"})
        menu.products.insert(3, item(QString::fromUtf8(name), "mains", 7.5));
    Grid g(std::move(menu));
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    struct PaintedInPart : QObject {
        std::function<QList<QRect>()> cells;
        int inPart = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                const QRegion& painted = static_cast<QPaintEvent*>(event)->region();
                for (const QRect& cell : cells()) {
                    const QRegion met = painted.intersected(cell);
                    if (!met.isEmpty() && met != QRegion(cell))
                        ++inPart;
                }
            }
            return false;
        }
    } paints;
    QWidget* viewport = g.grid.view()->viewport();
    paints.cells = [&] {
        QList<QRect> cells;
        for (int row = 0; row < g.grid.model()->rowCount(); ++row)
            cells.append(g.tileRect(row) & viewport->rect());
        return cells;
    };
    viewport->installEventFilter(&paints);
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // The window as it is on the screen, and as a whole paint of it draws it now (the scroll hints
    // over the grid included).
    const auto onScreen = [&] {
        return g.grid.screen()->grabWindow(g.grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto wholePaint = [&] { return g.grid.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    settle();
    QCOMPARE(onScreen(), wholePaint());

    for (const char* search : {"a", "la", "l", "", "dish", "dish 1", "dish 12", "dish 1", "di", "pizza", "",
                               "masala", "mas", "ma", "m", "", "n", "na", "zzz", "", "o", "d", "a"}) {
        g.container.set(menuSearchProvider, search);
        settle();
        QVERIFY2(onScreen() == wholePaint(), search);
        if (QString(search) == "ma") {
            // The pointer rests on the second tile, then the next search comes.
            const QPoint over = g.tileRect(1).center();
            QHoverEvent move(QEvent::HoverMove, over, over, over);
            QCoreApplication::sendEvent(viewport, &move);
            settle();
            QVERIFY(onScreen() == wholePaint());
        }
    }
    QVERIFY(paints.inPart > 0);

    // Scrolled, the tiles move with the scroll, and a search after it paints on what moved; compared
    // between the scroll hints, which fade in their own time.
    const auto middle = [&] { return viewport->rect().adjusted(0, 40, 0, -40); };
    const auto middleOnScreen = [&] {
        const QRect part = middle();
        const QPoint at = viewport->mapTo(&g.grid, part.topLeft());
        return g.grid.screen()
            ->grabWindow(g.grid.winId(), at.x(), at.y(), part.width(), part.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto middlePainted = [&] { return viewport->grab(middle()).toImage().convertToFormat(QImage::Format_RGB32); };
    g.container.set(menuSearchProvider, QString());
    settle();
    for (const auto& [offset, search] : std::initializer_list<std::pair<int, const char*>>{
             {150, ""}, {150, "d"}, {377, "d"}, {377, "di"}, {0, "dish"}, {60, ""}}) {
        g.grid.view()->verticalScrollBar()->setValue(offset);
        settle();
        QVERIFY2(middleOnScreen() == middlePainted(), search);
        g.container.set(menuSearchProvider, search);
        settle();
        QVERIFY2(middleOnScreen() == middlePainted(), search);
    }

    // Another theme: each step of its colours reaches the tiles, and a search after it keeps none of
    // the old colours.
    auto* theme = new AppThemeScope(&g.grid);
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    settle();
    QCOMPARE(onScreen(), wholePaint());
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::dark), Brightness::dark));
    QTRY_VERIFY(!theme->isChanging());
    settle();
    QCOMPARE(onScreen(), wholePaint());
    g.container.set(menuSearchProvider, QStringLiteral("la"));
    settle();
    QCOMPARE(onScreen(), wholePaint());
}

// Once the grid has shown, the tiles that a next key would show first are made on the worker, and
// the paint after that key takes them rather than making its own.
void TestMenuGrid::theTilesOfALikelyNextKeyAreMadeAhead() {
    Menu menu = smallMenu(40);
    (void)menu.searchIndex(); // as the menu's provider has it once loaded
    Grid g(std::move(menu));
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    auto* tiles = qobject_cast<MenuTileDelegate*>(g.grid.view()->itemDelegate());
    QVERIFY(tiles);
    QSignalSpy made(tiles, &MenuTileDelegate::aheadMade);
    QVERIFY(made.wait());
    const int waiting = tiles->tilesWaiting();
    QVERIFY(waiting > 0);

    // "3" begins a word of Dish 3 and Dish 30 to 39, so it is a likely next key; most of its tiles
    // were out of view until now.
    g.container.set(menuSearchProvider, QStringLiteral("3"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(shownNames(g.grid).mid(0, 3), (QStringList{"Dish 3", "Dish 13", "Dish 23"}));
    QVERIFY2(tiles->tilesWaiting() < waiting, qPrintable(QString::number(tiles->tilesWaiting())));
}

void TestMenuGrid::tapAddsOrOpensOptions() {
    Till till;
    QTRY_VERIFY(till.grid->view()->visualRect(till.grid->model()->index(0, 0)).isValid());

    till.tap("Lassi");
    QCOMPARE(till.cart().lines.size(), 1);
    QCOMPARE(till.cart().lines.first().item().name(), QStringLiteral("Lassi"));
    QVERIFY(!till.cart().lines.first().variant().has_value());
    QVERIFY(till.cart().lines.first().modifiers().isEmpty());
    QVERIFY(!till.host.anyRouteOpen());
    till.tap("Lassi");
    QCOMPARE(till.cart().lines.size(), 1);
    QCOMPARE(till.cart().count(), 2);

    till.tap("Pizza");
    QVERIFY(till.host.anyRouteOpen());
    QCOMPARE(till.host.topRoute()->objectName(), QStringLiteral("itemOptions"));
    QCOMPARE(till.cart().count(), 2);
    auto* title = till.host.topRoute()->findChild<QLabel*>("itemOptionsTitle");
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Pizza"));
}

void TestMenuGrid::failedFirstLoadOffersTryAgain() {
    auto repository = std::make_shared<FirstFailsRepository>();
    ProviderContainer container{{
        menuRepositoryProvider.overrideWith(
            [repository](Ref&) -> std::shared_ptr<MenuRepository> { return repository; }),
        sessionProvider.overrideWithValue(std::nullopt),
    }};
    ProviderContainer::Scope scope{container};
    MenuGrid grid(container);
    grid.resize(900, 600);
    grid.show();
    auto visible = [&](const char* name) {
        auto* part = grid.findChild<QWidget*>(name);
        return part && part->isVisibleTo(&grid);
    };
    QVERIFY(visible("menuGridLoading"));

    emit repository->gate.opened();
    QTRY_VERIFY(visible("menuGridFailed"));
    QCOMPARE(grid.findChild<QLabel*>("menuGridFailedTitle")->text(), QStringLiteral("Server trouble"));
    QCOMPARE(grid.findChild<QLabel*>("menuGridFailedDetail")->text(),
             QStringLiteral("The kitchen computer did not answer."));

    auto* retry = grid.findChild<QPushButton*>("menuGridRetryButton");
    QVERIFY(retry);
    QCOMPARE(retry->text(), QStringLiteral("Try again"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(repository->fetches, 2);
    emit repository->gate.opened();
    QTRY_VERIFY(visible("menuGridView"));
    QCOMPARE(shownNames(grid), (QStringList{"Lassi", "Chai", "Pizza"}));
}

KELVANE_TEST_MAIN(TestMenuGrid)
#include "test_menu_grid.moc"
