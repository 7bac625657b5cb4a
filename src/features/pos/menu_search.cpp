#include "features/pos/menu_search.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kLineEnd = '\n';

} // namespace

MenuSearchIndex::MenuSearchIndex(QList<MenuItem> products) : m_products(std::move(products)) {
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
    for (const unsigned char c : m_text)
        ++m_byteCount[c];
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

void MenuSearchIndex::search(const QString& q, QList<MenuItem>& byName, QList<MenuItem>& byOther) const {
    const QByteArray needle = q.toUtf8();
    const size_t m = size_t(needle.size());
    const size_t size = m_text.size();
    if (m == 0 || needle.contains(kLineEnd)) {
        // A line break would match across items; such a query goes the slow, exact way.
        for (const MenuItem& item : m_products) {
            if (item.lowerName().contains(q))
                byName.append(item);
            else if (item.searchText().contains(q))
                byOther.append(item);
        }
        return;
    }
    // A query with a rare byte is found fastest by jumping from one sighting of that byte to the
    // next; one made of common letters by memmem's shift table.
    size_t pivot = 0;
    for (size_t j = 1; j < m; ++j) {
        if (m_byteCount[uchar(needle[j])] < m_byteCount[uchar(needle[pivot])])
            pivot = j;
    }
    const bool rarePivot = size_t(m_byteCount[uchar(needle[pivot])]) * 32 < size;
    const char* base = m_text.data();
    // The start of the first match at or after `from`, or `size`.
    const auto nextMatch = [&](size_t from) -> size_t {
        if (!rarePivot) {
            const void* seen = memmem(base + from, size - from, needle.constData(), m);
            return seen ? size_t(static_cast<const char*>(seen) - base) : size;
        }
        while (from + m <= size) {
            const void* seen = std::memchr(base + from + pivot, needle[pivot], size - m - from + 1);
            if (!seen)
                break;
            const size_t candidate = size_t(static_cast<const char*>(seen) - base) - pivot;
            if (std::memcmp(base + candidate, needle.constData(), m) == 0)
                return candidate;
            from = candidate + 1;
        }
        return size;
    };

    std::vector<std::uint32_t> nameHits;
    std::vector<std::uint32_t> otherHits;
    size_t from = 0;   // no match starts before this
    size_t index = 0;  // the item whose line holds `from`
    while (from + m <= size) {
        const size_t at = nextMatch(from);
        if (at >= size)
            break;
        while (m_start[index + 1] <= at)
            ++index;
        // The first match in an item tells both groups apart: a match inside the name comes first.
        (at + m <= m_nameEnd[index] ? nameHits : otherHits).push_back(std::uint32_t(index));
        from = m_start[++index];
    }
    byName.reserve(byName.size() + qsizetype(nameHits.size()));
    for (const std::uint32_t i : nameHits)
        byName.append(m_products[qsizetype(i)]);
    byOther.reserve(byOther.size() + qsizetype(otherHits.size()));
    for (const std::uint32_t i : otherHits)
        byOther.append(m_products[qsizetype(i)]);
}
