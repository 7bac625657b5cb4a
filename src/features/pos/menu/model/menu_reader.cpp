#include "features/pos/menu/model/menu_reader.h"

#include "core/json_read/json_read.h"
#include "core/reusable_widget/text_cut.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRunnable>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

// Thrown wherever the bytes hold something the reader does not read exactly as the document reader
// would; the whole reply then goes the long way.
struct NotPlain {};

// A menu nests eight levels; anything deeper goes the long way.
constexpr int kDeepest = 32;
// Longer numbers go the long way, where the document reader settles how they read.
constexpr size_t kLongestNumber = 32;
// How many objects past the middle of a long list are looked at for an item to start its second half.
constexpr int kTailCandidates = 64;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The keys any record reads; the rest are skipped.
enum class Key {
    other,
    data,
    categories,
    products,
    quickmenu,
    id,
    name,
    categoryId,
    price,
    category,
    isTaxExempt,
    variants,
    modifiers,
    printingAreas,
};

Key keyNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Key> kKeys[] = {
        {"id", Key::id},
        {"name", Key::name},
        {"price", Key::price},
        {"category_id", Key::categoryId},
        {"category", Key::category},
        {"isTaxExempt", Key::isTaxExempt},
        {"variants", Key::variants},
        {"modifiers", Key::modifiers},
        {"printingAreas", Key::printingAreas},
        {"data", Key::data},
        {"categories", Key::categories},
        {"products", Key::products},
        {"quickmenu", Key::quickmenu},
    };
    for (const auto& [known, key] : kKeys) {
        if (known == name)
            return key;
    }
    return Key::other;
}

// One value as it stands in the bytes.
struct Token {
    enum class Kind { text, number, yes, no, null, nested };
    Kind kind = Kind::null;
    std::string_view whole; // the value as written, quotes included
    std::string_view inner; // a text without its quotes
    bool escaped = false;   // a text holding backslash escapes
    bool integer = false;   // a number written with digits only, that fits 64 bits
    qint64 integerValue = 0;
    double decimalValue = 0; // any other number
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char16_t hexUnit(const char* at) {
    int unit = 0;
    for (int i = 0; i < 4; ++i)
        unit = unit * 16 + hexDigit(at[i]);
    return char16_t(unit);
}

// A text's characters; its escapes were checked when it was scanned.
QString decoded(std::string_view inner, bool escaped) {
    if (!escaped)
        return QString::fromUtf8(inner.data(), qsizetype(inner.size()));
    QString text;
    text.reserve(qsizetype(inner.size()));
    size_t at = 0;
    while (at < inner.size()) {
        size_t slash = inner.find('\\', at);
        if (slash == std::string_view::npos)
            slash = inner.size();
        if (slash > at)
            text += QString::fromUtf8(inner.data() + at, qsizetype(slash - at));
        if (slash == inner.size())
            break;
        const char kind = inner[slash + 1];
        at = slash + 2;
        switch (kind) {
        case 'b':
            text += u'\b';
            break;
        case 'f':
            text += u'\f';
            break;
        case 'n':
            text += u'\n';
            break;
        case 'r':
            text += u'\r';
            break;
        case 't':
            text += u'\t';
            break;
        case 'u':
            text += QChar(hexUnit(inner.data() + at));
            at += 4;
            break;
        default: // '"', '\\' and '/' stand for themselves
            text += QLatin1Char(kind);
            break;
        }
    }
    return text;
}

// How the document reader reads this one value.
QJsonValue documentValue(const Token& token) {
    QByteArray list;
    list.reserve(qsizetype(token.whole.size()) + 2);
    list.append('[').append(token.whole.data(), qsizetype(token.whole.size())).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(list, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw NotPlain();
    return document.array().first();
}

// A record left out, said in the log once its reading is known to count.
struct Skipped {
    QStringView typeName;
    const char* why;
};

class MenuBytesReader;

// The second half of a long list of items, read on a worker while the reader reads the first half.
// It starts at what looks like an item past the middle; the reader takes its items only if its own
// reading arrives at that very item, so a start that was not one (a "}, {" inside a text, the
// add-on of an item) costs only the worker's time.
struct ListTail : QRunnable {
    ListTail(const char* from, const char* to, int listDepth) : start(from), end(to), depth(listDepth) {
        setAutoDelete(false);
    }
    void run() override;

    const char* start;
    const char* end;
    int depth;
    std::atomic<bool> stop{false};
    QSemaphore done;
    // Set by the run before it ends.
    QList<MenuItem> items;
    const char* after = nullptr; // past the list's closing bracket
    bool read = false;
    QList<Skipped> skipped;
};

class MenuBytesReader {
public:
    MenuBytesReader(QByteArrayView bytes, DirectMenuSplit* split)
        : m_at(bytes.data()), m_end(bytes.data() + bytes.size()), m_split(split) {}

    Menu menu() {
        space();
        if (m_at == m_end || *m_at != '{')
            throw NotPlain();
        Menu menu = object<Envelope, Field<Key::data, &Envelope::data, &Self::data>>(1).data;
        space();
        if (m_at != m_end)
            throw NotPlain();
        return menu;
    }

    // The list's items from the tail's start to the list's end, as `items` reads them.
    static void readTail(ListTail& tail) {
        MenuBytesReader reader(QByteArrayView(tail.start, tail.end - tail.start), nullptr);
        reader.m_skipped = &tail.skipped;
        try {
            for (;;) {
                if (tail.stop.load(std::memory_order_relaxed))
                    return;
                reader.space();
                reader.recordInto<MenuItem, &Self::item>(tail.items, tail.depth);
                const char after = reader.next();
                ++reader.m_at;
                if (after == ']')
                    break;
                if (after != ',')
                    return;
            }
            tail.after = reader.m_at;
            tail.read = true;
        } catch (...) {
            // Not read: the reader reads this half itself and meets what stopped it here.
        }
    }

private:
    using Self = MenuBytesReader;

    // The reply around the menu.
    struct Envelope {
        Menu data;
    };
    // An element of an item's "printingAreas": only its id counts, when it is there and not null.
    struct AreaRef {
        std::optional<QString> id;
    };

    // One key a record reads: the member its value goes to and the reader that reads it. Keys and
    // readers are template arguments, so a record's keys compile to plain comparisons and direct calls.
    template <Key K, auto Member, auto Read> struct Field {
        template <typename T> static bool take(Self& reader, T& read, Key key, int depth) {
            if (key != K)
                return false;
            read.*Member = (reader.*Read)(depth);
            return true;
        }
    };

    // An object read as a T, starting from `read`: each of the Fields takes the value of its key, the
    // rest are skipped.
    template <typename T, typename... Fields> T object(int depth, T read = T()) {
        record(depth, [&](Key key, int inner) { return (Fields::take(*this, read, key, inner) || ...); });
        return read;
    }

    // The members of an object: `read` takes the value of each key it knows and says so, the rest are
    // skipped. A key it knows may stand once: which of two would count is the document reader's
    // business.
    template <typename Read> void record(int depth, Read&& read) {
        unsigned seen = 0;
        members(depth, [&](Key key) {
            if (!read(key, depth + 1)) {
                skip(depth + 1);
                return;
            }
            const unsigned bit = 1u << unsigned(key);
            if (seen & bit)
                throw NotPlain();
            seen |= bit;
        });
    }

    // The records, as parseEach reads them: a value that is not a list gives none, and elements that
    // are not objects are left out, as are those ReadOne gives no value for.
    template <typename T, auto ReadOne> QList<T> records(int depth) {
        QList<T> list;
        if (next() != '[') {
            skip(depth);
            return list;
        }
        elements(depth, [&] { recordInto<T, ReadOne>(list, depth); });
        return list;
    }

    // One element of a list of records, at the reader.
    template <typename T, auto ReadOne> void recordInto(QList<T>& list, int depth) {
        if (next() != '{') {
            skip(depth + 1);
            return;
        }
        if constexpr (std::is_same_v<decltype((this->*ReadOne)(depth + 1)), std::optional<T>>) {
            if (std::optional<T> one = (this->*ReadOne)(depth + 1))
                list.append(std::move(*one));
        } else {
            list.append((this->*ReadOne)(depth + 1));
        }
    }

    // A long list of items is read in two halves, the second on a worker.
    QList<MenuItem> items(int depth) {
        if (!m_split || m_end - m_at < m_split->fromBytes || next() != '[' || depth > kDeepest)
            return records<MenuItem, &Self::item>(depth);
        const char* middle = m_at + (m_end - m_at) / 2;
        const char* start = MenuBytesReader(QByteArrayView(middle, m_end - middle), nullptr).itemAhead(depth);
        if (!start)
            return records<MenuItem, &Self::item>(depth);
        ListTail tail(start, m_end, depth);
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->start(&tail);
        // A run taken back never started; one that started reads the reply's bytes and the tail until
        // it ends, and it ends before this does, whatever happens.
        bool taken = false;
        const auto ended = qScopeGuard([&] {
            if (!taken && !pool->tryTake(&tail)) {
                tail.stop.store(true);
                tail.done.acquire();
            }
        });
        QList<MenuItem> list;
        take('[');
        if (next() == ']') {
            ++m_at;
            return list;
        }
        for (;;) {
            space();
            if (m_at == start) {
                // No thread was free: the second half is read here, the same way.
                if (pool->tryTake(&tail))
                    readTail(tail);
                else
                    tail.done.acquire();
                taken = true;
                if (tail.read) {
                    list.append(std::move(tail.items));
                    m_at = tail.after;
                    for (const Skipped& skipped : std::as_const(tail.skipped))
                        json_read_detail::logSkipped(skipped.typeName, QString::fromLatin1(skipped.why));
                    m_split->used = true;
                    return list;
                }
            } else if (m_at > start && !taken) {
                // Passed it: the worker's items are of no use.
                taken = true;
                if (!pool->tryTake(&tail)) {
                    tail.stop.store(true);
                    tail.done.acquire();
                }
            }
            recordInto<MenuItem, &Self::item>(list, depth);
            const char after = next();
            ++m_at;
            if (after == ']')
                return list;
            if (after != ',')
                throw NotPlain();
        }
    }

    // Past the reader, the first object after a comma of a list that reads like an item of the menu
    // (a key only items have), for the second half of a list to start from; none within reach.
    const char* itemAhead(int depth) {
        int candidates = 0;
        while (candidates < kTailCandidates) {
            const char* comma = static_cast<const char*>(std::memchr(m_at, ',', size_t(m_end - m_at)));
            if (!comma)
                return nullptr;
            m_at = comma + 1;
            // The list's opening bracket stands before the middle, so this stops there at the latest.
            const char* before = comma;
            while (isSpace(before[-1]))
                --before;
            if (before[-1] != '}')
                continue;
            space();
            if (m_at == m_end || *m_at != '{')
                continue;
            ++candidates;
            const char* start = m_at;
            bool itemKey = false;
            try {
                members(depth + 1, [&](Key key) {
                    itemKey = itemKey || key == Key::categoryId || key == Key::category ||
                              key == Key::isTaxExempt || key == Key::variants || key == Key::printingAreas;
                    skip(depth + 2);
                });
            } catch (const NotPlain&) {
                m_at = start + 1;
                continue;
            }
            if (itemKey)
                return start;
            m_at = start + 1;
        }
        return nullptr;
    }

    // "data": not an object gives no lists, the empty menu.
    Menu data(int depth) {
        if (next() != '{') {
            skip(depth);
            return Menu();
        }
        return object<Menu, Field<Key::categories, &Menu::categories, &Self::categories>,
                      Field<Key::products, &Menu::products, &Self::items>,
                      Field<Key::quickmenu, &Menu::quickMenu, &Self::items>>(depth);
    }

    QList<MenuCategory> categories(int depth) { return records<MenuCategory, &Self::category>(depth); }
    QList<MenuVariant> variants(int depth) { return records<MenuVariant, &Self::variant>(depth); }
    QList<MenuModifier> modifiers(int depth) { return records<MenuModifier, &Self::modifier>(depth); }
    // The ids of the printing areas, in order.
    QStringList printingAreaIds(int depth) { return records<QString, &Self::areaId>(depth); }

    MenuCategory category(int depth) {
        return object<MenuCategory, Field<Key::id, &MenuCategory::id, &Self::plainText>,
                      Field<Key::name, &MenuCategory::name, &Self::nameText>>(depth);
    }

    // A record without a name or a price that reads is left out, as its document reader leaves it
    // out, and for the same reason first.
    template <typename T> std::optional<T> sellable(T read, QStringView typeName) {
        const char* why = !menu_read::isNamed(read.name) ? menu_read::kNoName
                          : std::isnan(read.price)       ? menu_read::kNoPrice
                                                         : nullptr;
        if (!why)
            return read;
        if (m_skipped)
            m_skipped->append(Skipped{typeName, why});
        else
            json_read_detail::logSkipped(typeName, QString::fromLatin1(why));
        return std::nullopt;
    }

    // Absent, the price of an add-on is 0: it starts at 0, and null reads as 0 too.
    std::optional<MenuModifier> modifier(int depth) {
        return sellable(object<MenuModifier, Field<Key::id, &MenuModifier::id, &Self::keptText>,
                               Field<Key::name, &MenuModifier::name, &Self::keptName>,
                               Field<Key::price, &MenuModifier::price, &Self::addOnPriceAt>>(depth),
                        u"MenuModifier");
    }

    std::optional<MenuVariant> variant(int depth) {
        MenuVariant start;
        start.price = kNoNumber;
        // One id per variant: nothing to share.
        return sellable(
            object<MenuVariant, Field<Key::id, &MenuVariant::id, &Self::plainText>,
                   Field<Key::name, &MenuVariant::name, &Self::keptName>,
                   Field<Key::price, &MenuVariant::price, &Self::priceAt>,
                   Field<Key::modifiers, &MenuVariant::modifiers, &Self::modifiers>>(depth, start),
            u"MenuVariant");
    }

    std::optional<MenuItem> item(int depth) {
        using F = MenuItem::Fields;
        F start;
        start.price = kNoNumber;
        F read =
            object<F, Field<Key::id, &F::id, &Self::plainText>, Field<Key::name, &F::name, &Self::nameText>,
                   Field<Key::categoryId, &F::categoryId, &Self::keptText>,
                   Field<Key::price, &F::price, &Self::priceAt>,
                   Field<Key::category, &F::category, &Self::keptTextOrNone>,
                   Field<Key::isTaxExempt, &F::isTaxExempt, &Self::isTrue>,
                   Field<Key::variants, &F::variants, &Self::variants>,
                   Field<Key::modifiers, &F::modifiers, &Self::modifiers>,
                   Field<Key::printingAreas, &F::printingAreaIds, &Self::printingAreaIds>>(depth, start);
        // With variants the own price is never charged.
        if (std::isnan(read.price) && !read.variants.isEmpty())
            read.price = 0;
        std::optional<F> kept = sellable(std::move(read), u"MenuItem");
        if (!kept)
            return std::nullopt;
        return MenuItem(std::move(*kept));
    }

    std::optional<QString> areaId(int depth) {
        return object<AreaRef, Field<Key::id, &AreaRef::id, &Self::keptTextOrNone>>(depth).id;
    }

    // ---------------------------------------------------------------------------- what values read as

    QString plainText(int depth) { return text(value(depth)); }
    QString keptText(int depth) { return sharedText(value(depth)); }
    // Names: a text or a number, cut; anything else "".
    QString nameText(int depth) { return TextCut::name(nameOf(value(depth))); }
    QString keptName(int depth) {
        const Token token = value(depth);
        return TextCut::name(token.kind == Token::Kind::text ? sharedText(token) : nameOf(token));
    }
    // Null gives none.
    std::optional<QString> keptTextOrNone(int depth) {
        const Token token = value(depth);
        if (token.kind == Token::Kind::null)
            return std::nullopt;
        return sharedText(token);
    }
    double priceAt(int depth) { return price(value(depth)); }
    double addOnPriceAt(int depth) {
        const Token token = value(depth);
        return token.kind == Token::Kind::null ? 0.0 : price(token);
    }
    bool isTrue(int depth) { return value(depth).kind == Token::Kind::yes; }

    // asStr: a text as it is, whole numbers in digits, true and false in words, null as nothing; other
    // numbers and nested values as the document reader writes them.
    static QString text(const Token& token) {
        switch (token.kind) {
        case Token::Kind::text:
            return decoded(token.inner, token.escaped);
        case Token::Kind::number:
            if (token.integer)
                return QString::number(token.integerValue);
            break;
        case Token::Kind::yes:
            return QStringLiteral("true");
        case Token::Kind::no:
            return QStringLiteral("false");
        case Token::Kind::null:
            return QString();
        case Token::Kind::nested:
            break;
        }
        return asStr(documentValue(token));
    }

    static QString nameOf(const Token& token) {
        if (token.kind == Token::Kind::text || token.kind == Token::Kind::number)
            return text(token);
        return QString();
    }

    // Names and ids repeat across thousands of items (a category, one add-on offered with many dishes):
    // each text is kept once, keyed by its bytes, and shared by all its uses.
    QString sharedText(const Token& token) {
        if (token.kind != Token::Kind::text || token.escaped)
            return text(token);
        const QByteArrayView bytes(token.inner.data(), qsizetype(token.inner.size()));
        const auto kept = m_texts.constFind(bytes);
        if (kept != m_texts.cend())
            return *kept;
        return *m_texts.insert(bytes, decoded(token.inner, false));
    }

    // menu_read::price: numbers as they are, texts holding a number, anything else NaN. A zero goes the
    // long way, where the document reader settles its sign.
    static double price(const Token& token) {
        if (token.kind == Token::Kind::number) {
            if (token.integer)
                return double(token.integerValue);
            if (token.decimalValue != 0)
                return token.decimalValue;
        }
        if (token.kind == Token::Kind::text)
            return menu_read::price(QJsonValue(decoded(token.inner, token.escaped)));
        return menu_read::price(documentValue(token));
    }

    static constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

    // -------------------------------------------------------------------------------------- the bytes

    void space() {
        while (m_at != m_end && isSpace(*m_at))
            ++m_at;
    }

    // The next byte that is not space, which is there.
    char next() {
        space();
        if (m_at == m_end)
            throw NotPlain();
        return *m_at;
    }

    void take(char c) {
        if (next() != c)
            throw NotPlain();
        ++m_at;
    }

    void word(std::string_view expected) {
        if (size_t(m_end - m_at) < expected.size() || std::string_view(m_at, expected.size()) != expected)
            throw NotPlain();
        m_at += expected.size();
    }

    // The entries between `open` and `close`, split by commas; `entry` reads each.
    template <typename Entry> void entries(int depth, char open, char close, Entry&& entry) {
        if (depth > kDeepest)
            throw NotPlain();
        take(open);
        if (next() == close) {
            ++m_at;
            return;
        }
        for (;;) {
            entry();
            const char after = next();
            ++m_at;
            if (after == close)
                return;
            if (after != ',')
                throw NotPlain();
        }
    }

    // The members of an object, the reader's key of each; `member` takes each one's value.
    template <typename Member> void members(int depth, Member&& member) {
        entries(depth, '{', '}', [&] {
            if (next() != '"')
                throw NotPlain();
            bool escaped = false;
            const std::string_view key = scanText(&escaped);
            take(':');
            space();
            member(escaped ? keyNamed(decoded(key, true).toStdString()) : keyNamed(key));
        });
    }

    // The elements of a list; `element` takes each one.
    template <typename Element> void elements(int depth, Element&& element) {
        entries(depth, '[', ']', [&] {
            space();
            element();
        });
    }

    Token value(int depth) {
        Token token;
        const char first = next();
        const char* begin = m_at;
        switch (first) {
        case '"':
            token.kind = Token::Kind::text;
            token.inner = scanText(&token.escaped);
            break;
        case '{':
        case '[':
            token.kind = Token::Kind::nested;
            skip(depth);
            break;
        case 't':
            token.kind = Token::Kind::yes;
            word("true");
            break;
        case 'f':
            token.kind = Token::Kind::no;
            word("false");
            break;
        case 'n':
            token.kind = Token::Kind::null;
            word("null");
            break;
        default:
            token.kind = Token::Kind::number;
            scanNumber(token);
            break;
        }
        token.whole = std::string_view(begin, size_t(m_at - begin));
        return token;
    }

    void skip(int depth) {
        switch (next()) {
        case '{':
            members(depth, [&](Key) { skip(depth + 1); });
            break;
        case '[':
            elements(depth, [&] { skip(depth + 1); });
            break;
        default:
            value(depth);
            break;
        }
    }

    // A number as JSON writes it, which the document reader reads without a doubt.
    void scanNumber(Token& token) {
        const char* begin = m_at;
        bool whole = true;
        if (m_at != m_end && *m_at == '-')
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            throw NotPlain();
        if (*m_at == '0')
            ++m_at;
        else
            digits();
        if (m_at != m_end && *m_at == '.') {
            whole = false;
            ++m_at;
            if (!digits())
                throw NotPlain();
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            whole = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!digits())
                throw NotPlain();
        }
        if (size_t(m_at - begin) > kLongestNumber)
            throw NotPlain();
        if (whole) {
            const auto read = std::from_chars(begin, m_at, token.integerValue);
            token.integer = read.ec == std::errc() && read.ptr == m_at;
            if (token.integer)
                return;
        }
        const auto read = std::from_chars(begin, m_at, token.decimalValue);
        if (read.ec != std::errc() || read.ptr != m_at || !std::isfinite(token.decimalValue))
            throw NotPlain();
    }

    bool digits() {
        const char* begin = m_at;
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
        return m_at != begin;
    }

    // A text from its opening quote to its closing one; gives what stands between.
    std::string_view scanText(bool* escaped) {
        ++m_at;
        const char* begin = m_at;
        *escaped = false;
        for (;;) {
            if (m_at == m_end)
                throw NotPlain();
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                const std::string_view inner(begin, size_t(m_at - begin));
                ++m_at;
                return inner;
            }
            if (c == '\\') {
                *escaped = true;
                scanEscape();
            } else if (c < 0x20) {
                throw NotPlain();
            } else if (c < 0x80) {
                ++m_at;
            } else {
                scanCharacter();
            }
        }
    }

    // A backslash and what it stands for; a \u escape of half a surrogate pair only with its other
    // half.
    void scanEscape() {
        ++m_at;
        if (m_at == m_end)
            throw NotPlain();
        const char kind = *m_at++;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return;
        case 'u': {
            const char16_t unit = scanHexUnit();
            if (QChar::isLowSurrogate(unit))
                throw NotPlain();
            if (QChar::isHighSurrogate(unit)) {
                if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                    throw NotPlain();
                m_at += 2;
                if (!QChar::isLowSurrogate(scanHexUnit()))
                    throw NotPlain();
            }
            return;
        }
        default:
            throw NotPlain();
        }
    }

    char16_t scanHexUnit() {
        if (m_end - m_at < 4)
            throw NotPlain();
        for (int i = 0; i < 4; ++i) {
            if (hexDigit(m_at[i]) < 0)
                throw NotPlain();
        }
        const char16_t unit = hexUnit(m_at);
        m_at += 4;
        return unit;
    }

    // One character of two to four bytes, well formed: no overlong form, no surrogate, nothing beyond
    // U+10FFFF, and no noncharacter.
    void scanCharacter() {
        const auto lead = static_cast<unsigned char>(*m_at);
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead < 0xE0) {
            more = 1;
            code = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            more = 2;
            code = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            more = 3;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            throw NotPlain();
        }
        if (m_end - m_at <= more)
            throw NotPlain();
        for (int i = 1; i <= more; ++i) {
            const auto next = static_cast<unsigned char>(m_at[i]);
            if ((next & 0xC0) != 0x80)
                throw NotPlain();
            code = code << 6 | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            throw NotPlain();
        m_at += more + 1;
    }

    const char* m_at;
    const char* m_end;
    QHash<QByteArrayView, QString> m_texts; // views into the reply's bytes
    DirectMenuSplit* m_split = nullptr;     // none: every list on this thread
    QList<Skipped>* m_skipped = nullptr;    // none: said in the log at once
};

void ListTail::run() {
    MenuBytesReader::readTail(*this);
    done.release();
}

} // namespace

std::optional<Menu> readMenuDirectly(QByteArrayView bytes, DirectMenuSplit* split) {
    DirectMenuSplit byDefault;
    try {
        MenuBytesReader reader(bytes, split ? split : &byDefault);
        return reader.menu();
    } catch (const NotPlain&) {
        return std::nullopt;
    }
}
