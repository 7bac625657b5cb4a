#pragma once

// The menu as the server sends it. Records are immutable and built only by their readers, which never
// fail on a field of the wrong type: a missing text reads "", a bad price 0.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class MenuSearchIndex;

// How both menu readers read what decides a sale and what is shown and printed.
namespace menu_read {

// A price in the reply that is no number (absent, null, a flag, a list, a word): the dish or variant
// that carries it is left out, never sold at 0. An add-on without a price (absent or null) is free;
// one whose price is something else is left out.
inline constexpr const char* kNoPrice = "its price is not a number";

// A dish, variant or add-on whose name is no text (absent, null, blank, a flag, a list, an object) is
// left out too: the till could not show it, and the kitchen could not tell what to cook.
inline constexpr const char* kNoName = "it has no name";

// Whether a name read by name() can stand on a tile, a bill and a ticket.
bool isNamed(const QString& name);

// A number, or a text holding one; NaN for anything else.
double price(const QJsonValue& value);
// The same, with absent or null read as 0.
double addOnPrice(const QJsonValue& value);
// A text, or a number in its text form, cut as TextCut::name cuts it; "" for anything else.
QString name(const QJsonValue& value);

} // namespace menu_read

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

// A list of items that shares its records with the list it was taken from: all of it, or some of its
// rows in a given order. A search over 50,000 items keeps row numbers instead of copying 50,000
// items, and copying the list copies two pointers.
class MenuItems {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MenuItem;
        using difference_type = qsizetype;
        using pointer = const MenuItem*;
        using reference = const MenuItem&;

        const_iterator() = default;
        const_iterator(const MenuItems* items, qsizetype at) : m_items(items), m_at(at) {}
        reference operator*() const { return m_items->at(m_at); }
        pointer operator->() const { return &m_items->at(m_at); }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const const_iterator was = *this;
            ++m_at;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }

    private:
        const MenuItems* m_items = nullptr;
        qsizetype m_at = 0;
    };

    MenuItems() = default;
    MenuItems(QList<MenuItem> items) : m_items(std::move(items)) {} // a whole list is one, as it stands
    MenuItems(std::initializer_list<MenuItem> items) : m_items(items) {}
    // The rows of `from` in the order given.
    MenuItems(QList<MenuItem> from, std::vector<std::uint32_t> rows);

    qsizetype size() const { return m_rows ? qsizetype(m_rows->size()) : m_items.size(); }
    bool isEmpty() const { return size() == 0; }
    const MenuItem& at(qsizetype i) const {
        return m_rows ? m_items.at((*m_rows)[size_t(i)]) : m_items.at(i);
    }
    const MenuItem& operator[](qsizetype i) const { return at(i); }
    const MenuItem& first() const { return at(0); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    QList<MenuItem> toList() const;

    // The same records in the same order.
    friend bool operator==(const MenuItems& a, const MenuItems& b);

private:
    QList<MenuItem> m_items;
    std::shared_ptr<const std::vector<std::uint32_t>> m_rows; // none: all of m_items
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
    // Whether the index over these very products is there already.
    bool hasSearchIndex() const;
    // Takes an index built elsewhere (on a worker) when it is over these very products and none is.
    void adoptSearchIndex(std::shared_ptr<const MenuSearchIndex> index) const;

private:
    mutable std::shared_ptr<const MenuSearchIndex> m_searchIndex;
};

// What the grid shows. A search (trimmed, lower-cased, not empty) walks all products: names that
// contain it first, then items found only through their search text, each group in the server's
// order. Without a search: the chosen category's products, or the quick menu (all products when the
// quick menu is empty).
MenuItems visibleItems(const Menu& menu, const std::optional<QString>& categoryId, const QString& search);
