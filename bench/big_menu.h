#pragma once

// A very large menu in the shape of the "/pos-core/initial-data" reply, for the benchmarks that load,
// search and show it.

#include <QByteArray>

namespace big_menu {

constexpr int kItems = 20000;
constexpr int kCategories = 200;

// `items` products in `categories` categories: a third with three variants of two add-ons each, three
// quarters with two add-ons of their own, and a quick menu of the first 24. Compact JSON; 20,000
// items make about 8.5 MB.
QByteArray generatedReply(int items = kItems, int categories = kCategories);

} // namespace big_menu
