'use strict';

// Takeaway: the to-go orders of "/pos-overview/orders", their dishes in the takeaway groups of
// "/pos-orders/kots/active", the order and dish status writes, and the paid mark a
// "/pos-checkout/takeaway-delivery" leaves. A takeaway order the till sends joins the list.
// data.takeaway.orders holds each order with its orderItems; data.takeaway.writes each write's path and
// body as it came.

const STATUSES = ['PENDING', 'PREPARING', 'READY', 'SERVED', 'CANCELLED', 'COMPLETED'];

const clone = (v) => JSON.parse(JSON.stringify(v));
const ago = (minutes) => new Date(Date.now() - minutes * 60000).toISOString();

function dish(id, name, quantity, price, status, extra = {}) {
    return {
        id, quantity, price: price * quantity, status, isComplimentary: false,
        menuItem: { id: `itm-${id}`, name }, variant: null, orderItemModifiers: [], ...extra,
    };
}

function demoOrders() {
    return [
        {
            id: 'tk-101', orderNumber: '101', status: 'PREPARING', totalAmount: 1130, remainingAmount: 1130,
            createdAt: ago(12), customer: null,
            orderItems: [
                dish('tk-101-1', 'Chicken Momo', 2, 320, 'PREPARING', {
                    orderItemModifiers: [{ count: 2, modifier: { id: 'mod-extra-chutney', name: 'Extra chutney' } }],
                }),
                dish('tk-101-2', 'Garlic Naan', 1, 240, 'READY'),
                dish('tk-101-3', 'Mango Lassi', 1, 250, 'CANCELLED'),
            ],
        },
        {
            id: 'tk-102', orderNumber: '102', status: 'READY', totalAmount: 1300, remainingAmount: 500,
            createdAt: ago(25),
            customer: { id: 'cus-anita', name: 'Anita Gurung', phoneNumber: '9801000001', loyaltyPoints: 250 },
            orderItems: [
                dish('tk-102-1', 'Butter Chicken', 2, 650, 'READY', {
                    variant: { id: 'var-half', name: 'Half' },
                }),
            ],
        },
        {
            id: 'tk-103', orderNumber: '103', status: 'SERVED', totalAmount: 480, remainingAmount: 0,
            createdAt: ago(40), customer: null,
            orderItems: [dish('tk-103-1', 'Veg Biryani', 1, 480, 'SERVED')],
        },
        {
            id: 'tk-104', orderNumber: '104', status: 'PENDING', totalAmount: 960, remainingAmount: 960,
            createdAt: ago(2), customer: { id: 'cus-bikram', name: 'Bikram Thapa', phoneNumber: '9801000002' },
            orderItems: [dish('tk-104-1', 'Paneer Tikka', 3, 320, 'PENDING')],
        },
        {
            id: 'tk-099', orderNumber: '99', status: 'COMPLETED', totalAmount: 700, remainingAmount: 0,
            createdAt: ago(180), customer: null, orderItems: [dish('tk-099-1', 'Thali', 1, 700, 'SERVED')],
        },
        {
            id: 'tk-098', orderNumber: '98', status: 'CANCELLED', totalAmount: 320, remainingAmount: 320,
            createdAt: ago(200), customer: null,
            orderItems: [dish('tk-098-1', 'Chicken 65', 1, 320, 'CANCELLED')],
        },
    ];
}

module.exports = (api) => {
    const { state, sessionOf, ownRestaurant, requireObject, HttpError } = api;

    const takeaway = () => state.data.takeaway;
    const orderOf = (id) => takeaway().orders.find((o) => o.id === id);
    const dishOf = (id) => {
        for (const order of takeaway().orders) {
            const index = order.orderItems.findIndex((i) => i.id === id);
            if (index >= 0) return { order, index };
        }
        return null;
    };
    const live = (order) => order.orderItems.filter((i) => i.status !== 'CANCELLED');
    const itemsCount = (order) => live(order).reduce((n, i) => n + i.quantity, 0);

    function listed(order) {
        const { orderItems, ...rest } = clone(order);
        return { ...rest, itemsCount: itemsCount(order) };
    }

    function requireStatus(body) {
        if (!STATUSES.includes(body.status)) throw new HttpError(400, 'status must be an order status');
        if (body.status === 'CANCELLED' && (typeof body.reason !== 'string' || body.reason.trim().length < 3)) {
            throw new HttpError(400, 'A reason is needed to cancel.');
        }
    }

    function keep(ctx, kind, id) {
        takeaway().writes.push({ kind, id, path: ctx.req.url, body: ctx.body });
    }

    function orderStatus(ctx, rawId) {
        sessionOf(ctx.req);
        const id = decodeURIComponent(rawId);
        const order = orderOf(id);
        if (!order) throw new HttpError(404, 'Order not found.');
        const body = requireObject(ctx.body);
        requireStatus(body);
        order.status = body.status;
        for (const item of order.orderItems) {
            if (item.status !== 'CANCELLED' || body.status === 'CANCELLED') item.status = body.status;
        }
        keep(ctx, 'order-status', id);
        return { body: { data: { id, status: body.status } } };
    }

    // Dish writes for takeaway dishes; any other id is left to the table routes.
    function itemStatus(ctx, rawId, partial) {
        const id = decodeURIComponent(rawId);
        const found = dishOf(id);
        if (!found) return { pass: true };
        sessionOf(ctx.req);
        const body = requireObject(ctx.body);
        requireStatus(body);
        const item = found.order.orderItems[found.index];
        let target = item;
        if (partial) {
            if (!Number.isInteger(body.quantity) || body.quantity < 1 || body.quantity >= item.quantity) {
                throw new HttpError(400, 'quantity must be a whole number below the dish\'s quantity');
            }
            const unit = item.price / item.quantity;
            target = { ...clone(item), id: `${item.id}-p${takeaway().writes.length + 1}`, quantity: body.quantity,
                price: unit * body.quantity };
            item.quantity -= body.quantity;
            item.price = unit * item.quantity;
            found.order.orderItems.splice(found.index + 1, 0, target);
        }
        target.status = body.status;
        found.order.totalAmount = live(found.order).reduce((sum, i) => sum + (i.isComplimentary ? 0 : i.price), 0);
        keep(ctx, partial ? 'partial-status' : 'item-status', id);
        return { body: { data: { id, status: body.status } } };
    }

    function overview(ctx) {
        const url = new URL(ctx.req.url, 'https://localhost');
        ownRestaurant(ctx, encodeURIComponent(url.searchParams.get('restaurantId') || ''));
        const type = url.searchParams.get('type');
        const limit = Number.parseInt(url.searchParams.get('limit') || '20', 10);
        const page = Number.parseInt(url.searchParams.get('page') || '1', 10);
        const all = type && type !== 'TAKEAWAY' ? [] : takeaway().orders;
        const shown = all.slice((page - 1) * limit, page * limit).map(listed);
        return { body: { data: { data: shown, total: all.length, page, limit } } };
    }

    // The takeaway groups join whatever the other routes list as active KOTs.
    function addKotGroups(result) {
        const body = result.body || {};
        const groups = Array.isArray(body.data) ? body.data : [];
        const waiting = takeaway().orders.filter((o) => o.status !== 'COMPLETED' && o.status !== 'CANCELLED');
        if (waiting.length) {
            groups.push({
                groupType: 'TAKEAWAY',
                orders: waiting.map((o) => ({ id: o.id, orderNumber: o.orderNumber, orderItems: clone(o.orderItems) })),
            });
        }
        result.body = { ...body, data: groups };
    }

    function markPaid(ctx, result) {
        if ((result.status || 200) >= 300) return;
        const order = orderOf((ctx.body || {}).orderId);
        if (order) order.remainingAmount = 0;
    }

    function orderCreated(order) {
        if (order.orderType !== 'TAKEAWAY') return;
        const menu = (state.data.menu && state.data.menu.products) || [];
        const items = (order.items || []).map((line, index) => {
            const product = menu.find((p) => p.id === line.menuItemId) || {};
            const variant = (product.variants || []).find((v) => v.id === line.variantId);
            const unit = variant && typeof variant.price === 'number' ? variant.price : (product.price || 0);
            return dish(`${order.id}-${index + 1}`, product.name || line.customName || 'Item', line.quantity || 1,
                unit, 'PENDING', { variant: variant ? { id: variant.id, name: variant.name } : null });
        });
        const total = items.reduce((sum, i) => sum + i.price, 0);
        takeaway().orders.unshift({
            id: order.id, orderNumber: order.orderNumber, status: 'PENDING', totalAmount: total,
            remainingAmount: total, createdAt: new Date().toISOString(), customer: null, orderItems: items,
        });
    }

    return {
        earlyRoutes: [
            ['PUT', /^\/pos-orders\/item\/([^/]+)\/status$/, (ctx, rawId) => itemStatus(ctx, rawId, false)],
            ['PUT', /^\/pos-orders\/item\/([^/]+)\/partial-status$/, (ctx, rawId) => itemStatus(ctx, rawId, true)],
        ],
        routes: [
            ['GET', /^\/pos-overview\/orders$/, overview],
            ['PUT', /^\/pos-orders\/([^/]+)\/status$/, orderStatus],
        ],
        replied(method, route, ctx, result) {
            if (method === 'GET' && route === '/pos-orders/kots/active') addKotGroups(result);
            if (method === 'POST' && route === '/pos-checkout/takeaway-delivery') markPaid(ctx, result);
        },
        orderCreated,
        reset(data) {
            data.takeaway = { orders: demoOrders(), writes: [] };
        },
        control(pos) {
            return {
                // Tells the restaurant's tills that orders and KOTs changed, as the server does.
                'POST /takeaway/changed': () => {
                    const room = `restaurant:${state.data.restaurant.id}`;
                    pos.to(room).emit('sync:invalidate', { scopes: ['orders', 'kot'] });
                    return { reached: (pos.adapter.rooms.get(room) || new Set()).size };
                },
                // The takeaway orders as they stand, and every write so far.
                'POST /takeaway': () => clone(takeaway()),
            };
        },
    };
};
