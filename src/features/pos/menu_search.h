#pragma once

#include "features/pos/menu.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The products' search texts laid end to end in UTF-8, one line per item, so that a keystroke is one
// scan of a few megabytes instead of one string search per item. UTF-8 keeps substring matches
// exact: a match of the query's bytes is a match of its characters.
class MenuSearchIndex {
public:
    explicit MenuSearchIndex(QList<MenuItem> products);

    // `q` is trimmed, lower-cased and not empty. Items whose name contains it go to `byName`, the
    // others whose search text contains it to `byOther`, each in the products' order.
    void search(const QString& q, QList<MenuItem>& byName, QList<MenuItem>& byOther) const;

    // Whether the index was built over this very list (not a changed copy of it).
    bool covers(const QList<MenuItem>& products) const;

private:
    void appendWord(const QString& word);
    void appendLowerUtf8(const QString& text);

    QList<MenuItem> m_products;
    std::string m_text;                 // "<search text>\n" per item
    std::vector<std::uint32_t> m_start; // where each item's line begins; one more at the end
    std::vector<std::uint32_t> m_nameEnd; // where its lower-cased name ends inside the line
    std::array<std::uint32_t, 256> m_byteCount{}; // to look for the query's rarest byte
};
