#include "features/pos/menu/model/menu_search.h"

#include "platform/heap.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr char kLineEnd = '\n';
constexpr size_t kPairs = 256 * 256;

size_t pairAt(std::string_view text, size_t i) {
    return size_t(uchar(text[i])) << 8 | uchar(text[i + 1]);
}

} // namespace

MenuSearchIndex::MenuSearchIndex(QList<MenuItem> products) : m_products(std::move(products)) {
    // The text and the places are megabytes written once, on pages the worker has never touched: each
    // asked for whole (an ASCII text needs no more than its characters) and as big pages, so that
    // thousands of page faults become a few.
    size_t length = 0;
    for (const MenuItem& item : m_products) {
        length += size_t(item.name().size()) + 2;
        if (item.category())
            length += size_t(item.category()->size()) + 1;
        for (const MenuVariant& variant : item.variants()) {
            length += size_t(variant.name.size()) + 1;
            for (const MenuModifier& modifier : variant.modifiers)
                length += size_t(modifier.name.size()) + 1;
        }
        for (const MenuModifier& modifier : item.modifiers())
            length += size_t(modifier.name.size()) + 1;
    }
    m_text.reserve(length);
    preferBigPages(m_text.data(), m_text.capacity());
    m_start.reserve(size_t(m_products.size()) + 1);
    m_nameEnd.reserve(size_t(m_products.size()));
    for (const MenuItem& item : m_products) {
        m_start.push_back(std::uint32_t(m_text.size()));
        // The words of MenuItem::searchText, in its order; lowering word by word gives the same text
        // as lowering the joined whole.
        appendLowerUtf8(item.name());
        m_nameEnd.push_back(std::uint32_t(m_text.size()));
        if (item.category())
            appendWord(*item.category());
        for (const MenuVariant& variant : item.variants()) {
            appendWord(variant.name);
            for (const MenuModifier& modifier : variant.modifiers)
                appendWord(modifier.name);
        }
        for (const MenuModifier& modifier : item.modifiers())
            appendWord(modifier.name);
        m_text.push_back(kLineEnd);
    }
    m_start.push_back(std::uint32_t(m_text.size()));

    // Counting, then placing: each pair's places come out in rising order.
    m_pairStart.assign(kPairs + 1, 0);
    for (size_t i = 0; i + 1 < m_text.size(); ++i)
        ++m_pairStart[pairAt(m_text, i) + 1];
    for (size_t k = 0; k < kPairs; ++k)
        m_pairStart[k + 1] += m_pairStart[k];
    // Every place is set below: no need to clear them first.
    m_pairAt.reset(new std::uint32_t[m_pairStart[kPairs]]);
    preferBigPages(m_pairAt.get(), m_pairStart[kPairs] * sizeof(std::uint32_t));
    std::vector<std::uint32_t> next(m_pairStart.begin(), m_pairStart.end() - 1);
    for (size_t i = 0; i + 1 < m_text.size(); ++i)
        m_pairAt[next[pairAt(m_text, i)]++] = std::uint32_t(i);
}

void MenuSearchIndex::appendWord(const QString& word) {
    m_text.push_back(' ');
    appendLowerUtf8(word);
}

void MenuSearchIndex::appendLowerUtf8(const QString& text) {
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QByteArray lowered = text.toLower().toUtf8();
        m_text.append(lowered.constData(), size_t(lowered.size()));
        return;
    }
    for (const QChar c : text) {
        const char byte = char(c.unicode());
        m_text.push_back(byte >= 'A' && byte <= 'Z' ? char(byte + ('a' - 'A')) : byte);
    }
}

bool MenuSearchIndex::covers(const QList<MenuItem>& products) const {
    if (products.size() != m_products.size())
        return false;
    if (products.constData() == m_products.constData())
        return true;
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (!products[i].sameRecord(m_products[i]))
            return false;
    }
    return true;
}

MenuItems MenuSearchIndex::search(const QString& q) const {
    const auto sameQuery = [&](const std::pair<QString, MenuItems>& kept) { return kept.first == q; };
    {
        const std::lock_guard lock(m_keptLock);
        const auto kept = std::find_if(m_kept.begin(), m_kept.end(), sameQuery);
        if (kept != m_kept.end()) {
            std::rotate(m_kept.begin(), kept, kept + 1);
            return m_kept.front().second;
        }
    }
    MenuItems found = find(q);
    const std::lock_guard lock(m_keptLock);
    if (std::none_of(m_kept.begin(), m_kept.end(), sameQuery)) {
        m_kept.emplace_front(q, found);
        m_keptRows += size_t(found.size());
        while (m_kept.size() > 1 && (m_kept.size() > kKeptSearches || m_keptRows > kKeptRows)) {
            m_keptRows -= size_t(m_kept.back().second.size());
            m_kept.pop_back();
        }
    }
    return found;
}

size_t MenuSearchIndex::keptSearches() const {
    const std::lock_guard lock(m_keptLock);
    return m_kept.size();
}

size_t MenuSearchIndex::keptRows() const {
    const std::lock_guard lock(m_keptLock);
    return m_keptRows;
}

MenuItems MenuSearchIndex::find(const QString& q) const {
    const QByteArray needle = q.toUtf8();
    const size_t m = size_t(needle.size());
    const size_t size = m_text.size();
    // Rows whose name holds the query, then the others; each in the products' order.
    std::vector<std::uint32_t> nameHits;
    std::vector<std::uint32_t> otherHits;
    if (m == 0 || needle.contains(kLineEnd)) {
        // A line break would match across items; such a query goes the slow, exact way.
        for (qsizetype i = 0; i < m_products.size(); ++i) {
            const MenuItem& item = m_products[i];
            if (item.lowerName().contains(q))
                nameHits.push_back(std::uint32_t(i));
            else if (item.searchText().contains(q))
                otherHits.push_back(std::uint32_t(i));
        }
        nameHits.insert(nameHits.end(), otherHits.begin(), otherHits.end());
        return MenuItems(m_products, std::move(nameHits));
    }
    size_t index = 0; // the item whose line holds the candidate
    // Takes a candidate start in rising order; gives where the next candidate may start.
    const auto take = [&](size_t at) -> size_t {
        if (at + m > size || std::memcmp(m_text.data() + at, needle.constData(), m) != 0)
            return at + 1;
        while (m_start[index + 1] <= at)
            ++index;
        // The first match in an item tells both groups apart: a match inside the name comes first.
        (at + m <= m_nameEnd[index] ? nameHits : otherHits).push_back(std::uint32_t(index));
        return m_start[++index];
    };

    if (m == 1) {
        for (size_t from = 0; from < size;) {
            const void* seen = std::memchr(m_text.data() + from, needle[0], size - from);
            if (!seen)
                break;
            from = take(size_t(static_cast<const char*>(seen) - m_text.data()));
        }
    } else {
        // Only where the query's rarest pair stands can the query start (that many bytes before).
        size_t offset = 0;
        size_t pair = pairAt(std::string_view(needle.constData(), m), 0);
        for (size_t j = 1; j + 1 < m; ++j) {
            const size_t other = pairAt(std::string_view(needle.constData(), m), j);
            if (m_pairStart[other + 1] - m_pairStart[other] < m_pairStart[pair + 1] - m_pairStart[pair]) {
                pair = other;
                offset = j;
            }
        }
        size_t from = 0;
        for (std::uint32_t k = m_pairStart[pair]; k < m_pairStart[pair + 1]; ++k) {
            const size_t place = m_pairAt[k];
            if (place < from + offset)
                continue;
            from = take(place - offset);
        }
    }
    nameHits.insert(nameHits.end(), otherHits.begin(), otherHits.end());
    return MenuItems(m_products, std::move(nameHits));
}
