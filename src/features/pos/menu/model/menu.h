#pragma once

// The menu as the server sends it. Records are immutable and built only by their readers, which never
// fail on a field of the wrong type: a missing text reads "", a bad price 0.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class MenuSearchIndex;

struct MenuModifier {
    QString id;
    QString name;
    double price = 0; // one unit of the add-on

    static MenuModifier fromJson(const QJsonObject& json);
};

struct MenuVariant {
    QString id;
    QString name;
    double price = 0;              // replaces the item's price
    QList<MenuModifier> modifiers; // the add-ons offered with this variant

    static MenuVariant fromJson(const QJsonObject& json);
};

struct MenuCategory {
    QString id;
    QString name;

    static MenuCategory fromJson(const QJsonObject& json);
};

// One product. Copies share one record, so lists of thousands of items copy cheaply and the search
// text is built once for all of them.
class MenuItem {
public:
    struct Fields {
        QString id;
        QString name;
        QString categoryId;
        double price = 0;
        std::optional<QString> category; // only the search reads it
        bool isTaxExempt = false;
        QList<MenuVariant> variants;
        QList<MenuModifier> modifiers; // the item's own add-ons
        QStringList printingAreaIds;
    };

    MenuItem();
    explicit MenuItem(Fields fields);

    static MenuItem fromJson(const QJsonObject& json);

    const QString& id() const { return d->fields.id; }
    const QString& name() const { return d->fields.name; }
    const QString& categoryId() const { return d->fields.categoryId; }
    double price() const { return d->fields.price; }
    const std::optional<QString>& category() const { return d->fields.category; }
    bool isTaxExempt() const { return d->fields.isTaxExempt; }
    const QList<MenuVariant>& variants() const { return d->fields.variants; }
    const QList<MenuModifier>& modifiers() const { return d->fields.modifiers; }
    const QStringList& printingAreaIds() const { return d->fields.printingAreaIds; }

    // Name, category, each variant with its add-ons, the own add-ons; joined by spaces, lower case.
    // Built on first use and kept.
    const QString& searchText() const;
    // The name in lower case, kept like searchText.
    const QString& lowerName() const;

    bool needsChoice() const { return !variants().isEmpty() || !modifiers().isEmpty(); }
    bool priceIsFrom() const { return !variants().isEmpty(); }
    // The lowest variant price when there are variants (the item's own price is then ignored).
    double displayPrice() const;
    // How many variant names and add-on names (per variant, and the own ones) contain the query.
    int matchCount(const QString& query) const;

    // The same record, not merely equal fields: what tells a watcher that a list did not change.
    bool sameRecord(const MenuItem& other) const { return d == other.d; }
    friend bool operator==(const MenuItem& a, const MenuItem& b) { return a.sameRecord(b); }

private:
    struct Data {
        Fields fields;
        mutable std::optional<QString> searchText;
        mutable std::optional<QString> lowerName;
    };
    std::shared_ptr<const Data> d;
};

struct Menu {
    QList<MenuCategory> categories;
    QList<MenuItem> products;
    QList<MenuItem> quickMenu; // its own records; an item may be in both lists

    // Categories do not count.
    bool isEmpty() const { return products.isEmpty() && quickMenu.isEmpty(); }

    // The body of "/pos-core/initial-data": lists under its "data". No "data" gives the empty menu.
    // Its search index is built at once.
    static Menu fromEnvelope(const QJsonObject& body);

    // The index over `products`, built on first use (again after `products` was replaced) and shared
    // by copies.
    const MenuSearchIndex& searchIndex() const;

private:
    mutable std::shared_ptr<const MenuSearchIndex> m_searchIndex;
};

// What the grid shows. A search (trimmed, lower-cased, not empty) walks all products: names that
// contain it first, then items found only through their search text, each group in the server's
// order. Without a search: the chosen category's products, or the quick menu (all products when the
// quick menu is empty).
QList<MenuItem> visibleItems(const Menu& menu, const std::optional<QString>& categoryId,
                             const QString& search);
