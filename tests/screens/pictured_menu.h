#pragma once
// The menu the selling shell shows in the screens pictures: a few categories of dishes, some with
// sizes and add-ons, so a panel or dialog over the shell stands in front of what a cashier sees.
#include "features/pos/menu/model/menu.h"

#include <QList>
#include <QString>

#include <utility>

namespace screens {

inline MenuItem picturedDish(const char* id, const char* name, const char* category, double price,
                             QList<MenuVariant> variants = {}, QList<MenuModifier> addOns = {}) {
    MenuItem::Fields f;
    f.id = QString::fromLatin1(id);
    f.name = QString::fromUtf8(name);
    f.categoryId = QString::fromLatin1(category);
    f.price = price;
    f.variants = std::move(variants);
    f.modifiers = std::move(addOns);
    return MenuItem(std::move(f));
}

// Chicken Momo in three ways with two add-ons: the item options dialog's dish.
inline MenuItem picturedMomo() {
    const QList<MenuModifier> addOns{{QStringLiteral("m-cheese"), QStringLiteral("Extra cheese"), 40},
                                     {QStringLiteral("m-chutney"), QStringLiteral("Sesame chutney"), 25}};
    return picturedDish("itm-momo", "Chicken Momo", "mains", 0,
                        {{QStringLiteral("v-steamed"), QStringLiteral("Steamed"), 320, addOns},
                         {QStringLiteral("v-fried"), QStringLiteral("Fried"), 350, addOns},
                         {QStringLiteral("v-jhol"), QStringLiteral("Jhol"), 360, addOns}},
                        addOns);
}

inline Menu picturedMenu() {
    Menu menu;
    menu.categories = {{QStringLiteral("mains"), QStringLiteral("Mains")},
                       {QStringLiteral("breads"), QStringLiteral("Breads")},
                       {QStringLiteral("drinks"), QStringLiteral("Drinks")}};
    menu.products = {picturedMomo(),
                     picturedDish("itm-butter-chicken", "Butter Chicken", "mains", 640),
                     picturedDish("itm-dal", "Dal Makhani", "mains", 420),
                     picturedDish("itm-paneer", "Paneer Tikka Masala with Jeera Rice", "mains", 560),
                     picturedDish("itm-thali", "Veg Thali", "mains", 480),
                     picturedDish("itm-naan", "Garlic Naan", "breads", 120),
                     picturedDish("itm-roti", "Tandoori Roti", "breads", 60),
                     picturedDish("itm-chai", "Masala Chai", "drinks", 90),
                     picturedDish("itm-lassi", "Mango Lassi", "drinks", 180,
                                  {{QStringLiteral("v-glass"), QStringLiteral("Glass"), 180, {}},
                                   {QStringLiteral("v-jug"), QStringLiteral("Jug"), 520, {}}}),
                     picturedDish("itm-soda", "Lime Soda", "drinks", 150)};
    return menu;
}

} // namespace screens
