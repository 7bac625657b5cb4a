#pragma once

#include <QByteArray>

// A reply in the server's shape: categories, products with variants and add-ons, a quick menu.
inline const QByteArray kSampleMenuReply = R"({
  "data": {
    "categories": [{"id": "cat-starters", "name": "Starters"}, {"id": 6, "name": "Drinks"}, "junk"],
    "products": [
      {"id": "itm-momo", "name": "Chicken Momo", "category_id": "cat-starters", "price": 320,
       "category": "Starters", "isTaxExempt": false,
       "variants": [
         {"id": "var-steamed", "name": "Steamed", "price": 320,
          "modifiers": [{"id": "mod-chutney", "name": "Extra chutney", "price": 30}]},
         {"id": "var-fried", "name": "Fried", "price": 350,
          "modifiers": [{"id": "mod-chutney", "name": "Extra chutney", "price": 30}]}],
       "modifiers": [],
       "printingAreas": [{"id": "pa-kitchen", "name": "Kitchen"}]},
      {"id": "itm-water", "name": "Bottled Water", "category_id": 6, "price": "60.50",
       "category": "Drinks", "isTaxExempt": true, "variants": [],
       "modifiers": [{"id": "mod-ice", "name": "No ice", "price": 0}], "printingAreas": []},
      42,
      {"id": "itm-bare", "name": "Mystery", "price": 0}
    ],
    "quickmenu": [
      {"id": "itm-water", "name": "Bottled Water", "category_id": 6, "price": 60}
    ]
  }
})";
