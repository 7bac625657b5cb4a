'use strict';
// The demo restaurant: a small Indian restaurant with a dining hall and a terrace. Everything the fake
// server hands out comes from here; build() returns a fresh copy so that a test can change its copy
// and a reset brings the original back.

const RESTAURANT_ID = 'rst-saffron-lane';

const restaurant = {
    id: RESTAURANT_ID,
    name: 'Saffron Lane Kitchen',
    currency: 'Rs',
    address: '14 Mill Road, Riverside',
    taxRegistrationNumber: 'TRN-204-881-37',
    loyaltyName: 'Saffron Points',
    enableTableService: true,
    enableTakeaway: true,
    askGuestCount: true,
    taxEnabled: true,
    taxName: 'VAT',
    taxPercent: 13,
    taxInclusive: false,
    taxApplyAll: true,
};

const CASHIER_PERMISSIONS = [
    'MANAGE_CHECKOUT',
    'READ_TABLES',
    'MANAGE_ORDERS',
    'MANAGE_PRINTERS',
    'CANCEL_ORDER_ITEM',
    'MANAGE_TABLE_SESSIONS',
    'COMP_ITEM',
    'OPEN_CLOSE_CASH_DRAWER',
    'READ_CASH_DRAWER',
];

// PINs are demo values for a test server on loopback only.
const staff = [
    {
        id: 'stf-asha',
        name: 'Asha Rai',
        username: 'cashier',
        pin: '1234',
        roleKind: 'CASHIER',
        permissions: CASHIER_PERMISSIONS,
    },
    {
        id: 'stf-bikash',
        name: 'Bikash Lama',
        username: 'waiter',
        pin: '2222',
        roleKind: 'WAITER',
        permissions: ['READ_TABLES', 'MANAGE_ORDERS'],
    },
    {
        id: 'stf-chris',
        name: 'Chris Dunn',
        username: 'trainee',
        pin: '3333',
        roleKind: 'CASHIER',
        permissions: ['READ_TABLES', 'MANAGE_ORDERS', 'READ_CASH_DRAWER'],
    },
];

const printAreas = [
    { id: 'pa-kitchen', name: 'Kitchen', iconKey: 'kitchen' },
    { id: 'pa-bar', name: 'Bar', iconKey: 'bar' },
];

const KITCHEN = [{ id: 'pa-kitchen', name: 'Kitchen' }];
const BAR = [{ id: 'pa-bar', name: 'Bar' }];

const categories = [
    { id: 'cat-starters', name: 'Starters' },
    { id: 'cat-mains', name: 'Mains' },
    { id: 'cat-breads', name: 'Breads' },
    { id: 'cat-rice', name: 'Rice' },
    { id: 'cat-desserts', name: 'Desserts' },
    { id: 'cat-drinks', name: 'Drinks' },
];

const mod = (id, name, price) => ({ id, name, price });
const variant = (id, name, price, modifiers = []) => ({ id, name, price, modifiers });

function item(id, name, categoryId, price, opts = {}) {
    const category = categories.find((c) => c.id === categoryId);
    return {
        id,
        name,
        category_id: categoryId,
        price,
        category: category.name,
        isTaxExempt: opts.isTaxExempt === true,
        variants: opts.variants || [],
        modifiers: opts.modifiers || [],
        printingAreas: opts.printingAreas || (categoryId === 'cat-drinks' ? BAR : KITCHEN),
    };
}

const extraChutney = mod('mod-extra-chutney', 'Extra chutney', 30);
const extraGravy = mod('mod-extra-gravy', 'Extra gravy', 80);
const extraSpicy = mod('mod-extra-spicy', 'Extra spicy', 0);
const extraRoti = mod('mod-extra-roti', 'Extra roti', 40);
const extraRice = mod('mod-extra-rice', 'Extra rice', 60);
const raita = mod('mod-raita', 'Raita', 60);
const boiledEgg = mod('mod-boiled-egg', 'Boiled egg', 40);
const noIce = mod('mod-no-ice', 'No ice', 0);

const products = [
    // Starters
    item('itm-samosa', 'Vegetable Samosa', 'cat-starters', 180, { modifiers: [extraChutney] }),
    item('itm-chicken-momo', 'Chicken Momo', 'cat-starters', 320, {
        variants: [
            variant('var-chicken-momo-steamed', 'Steamed', 320, [extraChutney]),
            variant('var-chicken-momo-fried', 'Fried', 350, [extraChutney]),
            variant('var-chicken-momo-jhol', 'Jhol', 380),
        ],
    }),
    item('itm-veg-momo', 'Veg Momo', 'cat-starters', 280, {
        variants: [
            variant('var-veg-momo-steamed', 'Steamed', 280, [extraChutney]),
            variant('var-veg-momo-fried', 'Fried', 310, [extraChutney]),
        ],
    }),
    item('itm-paneer-tikka', 'Paneer Tikka', 'cat-starters', 420, { modifiers: [extraChutney, extraSpicy] }),
    item('itm-chicken-65', 'Chicken 65', 'cat-starters', 390, { modifiers: [extraSpicy] }),
    item('itm-onion-bhaji', 'Onion Bhaji', 'cat-starters', 220),
    item('itm-tandoori-chicken', 'Tandoori Chicken', 'cat-starters', 520, {
        variants: [variant('var-tandoori-half', 'Half', 520), variant('var-tandoori-full', 'Full', 950)],
    }),
    // Mains
    item('itm-butter-chicken', 'Butter Chicken', 'cat-mains', 650, { modifiers: [extraGravy, extraSpicy] }),
    item('itm-tikka-masala', 'Chicken Tikka Masala', 'cat-mains', 620, {
        modifiers: [extraGravy, extraSpicy],
    }),
    item('itm-rogan-josh', 'Lamb Rogan Josh', 'cat-mains', 780, { modifiers: [extraGravy] }),
    item('itm-palak-paneer', 'Palak Paneer', 'cat-mains', 520),
    item('itm-dal-makhani', 'Dal Makhani', 'cat-mains', 420),
    item('itm-chana-masala', 'Chana Masala', 'cat-mains', 380, { modifiers: [extraSpicy] }),
    item('itm-fish-curry', 'Goan Fish Curry', 'cat-mains', 720),
    item('itm-kadai-paneer', 'Kadai Paneer', 'cat-mains', 540),
    item('itm-thali', 'Thali', 'cat-mains', 650, {
        variants: [
            variant('var-thali-veg', 'Veg', 650, [extraRoti, extraRice]),
            variant('var-thali-chicken', 'Chicken', 850, [extraRoti, extraRice]),
            variant('var-thali-mutton', 'Mutton', 950, [extraRoti, extraRice]),
        ],
    }),
    // Breads
    item('itm-plain-naan', 'Plain Naan', 'cat-breads', 80),
    item('itm-butter-naan', 'Butter Naan', 'cat-breads', 100),
    item('itm-garlic-naan', 'Garlic Naan', 'cat-breads', 120),
    item('itm-cheese-naan', 'Cheese Naan', 'cat-breads', 180),
    item('itm-tandoori-roti', 'Tandoori Roti', 'cat-breads', 60),
    item('itm-laccha-paratha', 'Laccha Paratha', 'cat-breads', 110),
    // Rice
    item('itm-steamed-rice', 'Steamed Rice', 'cat-rice', 180),
    item('itm-jeera-rice', 'Jeera Rice', 'cat-rice', 220),
    item('itm-veg-pulao', 'Veg Pulao', 'cat-rice', 280),
    item('itm-biryani', 'Biryani', 'cat-rice', 450, {
        variants: [
            variant('var-biryani-veg', 'Veg', 450, [raita]),
            variant('var-biryani-chicken', 'Chicken', 550, [raita, boiledEgg]),
            variant('var-biryani-mutton', 'Mutton', 680, [raita, boiledEgg]),
        ],
    }),
    item('itm-egg-fried-rice', 'Egg Fried Rice', 'cat-rice', 320),
    item('itm-lemon-rice', 'Lemon Rice', 'cat-rice', 240),
    // Desserts
    item('itm-gulab-jamun', 'Gulab Jamun', 'cat-desserts', 180),
    item('itm-rasmalai', 'Rasmalai', 'cat-desserts', 220),
    item('itm-kulfi', 'Kulfi', 'cat-desserts', 200, {
        variants: [
            variant('var-kulfi-mango', 'Mango', 200),
            variant('var-kulfi-pistachio', 'Pistachio', 220),
        ],
    }),
    item('itm-gajar-halwa', 'Gajar Halwa', 'cat-desserts', 240),
    item('itm-ice-cream', 'Vanilla Ice Cream', 'cat-desserts', 150, {
        modifiers: [mod('mod-chocolate-sauce', 'Chocolate sauce', 40)],
    }),
    // Drinks
    item('itm-masala-chai', 'Masala Chai', 'cat-drinks', 90),
    item('itm-lassi', 'Lassi', 'cat-drinks', 180, {
        variants: [
            variant('var-lassi-sweet', 'Sweet', 180),
            variant('var-lassi-salted', 'Salted', 170),
            variant('var-lassi-mango', 'Mango', 220),
        ],
    }),
    item('itm-lime-soda', 'Fresh Lime Soda', 'cat-drinks', 150, {
        variants: [
            variant('var-lime-soda-sweet', 'Sweet', 150, [noIce]),
            variant('var-lime-soda-salted', 'Salted', 150, [noIce]),
        ],
    }),
    item('itm-cola', 'Cola', 'cat-drinks', 120, { modifiers: [noIce] }),
    // Handed over at the counter: no kitchen or bar ticket, and no tax.
    item('itm-water', 'Bottled Water', 'cat-drinks', 60, { isTaxExempt: true, printingAreas: [] }),
    item('itm-filter-coffee', 'Filter Coffee', 'cat-drinks', 130),
    item('itm-lager', 'Lager Beer', 'cat-drinks', 450, {
        variants: [variant('var-lager-pint', 'Pint', 450), variant('var-lager-bottle', 'Bottle 650 ml', 550)],
    }),
    item('itm-house-red', 'House Red Wine', 'cat-drinks', 550, {
        variants: [variant('var-red-glass', 'Glass', 550), variant('var-red-bottle', 'Bottle', 2800)],
    }),
];

const QUICK_MENU_IDS = [
    'itm-chicken-momo',
    'itm-butter-chicken',
    'itm-dal-makhani',
    'itm-garlic-naan',
    'itm-butter-naan',
    'itm-biryani',
    'itm-masala-chai',
    'itm-lassi',
];

const spaces = [
    { id: 'sp-hall', name: 'Main Hall' },
    { id: 'sp-terrace', name: 'Terrace' },
];

function table(id, name, capacity, spaceId, busy = null) {
    const t = {
        id,
        table_name: name,
        table_capacity: capacity,
        status: busy ? 'busy' : 'free',
        spaceId,
        orderStats: { currentTotal: 0, pending: 0, served: 0 },
        lastUpdated: null,
        orderNumbers: [],
        customerName: null,
        itemNames: [],
        mergedWith: [],
    };
    if (busy) {
        t.orderStats = { currentTotal: busy.total, pending: busy.pending, served: busy.served };
        t.lastUpdated = new Date(Date.now() - busy.minutesAgo * 60000).toISOString();
        t.orderNumbers = busy.orders;
        t.customerName = busy.customer || null;
        t.itemNames = busy.items;
    }
    return t;
}

function buildTables() {
    const tables = [
        table('tbl-t1', 'T1', 2, 'sp-hall'),
        table('tbl-t2', 'T2', 4, 'sp-hall', {
            total: 1460, pending: 2, served: 3, minutesAgo: 25, orders: ['104'],
            customer: 'Mr Shrestha', items: ['Chicken Momo', 'Butter Chicken', 'Garlic Naan'],
        }),
        table('tbl-t3', 'T3', 4, 'sp-hall'),
        table('tbl-t4', 'T4', 6, 'sp-hall'),
        table('tbl-t5', 'T5', 4, 'sp-hall', {
            total: 2890, pending: 0, served: 7, minutesAgo: 55, orders: ['101', '106'],
            items: ['Thali', 'Biryani', 'Lassi'],
        }),
        table('tbl-t6', 'T6', 4, 'sp-hall', {
            total: 0, pending: 0, served: 0, minutesAgo: 55, orders: [], items: [],
        }),
        table('tbl-t7', 'T7', 2, 'sp-hall'),
        table('tbl-t8', 'T8', 8, 'sp-hall'),
        table('tbl-r1', 'R1', 2, 'sp-terrace'),
        table('tbl-r2', 'R2', 4, 'sp-terrace'),
        table('tbl-r3', 'R3', 4, 'sp-terrace', {
            total: 640, pending: 1, served: 1, minutesAgo: 8, orders: ['107'],
            items: ['Lager Beer', 'Chicken 65'],
        }),
        table('tbl-r4', 'R4', 6, 'sp-terrace'),
    ];
    // T5 and T6 were pushed together for a party of eight.
    tables.find((t) => t.id === 'tbl-t5').mergedWith = [{ id: 'tbl-t6', name: 'T6' }];
    tables.find((t) => t.id === 'tbl-t6').mergedWith = [{ id: 'tbl-t5', name: 'T5' }];
    return tables;
}

// printerPorts: the loopback ports of the two demo printers (kitchen first, then bar).
function buildPrinters(printerPorts) {
    const area = (id) => {
        const a = printAreas.find((p) => p.id === id);
        return { id: a.id, name: a.name, iconKey: a.iconKey };
    };
    return [
        {
            id: 'prn-kitchen',
            name: 'Kitchen printer',
            ipAddress: '127.0.0.1',
            port: printerPorts[0],
            isEnabled: true,
            printingAreaId: 'pa-kitchen',
            printingArea: area('pa-kitchen'),
        },
        {
            id: 'prn-bar',
            name: 'Bar printer',
            ipAddress: '127.0.0.1',
            port: printerPorts[1],
            isEnabled: true,
            printingAreaId: 'pa-bar',
            printingArea: area('pa-bar'),
        },
    ];
}

const billSettings = {
    showRestaurantName: true,
    showAddress: true,
    showPhone: true,
    showTaxNumber: true,
    showBillNumber: true,
    showDateTime: true,
    showTable: true,
    showCashier: true,
    showCustomerName: false,
    showModifiers: true,
    showItemNotes: false,
    showSubtotal: true,
    showDiscount: true,
    showGrandTotal: true,
    showPaymentMethod: true,
    showChangeDue: true,
    footerEnabled: true,
    footerText: 'Thank you for dining with us!',
    paperWidth: 80,
    feedLines: 3,
    autoCut: true,
};

const kotSettings = {
    showKotNumber: true,
    showOrderType: true,
    showTable: true,
    showWaiter: true,
    showTime: true,
    showItemRemarks: true,
    showKotRemarks: true,
    paperWidth: 80,
    feedLines: 3,
    autoCut: true,
    footerEnabled: false,
    footerText: null,
};

function build(printerPorts) {
    const clone = (v) => JSON.parse(JSON.stringify(v));
    const menuProducts = clone(products);
    return {
        restaurant: clone(restaurant),
        staff: clone(staff),
        menu: {
            categories: clone(categories),
            products: menuProducts,
            quickmenu: QUICK_MENU_IDS.map((id) => clone(menuProducts.find((p) => p.id === id))),
        },
        menuVersion: '1',
        spaces: clone(spaces),
        tables: buildTables(),
        printAreas: printAreas.map((a) => ({ id: a.id, name: a.name })),
        printers: buildPrinters(printerPorts),
        billSettings: clone(billSettings),
        kotSettings: clone(kotSettings),
    };
}

module.exports = { build, RESTAURANT_ID };
