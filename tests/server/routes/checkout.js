// Checkout: the three settle calls, the payment modes, the customer search and the loyalty rewards.
// Settled bills are numbered from 501 and kept in data.settlements with the body as it came.

const PAYMENT_MODES = [
    { id: 'pm-cash', name: 'Cash', isDefault: true, isSystem: false, iconKey: 'cash' },
    { id: 'pm-card', name: 'Card', isDefault: false, isSystem: false, iconKey: 'card' },
    { id: 'pm-fonepay', name: 'Fonepay QR', isDefault: false, isSystem: false, iconKey: 'qr' },
    { id: 'pm-credit', name: 'Credit', isDefault: false, isSystem: true, iconKey: '' },
    { id: 'pm-loyalty', name: 'Loyalty', isDefault: false, isSystem: true, iconKey: 'loyalty' },
];

const CUSTOMERS = [
    {
        id: 'cus-anita', name: 'Anita Gurung', phoneNumber: '9801000001', email: 'anita@example.com',
        loyaltyPoints: 250, creditEnabled: false, creditLimit: 0, creditBalance: 0,
    },
    {
        id: 'cus-bikram', name: 'Bikram Thapa', phoneNumber: '9801000002',
        loyaltyPoints: 0, creditEnabled: true, creditLimit: 5000, creditBalance: 1200,
    },
    { id: 'cus-sita', name: 'Sita Rai', phone: '9801000003', loyaltyPoints: 0, creditEnabled: false },
];

const REWARDS = [
    {
        id: 'rw-free-jamun', name: 'Free Gulab Jamun', pointCost: 100, type: 'FREE_ITEM',
        freeMenuItemId: 'itm-gulab-jamun', menuItem: { id: 'itm-gulab-jamun', name: 'Gulab Jamun', price: 180 },
        isActive: true,
    },
    { id: 'rw-ten-off', name: 'Ten percent off', pointCost: 200, type: 'PERCENTAGE_DISCOUNT', discountPercent: 10 },
    { id: 'rw-rs-100', name: 'Rs 100 off', pointCost: 100, type: 'FIXED_DISCOUNT', discountAmount: 100, isActive: true },
    { id: 'rw-retired', name: 'Old reward', pointCost: 50, type: 'FIXED_DISCOUNT', discountAmount: 50, isActive: false },
];

const clone = (v) => JSON.parse(JSON.stringify(v));

module.exports = (api) => {
    const { state, sessionOf, ownRestaurant, requireObject, HttpError } = api;

    // Checks what every settle carries and keeps it; answers with the bill's number.
    function settled(ctx, kind, problems) {
        const session = sessionOf(ctx.req);
        const body = requireObject(ctx.body);
        if (!Array.isArray(body.payments)) problems.push('payments must be a list');
        for (const p of Array.isArray(body.payments) ? body.payments : []) {
            if (!p || typeof p.method !== 'string' || typeof p.amount !== 'number') {
                problems.push('each payment needs a method and an amount');
                break;
            }
        }
        if (problems.length) throw new HttpError(400, problems);
        const data = state.data;
        const number = String(501 + data.settlements.length);
        data.settlements.push({ kind, orderNumber: number, restaurantId: session.restaurantId, body });
        return number;
    }

    // A settled table session closes: every table that shared it turns free.
    function closeTableSession(sessionId) {
        const sessions = state.data.tableSessions || {};
        for (const [tableId, open] of Object.entries(sessions)) {
            if (open.id !== sessionId) continue;
            delete sessions[tableId];
            const table = state.data.tables.find((t) => t.id === tableId);
            if (!table) continue;
            Object.assign(table, {
                status: 'free', orderStats: { currentTotal: 0, pending: 0, served: 0 }, orderNumbers: [],
                itemNames: [], customerName: null, mergedWith: [],
            });
        }
    }

    function customersReply(list) {
        return list.map(clone);
    }

    return {
        routes: [
            ['POST', /^\/pos-checkout\/quick-bill$/, (ctx) => {
                const body = ctx.body || {};
                const problems = Array.isArray(body.items) && body.items.length ? [] : ['The bill has no items.'];
                const number = settled(ctx, 'quick-bill', problems);
                return { status: 201, body: { data: { order: { id: `bill-${number}`, orderNumber: number } } } };
            }],
            ['POST', /^\/pos-checkout$/, (ctx) => {
                const body = ctx.body || {};
                const problems = typeof body.tableSessionId === 'string' && body.tableSessionId
                    ? [] : ['tableSessionId must be a text'];
                const number = settled(ctx, 'table', problems);
                closeTableSession(body.tableSessionId);
                return { status: 201, body: { data: { orderNumber: number } } };
            }],
            ['POST', /^\/pos-checkout\/takeaway-delivery$/, (ctx) => {
                const body = ctx.body || {};
                const problems = typeof body.orderId === 'string' && body.orderId ? [] : ['orderId must be a text'];
                const number = settled(ctx, 'takeaway', problems);
                return { status: 201, body: { data: { orderNumber: number } } };
            }],
            ['GET', /^\/finance-payment-mode\/list$/, (ctx) => {
                const url = new URL(ctx.req.url, 'https://localhost');
                ownRestaurant(ctx, encodeURIComponent(url.searchParams.get('restaurantId') || ''));
                return { body: { data: clone(state.data.paymentModes) } };
            }],
            // The search answers with the list one level deeper than the full list does, as the
            // restaurant's server does.
            ['GET', /^\/pos-customers\/search$/, (ctx) => {
                sessionOf(ctx.req);
                const url = new URL(ctx.req.url, 'https://localhost');
                const query = (url.searchParams.get('query') || '').trim().toLowerCase();
                const found = state.data.customers.filter((c) => c.name.toLowerCase().includes(query) ||
                    (c.phoneNumber || c.phone || '').includes(query));
                return { body: { data: { data: customersReply(found), total: found.length } } };
            }],
            ['GET', /^\/pos-customers\/all$/, (ctx) => {
                sessionOf(ctx.req);
                const url = new URL(ctx.req.url, 'https://localhost');
                const limit = Number.parseInt(url.searchParams.get('limit') || '30', 10);
                return { body: { data: customersReply(state.data.customers.slice(0, limit)) } };
            }],
            ['GET', /^\/admin-loyalty\/rewards$/, (ctx) => {
                sessionOf(ctx.req);
                return { body: { data: clone(state.data.rewards) } };
            }],
        ],
        reset(data) {
            data.paymentModes = clone(PAYMENT_MODES);
            data.customers = clone(CUSTOMERS);
            data.rewards = clone(REWARDS);
            data.settlements = [];
        },
    };
};
