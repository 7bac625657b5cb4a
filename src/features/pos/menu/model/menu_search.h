#pragma once

#include "features/pos/menu/model/menu.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The products' search texts laid end to end in UTF-8, one line per item, with the places of every
// pair of adjacent bytes. A keystroke then only compares the query at the places of its rarest pair
// instead of searching every item. UTF-8 keeps substring matches exact: a match of the query's bytes
// is a match of its characters.
class MenuSearchIndex {
public:
    explicit MenuSearchIndex(QList<MenuItem> products);

    // `q` is trimmed, lower-cased and not empty. The items whose name contains it, then the others
    // whose search text contains it, each group in the products' order. The last searches are kept:
    // one made ahead of a keystroke, or one a Backspace goes back to, is not made again.
    MenuItems search(const QString& q) const;

    static constexpr size_t kKeptSearches = 64;
    static constexpr size_t kKeptRows = size_t(1) << 20; // rows held by them all, 4 MB
    size_t keptSearches() const;
    size_t keptRows() const;

    // Whether the index was built over this very list (not a changed copy of it).
    bool covers(const QList<MenuItem>& products) const;

private:
    MenuItems find(const QString& q) const;
    void appendWord(const QString& word);
    void appendLowerUtf8(const QString& text);

    QList<MenuItem> m_products;
    std::string m_text;                   // "<search text>\n" per item
    std::vector<std::uint32_t> m_start;   // where each item's line begins; one more at the end
    std::vector<std::uint32_t> m_nameEnd; // where its lower-cased name ends inside the line
    // The places of each byte pair (first byte * 256 + second) in m_text, in rising order: those of
    // pair k are m_pairAt[m_pairStart[k]] up to m_pairAt[m_pairStart[k + 1]].
    std::vector<std::uint32_t> m_pairStart;
    std::unique_ptr<std::uint32_t[]> m_pairAt;

    // The latest first. Searches may come from any thread.
    mutable std::mutex m_keptLock;
    mutable std::deque<std::pair<QString, MenuItems>> m_kept;
    mutable size_t m_keptRows = 0;
};
