/*
 * Turns the server's menu reply into shared, read-only records and answers what the grid, its
 * badges and its search ask of them. Menu::fromEnvelope opens a text pool, reads categories,
 * products and quick menu through the fromJson readers, then builds the search index. A reader
 * throws when a name or price cannot be sold, so no half-filled record comes into being.
 * visibleItems later picks the rows to show, either by copying cheap item handles or through the
 * index.
 */
#include "features/pos/menu/model/menu.h"

#include "core/json_read/json_read.h"
#include "core/reusable_widget/text_cut.h"
#include "features/pos/menu/model/menu_search.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// Names and ids repeat across thousands of items (a category's name, one add-on offered with many
// dishes): while a menu is read, each text is kept once and shared by all its uses.
thread_local QSet<QString>* t_texts = nullptr;

// Returns the pooled copy of an equal text, so both uses share one buffer. Without an open pool
// the text passes through unchanged, so the readers also work outside fromEnvelope.
QString sharedText(QString text) {
    if (!t_texts)
        return text;
    const auto kept = t_texts->constFind(text);
    if (kept != t_texts->cend())
        return *kept;
    t_texts->insert(text);
    return text;
}

QString sharedStr(const QJsonValue& value) {
    return sharedText(asStr(value));
}

// Opens a pool for the current thread as long as it lives. The outer pool is remembered and put
// back, so scopes may nest but must end in reverse order. Copying is barred because t_texts points
// into this very object.
class SharedTexts {
public:
    SharedTexts() : m_outer(std::exchange(t_texts, &m_texts)) {}
    ~SharedTexts() { t_texts = m_outer; }
    SharedTexts(const SharedTexts&) = delete;
    SharedTexts& operator=(const SharedTexts&) = delete;

private:
    QSet<QString> m_texts;
    QSet<QString>* m_outer;
};

QString sharedName(const QJsonValue& value) {
    return sharedText(menu_read::name(value));
}

// The name of a dish, a variant or an add-on: without one the record is left out.
QString soldName(QString name) {
    if (!menu_read::isNamed(name))
        throw std::runtime_error(menu_read::kNoName);
    return name;
}

// NaN is how menu_read::price reports a value that is no number; here it becomes an error. A price
// of 0 passes.
double checked(double price) {
    if (std::isnan(price))
        throw std::runtime_error(menu_read::kNoPrice);
    return price;
}

QList<MenuModifier> mods(const QJsonValue& value) {
    return parseEach<MenuModifier>(value, &MenuModifier::fromJson, u"MenuModifier");
}

// Only objects with a real id count; anything else in the list is noise.
QStringList readPrintingAreaIds(const QJsonValue& value) {
    QStringList ids;
    if (!value.isArray())
        return ids;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonValue id = element.toObject().value(u"id");
        // An object without an id would otherwise add an entry that names no area.
        if (id.isUndefined() || id.isNull())
            continue;
        ids.append(sharedStr(id));
    }
    return ids;
}

bool containsQuery(const QString& text, const QString& q) {
    return text.contains(q);
}

} // namespace

namespace menu_read {

double price(const QJsonValue& value) {
    return asDoubleOrNull(value).value_or(std::numeric_limits<double>::quiet_NaN());
}

// Only absent and null mean free: a price of "abc" still gives NaN, which checked() then refuses.
double addOnPrice(const QJsonValue& value) {
    return value.isUndefined() || value.isNull() ? 0.0 : price(value);
}

QString name(const QJsonValue& value) {
    return TextCut::name(asPlainText(value));
}

bool isNamed(const QString& name) {
    return !name.trimmed().isEmpty();
}

} // namespace menu_read

MenuModifier MenuModifier::fromJson(const QJsonObject& json) {
    return {sharedStr(json.value(u"id")), soldName(sharedName(json.value(u"name"))),
            checked(menu_read::addOnPrice(json.value(u"price")))};
}

MenuVariant MenuVariant::fromJson(const QJsonObject& json) {
    // Its add-ons are read before it is judged, as the reader of the raw reply reads them.
    QList<MenuModifier> modifiers = mods(json.value(u"modifiers"));
    // Braces evaluate left to right, so a variant lacking both name and price fails on the name.
    return {sharedStr(json.value(u"id")), soldName(sharedName(json.value(u"name"))),
            checked(menu_read::price(json.value(u"price"))), std::move(modifiers)};
}

MenuCategory MenuCategory::fromJson(const QJsonObject& json) {
    return {asStr(json.value(u"id")), menu_read::name(json.value(u"name"))};
}

MenuItem::MenuItem() : MenuItem(Fields{}) {}

// The two empty slots are the lower-case texts, filled on first use. They sit in the shared
// record, so a text built through one copy serves the others.
MenuItem::MenuItem(Fields fields) : d(std::make_shared<const Data>(Data{std::move(fields), {}, {}})) {}

MenuItem MenuItem::fromJson(const QJsonObject& json) {
    Fields f;
    f.id = asStr(json.value(u"id"));
    f.name = menu_read::name(json.value(u"name"));
    f.categoryId = sharedStr(json.value(u"category_id"));
    f.price = menu_read::price(json.value(u"price"));
    f.category = asStrOrNull(json.value(u"category"));
    if (f.category)
        f.category = sharedText(*f.category);
    const QJsonValue exempt = json.value(u"isTaxExempt");
    // Only a real true exempts the item; 1 or "true" leaves it taxed.
    f.isTaxExempt = exempt.isBool() && exempt.toBool();
    f.variants = parseEach<MenuVariant>(json.value(u"variants"), &MenuVariant::fromJson, u"MenuVariant");
    f.modifiers = mods(json.value(u"modifiers"));
    // Judged only after variants and add-ons are read, the same order as in MenuVariant::fromJson.
    f.name = soldName(std::move(f.name));
    // With variants the own price is never charged.
    if (std::isnan(f.price)) {
        if (f.variants.isEmpty())
            throw std::runtime_error(menu_read::kNoPrice);
        // The NaN must not stay in the record. An item with a null price and variants at 8 and 6
        // is kept with price 0, and displayPrice() gives 6.
        f.price = 0;
    }
    f.printingAreaIds = readPrintingAreaIds(json.value(u"printingAreas"));
    return MenuItem(std::move(f));
}

const QString& MenuItem::searchText() const {
    if (!d->searchText) {
        const Fields& f = d->fields;
        QStringList words{f.name};
        if (f.category)
            words.append(*f.category);
        for (const MenuVariant& variant : f.variants) {
            words.append(variant.name);
            for (const MenuModifier& modifier : variant.modifiers)
                words.append(modifier.name);
        }
        for (const MenuModifier& modifier : f.modifiers)
            words.append(modifier.name);
        d->searchText = words.join(u' ').toLower();
    }
    return *d->searchText;
}

const QString& MenuItem::lowerName() const {
    if (!d->lowerName)
        d->lowerName = d->fields.name.toLower();
    return *d->lowerName;
}

double MenuItem::displayPrice() const {
    const QList<MenuVariant>& all = variants();
    if (all.isEmpty())
        return price();
    double lowest = all.first().price;
    for (const MenuVariant& variant : all) {
        if (variant.price < lowest)
            lowest = variant.price;
    }
    return lowest;
}

// Counts options, not distinct names: with "Cheese" under two variants and once among the item's
// own add-ons, the query " cheese " gives 3. The item's own name does not count, and a blank query
// gives 0.
int MenuItem::matchCount(const QString& query) const {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return 0;
    int count = 0;
    for (const MenuVariant& variant : variants()) {
        if (containsQuery(variant.name.toLower(), q))
            ++count;
        for (const MenuModifier& modifier : variant.modifiers) {
            if (containsQuery(modifier.name.toLower(), q))
                ++count;
        }
    }
    for (const MenuModifier& modifier : modifiers()) {
        if (containsQuery(modifier.name.toLower(), q))
            ++count;
    }
    return count;
}

Menu Menu::fromEnvelope(const QJsonObject& body) {
    const QJsonObject data = asMap(body.value(u"data"));
    // Must be alive before the first list is read; it spans all three, so a text in the quick menu
    // shares its buffer with the same one in the products.
    const SharedTexts texts;
    Menu menu;
    menu.categories =
        parseEach<MenuCategory>(data.value(u"categories"), &MenuCategory::fromJson, u"MenuCategory");
    menu.products = parseEach<MenuItem>(data.value(u"products"), &MenuItem::fromJson, u"MenuItem");
    menu.quickMenu = parseEach<MenuItem>(data.value(u"quickmenu"), &MenuItem::fromJson, u"MenuItem");
    // Called for its effect: the index is stored now, so the first search need not wait for it.
    menu.searchIndex();
    return menu;
}

const MenuSearchIndex& Menu::searchIndex() const {
    // covers() notices that products was replaced since the index was built. The rebuild drops
    // this menu's hold on the old index, so do not keep the returned reference across a change of
    // products.
    if (!m_searchIndex || !m_searchIndex->covers(products))
        m_searchIndex = std::make_shared<const MenuSearchIndex>(products);
    return *m_searchIndex;
}

bool Menu::hasSearchIndex() const {
    return m_searchIndex && m_searchIndex->covers(products);
}

void Menu::adoptSearchIndex(std::shared_ptr<const MenuSearchIndex> index) const {
    // An index that arrives after products was replaced no longer covers them and is dropped, as
    // is one that comes when a fitting index is already there.
    if (index && !hasSearchIndex() && index->covers(products))
        m_searchIndex = std::move(index);
}

MenuItems::MenuItems(QList<MenuItem> from, std::vector<std::uint32_t> rows)
    : m_items(std::move(from)), m_rows(std::make_shared<const std::vector<std::uint32_t>>(std::move(rows))) {}

QList<MenuItem> MenuItems::toList() const {
    // Without row numbers the list is handed out as it stands, with no walk over the items.
    if (!m_rows)
        return m_items;
    QList<MenuItem> list;
    list.reserve(size());
    for (const MenuItem& item : *this)
        list.append(item);
    return list;
}

bool operator==(const MenuItems& a, const MenuItems& b) {
    if (a.size() != b.size())
        return false;
    // The quick way out for copies of one list: same storage and same rows. Otherwise records are
    // compared pair by pair, so a row selection can still equal a whole list.
    if (a.m_items.constData() == b.m_items.constData() && a.m_rows == b.m_rows)
        return true;
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const MenuItem& x, const MenuItem& y) { return x.sameRecord(y); });
}

MenuItems visibleItems(const Menu& menu, const std::optional<QString>& categoryId, const QString& search) {
    const QString q = search.trimmed().toLower();
    if (q.isEmpty()) {
        // The quick menu stands in only when no category is chosen; a chosen category without
        // products gives an empty list.
        if (!categoryId)
            return menu.quickMenu.isEmpty() ? menu.products : menu.quickMenu;
        QList<MenuItem> inCategory;
        for (const MenuItem& item : menu.products) {
            if (item.categoryId() == *categoryId)
                inCategory.append(item);
        }
        return inCategory;
    }
    // A search ignores the chosen category. The query is already trimmed and in lower case here.
    return menu.searchIndex().search(q);
}
