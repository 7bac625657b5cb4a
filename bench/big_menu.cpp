/*
 * Builds a synthetic menu reply as JSON bytes, with every field derived by arithmetic from the
 * item's index. Nothing is random, so the same arguments give the same menu on each run and
 * timings stay comparable. One loop assembles each product from the word tables and the add-on
 * helper, then the arrays are wrapped in a "data" object and serialised.
 */
#include "big_menu.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace big_menu {

namespace {

// The table lengths are repeated as literal moduli below (14, 14, 6 and 12), so adding or removing
// a word means changing the matching modulus too.
const char* const kDishWords[] = {"Chicken", "Paneer", "Lamb", "Veg",    "Prawn",  "Mushroom", "Egg",
                                  "Tofu",    "Beef",   "Fish", "Potato", "Lentil", "Spinach",  "Corn"};
const char* const kStyleWords[] = {"Tikka",   "Masala", "Curry",   "Wrap",  "Burger", "Salad", "Soup",
                                   "Biryani", "Momo",   "Noodles", "Pizza", "Kebab",  "Roll",  "Platter"};
const char* const kSizeWords[] = {"Small", "Regular", "Large", "Half", "Full", "Family"};
const char* const kAddOnWords[] = {"Extra cheese",  "Extra sauce",  "No onion",    "Extra spicy",
                                   "Raita",         "Boiled egg",   "Extra rice",  "Garlic butter",
                                   "Green chutney", "Fried onions", "Lemon wedge", "Extra gravy"};

// Names repeat every 60 values of i, which divides 240, so equal ids always carry equal names.
QJsonObject modifier(int i) {
    return {{"id", QStringLiteral("mod-%1").arg(i % 240)},
            {"name", QStringLiteral("%1 %2").arg(kAddOnWords[i % 12]).arg(i % 20)},
            {"price", 20 + (i % 9) * 10}};
}

} // namespace

QByteArray generatedReply(int items, int categoryCount) {
    QJsonArray categories;
    for (int c = 0; c < categoryCount; ++c)
        categories.append(QJsonObject{{"id", QStringLiteral("cat-%1").arg(c)},
                                      {"name", QStringLiteral("Category %1").arg(c)}});
    QJsonArray products;
    QJsonArray quick;
    for (int i = 0; i < items; ++i) {
        // Deals items out to categories in turn; categoryCount must not be zero once there is an
        // item.
        const int c = i % categoryCount;
        QJsonArray variants;
        // As i is a multiple of 3 here, the sizes are either Small, Regular, Large (item 0) or
        // Half, Full, Family (item 3).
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
        // The style advances once per 14 dishes, so all 196 pairs occur before one repeats: item
        // 15 is "Paneer Masala 15". The trailing index keeps names unique.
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
        // The quick menu holds whole copies of the items, not ids, and is shorter when fewer than
        // 24 are asked for.
        if (i < 24)
            quick.append(item);
    }
    const QJsonObject data{{"categories", categories}, {"products", products}, {"quickmenu", quick}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

} // namespace big_menu
