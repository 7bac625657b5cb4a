#pragma once

// The menu read straight from the bytes of an initial-data reply, in one pass, without the decoded
// document in between: for a menu of 20,000 items that document takes ten times the reply's size
// and most of the reading time.
//
// It reads only what it reads exactly as Menu::fromEnvelope reads the decoded document. Anything it
// is not sure of gives none, and the caller takes the long way: bytes that are not strict JSON, text
// that is not plain UTF-8, a key that a record reads given twice, numbers at the edges of their
// range, nesting deeper than a menu's. A value of an odd type where a text or a price stands (a
// number as an id, an object as a name) is handed to the document reader on its own, so it reads
// as it always did.

#include "features/pos/menu/model/menu.h"

#include <QByteArrayView>

#include <optional>

// A list of items that starts this many bytes or more before the reply's end is read in two halves,
// the second on a worker (or here, when no thread is free); `used` says whether the halves were joined.
struct DirectMenuSplit {
    qsizetype fromBytes = 1 << 20;
    bool used = false;
};

// The menu comes without its search index: Menu::searchIndex builds it when asked.
std::optional<Menu> readMenuDirectly(QByteArrayView bytes, DirectMenuSplit* split = nullptr);
