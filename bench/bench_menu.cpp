// A very large menu: 20,000 items in 200 categories with variants and add-ons, read from the reply,
// indexed, searched keystroke by keystroke, and what it holds in memory.

#include "features/pos/menu/model/menu.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kItems = 20000;
constexpr int kCategories = 200;

const char* const kDishWords[] = {"Chicken", "Paneer", "Lamb", "Veg",    "Prawn",  "Mushroom", "Egg",
                                  "Tofu",    "Beef",   "Fish", "Potato", "Lentil", "Spinach",  "Corn"};
const char* const kStyleWords[] = {"Tikka",   "Masala", "Curry",   "Wrap",  "Burger", "Salad", "Soup",
                                   "Biryani", "Momo",   "Noodles", "Pizza", "Kebab",  "Roll",  "Platter"};
const char* const kSizeWords[] = {"Small", "Regular", "Large", "Half", "Full", "Family"};
const char* const kAddOnWords[] = {"Extra cheese",  "Extra sauce",  "No onion",    "Extra spicy",
                                   "Raita",         "Boiled egg",   "Extra rice",  "Garlic butter",
                                   "Green chutney", "Fried onions", "Lemon wedge", "Extra gravy"};

QJsonObject modifier(int i) {
    return {{"id", QStringLiteral("mod-%1").arg(i % 240)},
            {"name", QStringLiteral("%1 %2").arg(kAddOnWords[i % 12]).arg(i % 20)},
            {"price", 20 + (i % 9) * 10}};
}

// A reply in the shape of "/pos-core/initial-data": a third of the items with three variants of two
// add-ons each, three quarters with two add-ons of their own, and a quick menu of 24.
QByteArray generatedReply() {
    QJsonArray categories;
    for (int c = 0; c < kCategories; ++c)
        categories.append(QJsonObject{{"id", QStringLiteral("cat-%1").arg(c)},
                                      {"name", QStringLiteral("Category %1").arg(c)}});
    QJsonArray products;
    QJsonArray quick;
    for (int i = 0; i < kItems; ++i) {
        const int c = i % kCategories;
        QJsonArray variants;
        if (i % 3 == 0) {
            for (int v = 0; v < 3; ++v)
                variants.append(QJsonObject{{"id", QStringLiteral("var-%1-%2").arg(i).arg(v)},
                                            {"name", kSizeWords[(i + v) % 6]},
                                            {"price", 200 + v * 50 + i % 97},
                                            {"modifiers", QJsonArray{modifier(i + v), modifier(i + v + 7)}}});
        }
        QJsonArray own;
        if (i % 4 != 0)
            own = QJsonArray{modifier(i * 3), modifier(i * 3 + 1)};
        const QString name =
            QStringLiteral("%1 %2 %3").arg(kDishWords[i % 14], kStyleWords[(i / 14) % 14]).arg(i);
        const bool bar = i % 5 == 0;
        QJsonObject item{{"id", QStringLiteral("itm-%1").arg(i)},
                         {"name", name},
                         {"category_id", QStringLiteral("cat-%1").arg(c)},
                         {"price", 150 + i % 500},
                         {"category", QStringLiteral("Category %1").arg(c)},
                         {"isTaxExempt", i % 50 == 0},
                         {"variants", variants},
                         {"modifiers", own},
                         {"printingAreas", QJsonArray{QJsonObject{{"id", bar ? "pa-bar" : "pa-kitchen"},
                                                                  {"name", bar ? "Bar" : "Kitchen"}}}}};
        products.append(item);
        if (i < 24)
            quick.append(item);
    }
    const QJsonObject data{{"categories", categories}, {"products", products}, {"quickmenu", quick}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

const QByteArray& reply() {
    static const QByteArray bytes = generatedReply();
    return bytes;
}

const Menu& bigMenu() {
    static const Menu menu = Menu::fromEnvelope(QJsonDocument::fromJson(reply()).object());
    return menu;
}

// From the reply's bytes to a menu ready to search: what a load costs the till, JSON decoding
// included. The previous menu is freed outside the timing.
void BM_MenuLoadFromBytes(benchmark::State& state) {
    const QByteArray& bytes = reply();
    for (auto _ : state) {
        Menu menu = Menu::fromEnvelope(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(menu);
        state.PauseTiming();
        menu = Menu();
        state.ResumeTiming();
    }
    state.counters["reply_MB"] = double(bytes.size()) / (1024 * 1024);
}
BENCHMARK(BM_MenuLoadFromBytes)->Unit(benchmark::kMillisecond);

// The menu's own part: reading the decoded reply and building the search index.
void BM_MenuReadAndIndex(benchmark::State& state) {
    const QJsonObject body = QJsonDocument::fromJson(reply()).object();
    for (auto _ : state) {
        Menu menu = Menu::fromEnvelope(body);
        benchmark::DoNotOptimize(menu);
        state.PauseTiming();
        menu = Menu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuReadAndIndex)->Unit(benchmark::kMillisecond);

// Bytes in use on the heap, small blocks and mapped large ones.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the loaded menu keeps on the heap, once the reply and its decoded document are gone.
void BM_MenuMemory(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        Menu menu;
        {
            const QByteArray bytes = generatedReply();
            menu = Menu::fromEnvelope(QJsonDocument::fromJson(bytes).object());
        }
        held = double(heapInUse() - before);
        benchmark::DoNotOptimize(menu);
    }
    state.counters["held_MB"] = held / (1024 * 1024);
}
BENCHMARK(BM_MenuMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One keystroke: the whole visible list for the text typed so far.
void BM_MenuSearchKeystroke(benchmark::State& state, const char* typed) {
    const Menu& menu = bigMenu();
    const QString q = QString::fromUtf8(typed);
    qsizetype found = 0;
    for (auto _ : state)
        found = visibleItems(menu, std::nullopt, q).size();
    state.counters["found"] = double(found);
}
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, c, "c")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, chi, "chi")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, chicken, "chicken")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, extra, "extra")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, extra_chee, "extra chee")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, large, "large")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, nothing, "zzq")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MenuSearchKeystroke, number, "1234")->Unit(benchmark::kMicrosecond);

void BM_MenuCategory(benchmark::State& state) {
    const Menu& menu = bigMenu();
    const std::optional<QString> category = QStringLiteral("cat-17");
    for (auto _ : state)
        benchmark::DoNotOptimize(visibleItems(menu, category, QString()));
}
BENCHMARK(BM_MenuCategory)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
