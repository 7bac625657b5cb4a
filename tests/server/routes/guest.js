'use strict';

// Guest requests from the tables' QR codes: orders that wait for staff to approve or reject them, and
// waiter calls that stay open until someone marks them attended. A control call plays the guest: it
// adds an order or a call and tells the restaurant's tills with "sync:invalidate". An approved order
// becomes a kitchen order ("source": "QR_TABLE") that "/pos-orders/kots/active" lists.

module.exports = (api) => {
    const { state, sessionOf, HttpError } = api;

    const guest = () => state.data.guest;
    const queryOf = (ctx) => new URL(ctx.req.url, 'https://fake.test').searchParams;
    const tableOf = (id) => state.data.tables.find((t) => t.id === id);
    const productOf = (id) => state.data.menu.products.find((p) => p.id === id);

    // The caller's session, for its own restaurant only (named by the "restaurantId" query).
    function ownQuery(ctx) {
        const session = sessionOf(ctx.req);
        if (queryOf(ctx).get('restaurantId') !== session.restaurantId) {
            throw new HttpError(403, 'This account belongs to another restaurant.');
        }
        return session;
    }

    function takeReview(rawId) {
        const id = decodeURIComponent(rawId);
        const at = guest().reviews.findIndex((r) => r.id === id);
        if (at < 0) throw new HttpError(404, 'This order was already handled.');
        return guest().reviews.splice(at, 1)[0];
    }

    function approve(ctx, rawId) {
        const session = ownQuery(ctx);
        const print = queryOf(ctx).get('print');
        const review = takeReview(rawId);
        guest().actions.push({ action: 'approve', id: review.id, print });
        state.data.orders = state.data.orders || [];
        const number = String(state.data.orders.length + 1);
        const orderItems = review.items.map((item, index) => {
            const product = item.menuItemId ? productOf(item.menuItemId) : null;
            return {
                id: `ord-${number}-${index + 1}`,
                itemNameAtOrder: item.name,
                quantity: item.quantity,
                price: item.price,
                note: item.note === undefined ? null : item.note,
                status: 'PENDING',
                variant: item.variantName ? { name: item.variantName } : null,
                menuItem: product ? { name: product.name, printingAreas: product.printingAreas } : null,
            };
        });
        const order = {
            id: `ord-${number}`,
            orderNumber: number,
            restaurantId: session.restaurantId,
            source: 'QR_TABLE',
            tableId: review.tableId,
            table: { name: review.tableName },
            note: review.note === undefined ? null : review.note,
            staff: null,
            createdAt: new Date(Date.now() + state.clockOffsetMs).toISOString(),
            orderItems,
        };
        state.data.orders.push(order);
        guest().approved.push(order);
        const table = tableOf(review.tableId);
        if (table) {
            table.status = 'busy';
            table.orderNumbers = [...(table.orderNumbers || []), number];
            table.lastUpdated = new Date().toISOString();
        }
        return {
            status: 201,
            body: {
                data: {
                    printRoutedToHub: guest().routeToHub,
                    orderNumber: number,
                    id: order.id,
                    orderItems: orderItems.map((item) => ({
                        itemNameAtOrder: item.itemNameAtOrder,
                        quantity: item.quantity,
                        price: item.price,
                        note: item.note,
                        variantNameAtOrder: item.variant ? item.variant.name : null,
                    })),
                },
            },
        };
    }

    function reject(ctx, rawId) {
        ownQuery(ctx);
        const review = takeReview(rawId);
        guest().actions.push({ action: 'reject', id: review.id });
        return { body: { data: { id: review.id } } };
    }

    function resolve(ctx, rawId) {
        ownQuery(ctx);
        const id = decodeURIComponent(rawId);
        const at = guest().calls.findIndex((c) => c.id === id);
        if (at < 0) throw new HttpError(404, 'This call was already attended.');
        guest().calls.splice(at, 1);
        guest().actions.push({ action: 'resolve', id });
        return { body: { data: { id } } };
    }

    // The approved guest orders as the active KOT board groups them: one dine-in group per table.
    function activeKots(ctx) {
        const session = ownQuery(ctx);
        const groups = new Map();
        for (const order of guest().approved) {
            if (order.restaurantId !== session.restaurantId) continue;
            const key = order.tableId || '';
            if (!groups.has(key)) {
                groups.set(key, { groupType: 'DINE_IN', tableName: order.table.name, orders: [] });
            }
            groups.get(key).orders.push(order);
        }
        return { body: { data: [...groups.values()] } };
    }

    // What a guest's phone sends; the body may give any field of the order or call.
    function addReview(body) {
        const tableId = typeof body.tableId === 'string' ? body.tableId : 'tbl-t3';
        const table = tableOf(tableId);
        const items = Array.isArray(body.items) ? body.items : [
            { menuItemId: 'itm-butter-chicken', name: 'Butter Chicken', variantName: null, quantity: 1, price: 650, note: 'Less oil' },
            { menuItemId: 'itm-garlic-naan', name: 'Garlic Naan', variantName: null, quantity: 2, price: 240, note: null },
        ];
        const review = {
            id: typeof body.id === 'string' ? body.id : `rv-${++guest().issued}`,
            tableId,
            tableName: body.tableName !== undefined ? body.tableName : (table ? table.table_name : 'Table'),
            note: body.note !== undefined ? body.note : null,
            totalAmount: body.totalAmount !== undefined ? body.totalAmount
                : items.reduce((sum, item) => sum + (Number(item.price) || 0), 0),
            createdAt: body.createdAt !== undefined ? body.createdAt : new Date().toISOString(),
            items,
        };
        guest().reviews.push(review);
        return review;
    }

    function addCall(body) {
        const tableId = typeof body.tableId === 'string' ? body.tableId : 'tbl-t1';
        const table = tableOf(tableId);
        const call = {
            id: typeof body.id === 'string' ? body.id : `wc-${++guest().issued}`,
            tableId,
            tableName: body.tableName !== undefined ? body.tableName : (table ? table.table_name : 'Table'),
            reason: body.reason !== undefined ? body.reason : 'WATER',
            note: body.note !== undefined ? body.note : null,
            calledAt: body.calledAt !== undefined ? body.calledAt : new Date().toISOString(),
        };
        guest().calls.push(call);
        return call;
    }

    const tell = (pos, scope, body) => {
        if (body.quiet === true) return 0;
        const room = `restaurant:${state.data.restaurant.id}`;
        pos.to(room).emit('sync:invalidate', { scopes: [scope] });
        return (pos.adapter.rooms.get(room) || new Set()).size;
    };

    return {
        routes: [
            ['GET', /^\/pos-qr\/pending-reviews$/, (ctx) => {
                ownQuery(ctx);
                return { body: { data: guest().reviews } };
            }],
            ['GET', /^\/pos-qr\/waiter-calls$/, (ctx) => {
                ownQuery(ctx);
                return { body: { data: guest().calls } };
            }],
            ['POST', /^\/pos-qr\/pending-reviews\/([^/]+)\/approve$/, approve],
            ['POST', /^\/pos-qr\/pending-reviews\/([^/]+)\/reject$/, reject],
            ['POST', /^\/pos-qr\/waiter-calls\/([^/]+)\/resolve$/, resolve],
            ['GET', /^\/pos-orders\/kots\/active$/, activeKots],
        ],
        reset(data) {
            data.guest = { reviews: [], calls: [], approved: [], actions: [], issued: 0, routeToHub: false };
        },
        control(pos) {
            return {
                // A guest orders from a table's QR code; "quiet": true tells no till.
                'POST /guest/order': (body) => {
                    const review = addReview(body || {});
                    return { ok: true, id: review.id, sockets: tell(pos, 'reviews', body || {}) };
                },
                // A guest calls for a waiter.
                'POST /guest/call': (body) => {
                    const call = addCall(body || {});
                    return { ok: true, id: call.id, sockets: tell(pos, 'waiterCalls', body || {}) };
                },
                // Whether approve replies say the print hub prints the order ("on": true).
                'POST /guest/route-to-hub': (body) => {
                    guest().routeToHub = body && body.on === true;
                    return { ok: true };
                },
                // What waits, what was approved and every action so far.
                'POST /guest/state': () => {
                    const { reviews, calls, approved, actions } = guest();
                    return { reviews, calls, approved, actions };
                },
            };
        },
    };
};
