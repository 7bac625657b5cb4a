'use strict';

// Tables: the open session of each busy demo table, matching the busy tiles of the demo floor (T2,
// T5 merged with T6, R3): the same order numbers, dishes, totals, pending items and served units.

const minutesAgo = (minutes) => new Date(Date.now() - minutes * 60000).toISOString();

const cashier = { id: 'stf-asha', fullName: 'Asha Rai' };
const waiter = { id: 'stf-bikash', fullName: 'Bikash Lama' };

function item(id, fields) {
    return {
        id,
        menuItemId: fields.menuItemId,
        itemNameAtOrder: fields.name,
        menuItem: { id: fields.menuItemId, name: fields.name },
        variant: fields.variant ? { name: fields.variant } : null,
        quantity: fields.quantity,
        price: fields.price,
        status: fields.status,
        note: fields.note || null,
        priority: fields.priority || 0,
        refundedQuantity: fields.refundedQuantity || 0,
        isComplimentary: fields.isComplimentary === true,
        orderItemModifiers: fields.modifiers || [],
    };
}

function buildSessions() {
    // T2: 640 + 120 + 700 = 1460; the complimentary Butter Chicken counts nothing. Two items are
    // still pending, three units served.
    const t2 = {
        id: 'ses-t2',
        table: { id: 'tbl-t2', name: 'T2' },
        guestCount: 3,
        openedBy: cashier,
        isMerged: false,
        mergedTables: [],
        orders: [{
            id: 'ord-104',
            orderNumber: '104',
            createdAt: minutesAgo(25),
            staff: cashier,
            note: null,
            orderItems: [
                item('oi-104-1', { menuItemId: 'itm-chicken-momo', name: 'Chicken Momo', variant: 'Steamed',
                    quantity: 2, price: 640, status: 'SERVED' }),
                item('oi-104-2', { menuItemId: 'itm-garlic-naan', name: 'Garlic Naan', quantity: 1, price: 120,
                    status: 'SERVED' }),
                item('oi-104-3', { menuItemId: 'itm-chicken-momo', name: 'Chicken Momo', variant: 'Fried',
                    quantity: 2, price: 700, status: 'PREPARING', note: 'extra crispy',
                    modifiers: [{ modifier: { id: 'mod-extra-chutney', name: 'Extra chutney' }, count: 2 }] }),
                item('oi-104-4', { menuItemId: 'itm-butter-chicken', name: 'Butter Chicken', quantity: 1,
                    price: 650, status: 'PENDING', isComplimentary: true, priority: 1 }),
            ],
        }],
        tableHistories: [
            { type: 'OPEN', description: 'Table opened', itemNames: [], createdAt: minutesAgo(25), actionBy: cashier },
            { type: 'COMP', description: 'Made complimentary', item_names: ['Butter Chicken'],
                createdAt: minutesAgo(10), actionBy: cashier },
        ],
    };

    // T5 with T6: order 101 holds a Thali with a refund beside an identical one, and two Lassi items
    // that form one line (2 at 360 and 1 at 180); order 106 a Biryani and a complimentary Lassi.
    // 950 + 950 + 360 + 180 + 450 = 2890, seven units, all served.
    const t5 = {
        id: 'ses-t5',
        table: { id: 'tbl-t5', name: 'T5' },
        guestCount: 8,
        openedBy: waiter,
        isMerged: true,
        mergedTables: [{ table: { id: 'tbl-t5', name: 'T5' } }, { id: 'tbl-t6', name: 'T6' }],
        orders: [
            {
                id: 'ord-101',
                orderNumber: '101',
                createdAt: minutesAgo(55),
                staff: waiter,
                note: 'birthday party',
                orderItems: [
                    item('oi-101-1', { menuItemId: 'itm-thali', name: 'Thali', variant: 'Mutton', quantity: 1,
                        price: 950, status: 'SERVED' }),
                    item('oi-101-2', { menuItemId: 'itm-thali', name: 'Thali', variant: 'Mutton', quantity: 1,
                        price: 950, status: 'SERVED', refundedQuantity: 1 }),
                    item('oi-101-3', { menuItemId: 'itm-lassi', name: 'Lassi', variant: 'Sweet', quantity: 2,
                        price: 360, status: 'SERVED' }),
                    item('oi-101-4', { menuItemId: 'itm-lassi', name: 'Lassi', variant: 'Sweet', quantity: 1,
                        price: 180, status: 'SERVED' }),
                ],
            },
            {
                id: 'ord-106',
                orderNumber: '106',
                createdAt: minutesAgo(40),
                staff: cashier,
                note: null,
                orderItems: [
                    item('oi-106-1', { menuItemId: 'itm-biryani', name: 'Biryani', variant: 'Veg', quantity: 1,
                        price: 450, status: 'SERVED' }),
                    item('oi-106-2', { menuItemId: 'itm-lassi', name: 'Lassi', variant: 'Mango', quantity: 1,
                        price: 220, status: 'SERVED', isComplimentary: true }),
                ],
            },
        ],
        tableHistories: [
            { type: 'MERGE', description: 'Merged T5 with T6', item_names: [], createdAt: minutesAgo(56),
                actionBy: waiter },
            { type: 'REFUND', description: 'Refunded 1 item', itemNames: ['Thali (Mutton)'],
                createdAt: minutesAgo(30), actionBy: cashier },
        ],
    };

    // R3: a happy-hour pint at 250 served, Chicken 65 at 390 still pending: 640.
    const r3 = {
        id: 'ses-r3',
        table: { id: 'tbl-r3', name: 'R3' },
        guestCount: 2,
        openedBy: cashier,
        isMerged: false,
        mergedTables: [],
        orders: [{
            id: 'ord-107',
            orderNumber: '107',
            createdAt: minutesAgo(8),
            staff: cashier,
            note: null,
            orderItems: [
                item('oi-107-1', { menuItemId: 'itm-lager', name: 'Lager Beer', variant: 'Pint', quantity: 1,
                    price: 250, status: 'SERVED' }),
                item('oi-107-2', { menuItemId: 'itm-chicken-65', name: 'Chicken 65', quantity: 1, price: 390,
                    status: 'PENDING', modifiers: [{ name: 'Extra spicy' }] }),
            ],
        }],
        tableHistories: [],
    };

    // The merged pair share one session; each table reports itself as its table.
    const t6 = { ...JSON.parse(JSON.stringify(t5)), table: { id: 'tbl-t6', name: 'T6' } };
    return { 'tbl-t2': t2, 'tbl-t5': t5, 'tbl-t6': t6, 'tbl-r3': r3 };
}

module.exports = (api) => {
    const { state, sessionOf, requireObject, HttpError } = api;

    // An order of menu dishes for a table opens its session when it has none, or joins the open one
    // (a merged pair shares one), as the restaurant's server does; the floor tile counts it too.
    function orderCreated(order, ctx) {
        const lines = (order.items || []).filter((i) => typeof i.menuItemId === 'string');
        const table = order.tableId && state.data.tables.find((t) => t.id === order.tableId);
        if (!lines.length || !table) return;
        const staff = sessionOf(ctx.req).staff;
        const actor = { id: staff.id, fullName: staff.fullName || staff.name || '' };
        const sessions = state.data.tableSessions || (state.data.tableSessions = {});
        let own = sessions[order.tableId];
        if (!own) {
            own = {
                id: `ses-${order.id}`,
                table: { id: table.id, name: table.table_name },
                guestCount: Number.isInteger(order.guestCount) ? order.guestCount : 1,
                openedBy: actor,
                isMerged: false,
                mergedTables: [],
                orders: [],
                tableHistories: [{ type: 'OPEN', description: 'Table opened', itemNames: [],
                    createdAt: new Date().toISOString(), actionBy: actor }],
            };
            sessions[order.tableId] = own;
        }
        const products = (state.data.menu && state.data.menu.products) || [];
        const orderItems = lines.map((line, index) => {
            const product = products.find((p) => p.id === line.menuItemId) || { name: line.menuItemId, price: 0 };
            const variant = (product.variants || []).find((v) => v.id === line.variantId);
            const quantity = Number(line.quantity) || 1;
            return item(`${order.id}-${index + 1}`, {
                menuItemId: line.menuItemId, name: product.name, variant: variant ? variant.name : null,
                quantity, price: (variant ? variant.price : product.price) * quantity, status: 'PENDING',
                note: typeof line.note === 'string' ? line.note : null,
            });
        });
        own.orders.push({ id: order.id, orderNumber: order.orderNumber,
            createdAt: new Date(Date.now() + state.clockOffsetMs).toISOString(), // the clock its replies date by
            staff: actor, note: typeof order.note === 'string' ? order.note : null, orderItems });
        own.tableHistories.unshift({ type: 'ORDER', description: `Order #${order.orderNumber}`,
            itemNames: orderItems.map((i) => i.itemNameAtOrder), createdAt: new Date().toISOString(),
            actionBy: actor });
        const stats = table.orderStats || (table.orderStats = { currentTotal: 0, pending: 0, served: 0 });
        for (const i of orderItems) {
            stats.currentTotal += i.price;
            stats.pending += i.quantity;
            if (!table.itemNames.includes(i.itemNameAtOrder)) table.itemNames.push(i.itemNameAtOrder);
        }
    }

    return {
        orderCreated,
        routes: [
            // A table of the floor without guests answers a null session; a table the restaurant does
            // not have answers 404.
            ['GET', /^\/pos-tables\/session\/([^/]+)$/, (ctx, rawId) => {
                sessionOf(ctx.req);
                const tableId = decodeURIComponent(rawId);
                if (!state.data.tables.some((t) => t.id === tableId)) {
                    throw new HttpError(404, 'Table not found.');
                }
                return { body: { data: { session: state.data.tableSessions[tableId] || null } } };
            }],
        ],

        reset(data) {
            data.tableSessions = buildSessions();
        },

        control() {
            return {
                // {"tableId": "...", "session": {...} or null}: what that table's session reads as.
                'POST /table-session': (body) => {
                    const b = requireObject(body);
                    if (typeof b.tableId !== 'string' || !b.tableId) throw new HttpError(400, 'tableId is required.');
                    if (b.session) state.data.tableSessions[b.tableId] = b.session;
                    else delete state.data.tableSessions[b.tableId];
                    return { ok: true };
                },
            };
        },
    };
};
