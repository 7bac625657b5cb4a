// The menu grid over 20,000 items: swapping a new list into the grid's model, a keystroke of the
// search from the provider's list to the model, and the view laying out and painting what shows.
// Leaves out: the window system: the view paints offscreen into an image, nothing reaches a screen.

#include "leaves_out.h"
#include "core/theme/app_fonts.h"
#include "features/pos/menu/model/menu.h"
#include "features/pos/menu/model/menu_grid_model.h"
#include "features/pos/sell/menu_tile.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>

#include <benchmark/benchmark.h>

KELVANE_BENCH_LEAVES_OUT("the window system: the view paints offscreen into an image, nothing reaches a screen");

namespace {

constexpr int kItems = 20000;
constexpr int kCategories = 200;

const char* const kDishWords[] = {"Chicken", "Paneer", "Lamb", "Veg",    "Prawn",  "Mushroom", "Egg",
                                  "Tofu",    "Beef",   "Fish", "Potato", "Lentil", "Spinach",  "Corn"};
const char* const kStyleWords[] = {"Tikka",   "Masala", "Curry",   "Wrap",  "Burger", "Salad", "Soup",
                                   "Biryani", "Momo",   "Noodles", "Pizza", "Kebab",  "Roll",  "Platter"};
const char* const kSizeWords[] = {"Small", "Regular", "Large", "Half", "Full", "Family"};

// A third of the items with three sizes, half with two add-ons of their own.
const Menu& bigMenu() {
    static const Menu menu = [] {
        Menu m;
        for (int c = 0; c < kCategories; ++c)
            m.categories.append({QStringLiteral("cat-%1").arg(c), QStringLiteral("Category %1").arg(c)});
        for (int i = 0; i < kItems; ++i) {
            MenuItem::Fields f;
            f.id = QStringLiteral("item-%1").arg(i);
            f.name = QStringLiteral("%1 %2 %3").arg(kDishWords[i % 14], kStyleWords[(i / 14) % 14]).arg(i);
            f.categoryId = QStringLiteral("cat-%1").arg(i % kCategories);
            f.price = 100 + i % 500;
            if (i % 3 == 0)
                for (int v = 0; v < 3; ++v)
                    f.variants.append({QStringLiteral("v-%1-%2").arg(i).arg(v),
                                       kSizeWords[(i + v) % 6],
                                       double(200 + v * 50),
                                       {}});
            if (i % 2 == 0)
                f.modifiers = {{QStringLiteral("m-%1").arg(i % 40), QStringLiteral("Extra cheese"), 20},
                               {QStringLiteral("m-%1").arg(i % 40 + 40), QStringLiteral("Extra sauce"), 10}};
            m.products.append(MenuItem(std::move(f)));
        }
        m.searchIndex();
        return m;
    }();
    return menu;
}

// All 20,000 into the model, alternating with a category so that every pass is a real swap.
void BM_GridModelSwapAll(benchmark::State& state) {
    const Menu& menu = bigMenu();
    const MenuItems all = visibleItems(menu, std::nullopt, QString());
    const MenuItems one = visibleItems(menu, QStringLiteral("cat-3"), QString());
    MenuGridModel model;
    bool flip = false;
    for (auto _ : state) {
        model.setItems(flip ? one : all);
        flip = !flip;
    }
    state.counters["rows"] = double(all.size());
}
BENCHMARK(BM_GridModelSwapAll)->Unit(benchmark::kMicrosecond);

// One keystroke as the grid meets it: the visible list for the text, then the model takes it.
void BM_GridSearchKeystroke(benchmark::State& state, const char* typed) {
    const Menu& menu = bigMenu();
    const QString q = QString::fromUtf8(typed);
    MenuGridModel model;
    const MenuItems before = visibleItems(menu, std::nullopt, QString());
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.setItems(before);
        state.ResumeTiming();
        MenuItems items = visibleItems(menu, std::nullopt, q);
        found = items.size();
        model.setItems(std::move(items));
        model.setSearch(q);
    }
    state.counters["found"] = double(found);
}
BENCHMARK_CAPTURE(BM_GridSearchKeystroke, c, "c")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GridSearchKeystroke, chi, "chi")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GridSearchKeystroke, large, "large")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GridSearchKeystroke, nothing, "zzq")->Unit(benchmark::kMicrosecond);

// The real grid at 1440 px: a swap of the whole list with the view's layout, then one paint of the
// screenful of tiles.
void BM_GridViewSwapAndPaint(benchmark::State& state) {
    const Menu& menu = bigMenu();
    const MenuItems all = visibleItems(menu, std::nullopt, QString());
    const MenuItems one = visibleItems(menu, QStringLiteral("cat-3"), QString());
    MenuGridModel model;
    QListView view;
    view.setViewMode(QListView::ListMode);
    view.setFlow(QListView::LeftToRight);
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    MenuTileDelegate delegate([](int) { return 1.0; });
    delegate.setTileSize(QSize(170, 148));
    view.setGridSize(QSize(170, 148));
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.resize(1440, 900);
    QPixmap target(view.size());
    bool flip = false;
    for (auto _ : state) {
        model.setItems(flip ? one : all);
        flip = !flip;
        view.doItemsLayout();
        view.render(&target);
    }
}
BENCHMARK(BM_GridViewSwapAndPaint)->Unit(benchmark::kMillisecond);

// A screenful of tiles (four columns, six rows, at 1440 px) painted by the grid's delegate onto a
// raster picture as the view paints its viewport: `fresh` tiles are items never painted before (a
// search that brings other items into view), a different screenful every pass; otherwise the same
// screenful again (a repaint of the tiles on screen).
void BM_GridTilesPainted(benchmark::State& state, bool fresh) {
    const Menu& menu = bigMenu();
    MenuGridModel model;
    model.setItems(visibleItems(menu, std::nullopt, QString()));
    const QSize cell(200, 168);
    MenuTileDelegate delegate([](int) { return 1.0; });
    delegate.setTileSize(cell);
    QPixmap target(cell.width() * 4, cell.height() * 6);
    target.fill(Qt::white);
    constexpr int kScreenful = 24;
    int first = 0;
    for (auto _ : state) {
        QPainter painter(&target);
        QStyleOptionViewItem option;
        for (int i = 0; i < kScreenful; ++i) {
            option.rect = QRect(QPoint((i % 4) * cell.width(), (i / 4) * cell.height()), cell);
            delegate.paint(&painter, option, model.index((first + i) % model.rowCount()));
        }
        if (fresh)
            first += kScreenful;
    }
    state.counters["tiles"] = benchmark::Counter(double(state.iterations()) * kScreenful, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_GridTilesPainted, fresh, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GridTilesPainted, kept, false)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
