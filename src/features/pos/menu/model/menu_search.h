#pragma once

#include "features/pos/menu/model/menu.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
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
    // whose search text contains it, each group in the products' order.
    MenuItems search(const QString& q) const;

    // Whether the index was built over this very list (not a changed copy of it).
    bool covers(const QList<MenuItem>& products) const;

private:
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
};
