'use strict';

// The flows behind a table's "Actions": the customer QR code of each table (its current link, and a
// new one on a reprint) and off-menu dishes, which join the open session of their table as their own
// line when the till sends an order with a "customName".

module.exports = (api) => {
    const { state, sessionOf, HttpError } = api;

    const tableOf = (id) => state.data.tables.find((t) => t.id === id);

    function qrReply(ctx, rawId, rotate) {
        sessionOf(ctx.req);
        const tableId = decodeURIComponent(rawId);
        const table = tableOf(tableId);
        if (!table) throw new HttpError(404, 'Table not found.');
        const codes = state.data.tableQr;
        codes.calls.push({ tableId, rotate });
        if (rotate || !codes.tokens[tableId]) codes.tokens[tableId] = `q${++codes.issued}`;
        const url = `https://order.example.test/t/${encodeURIComponent(tableId)}?k=${codes.tokens[tableId]}`;
        return { status: 201, body: { data: { url, tableName: table.table_name, rotated: rotate } } };
    }

    // An order of off-menu lines for a busy table joins its open session (the copies of a merged
    // pair too); the built-in handler has already numbered it.
    function orderCreated(order, ctx) {
        const custom = (order.items || []).filter((i) => typeof i.customName === 'string');
        if (!custom.length || !order.tableId) return;
        const staff = sessionOf(ctx.req).staff;
        const actor = { id: staff.id, fullName: staff.fullName || staff.name || '' };
        const sessions = state.data.tableSessions || {};
        const own = sessions[order.tableId];
        if (!own) return;
        for (const session of Object.values(sessions)) {
            if (session.id !== own.id) continue;
            session.orders.push({
                id: order.id,
                orderNumber: order.orderNumber,
                createdAt: new Date().toISOString(),
                staff: actor,
                note: null,
                orderItems: custom.map((line, index) => ({
                    id: `${order.id}-${index + 1}`,
                    menuItemId: null,
                    itemNameAtOrder: line.customName,
                    menuItem: null,
                    variant: null,
                    quantity: line.quantity,
                    price: line.customPrice * line.quantity,
                    status: 'PENDING',
                    note: null,
                    priority: 0,
                    refundedQuantity: 0,
                    isComplimentary: false,
                    orderItemModifiers: [],
                })),
            });
            session.tableHistories.unshift({
                type: 'ORDER', description: `Off-menu: ${custom.map((l) => l.customName).join(', ')}`,
                itemNames: custom.map((l) => l.customName), createdAt: new Date().toISOString(), actionBy: actor,
            });
        }
    }

    return {
        routes: [
            ['POST', /^\/pos-qr\/print\/([^/]+)$/, (ctx, id) => qrReply(ctx, id, false)],
            ['POST', /^\/pos-qr\/reprint\/([^/]+)$/, (ctx, id) => qrReply(ctx, id, true)],
        ],
        orderCreated,
        reset(data) {
            data.tableQr = { issued: 0, tokens: {}, calls: [] };
        },
        control() {
            return {
                // Every QR call so far ({tableId, rotate}) and the link token each table holds now.
                'POST /table-qr': () => ({ calls: state.data.tableQr.calls, tokens: state.data.tableQr.tokens }),
            };
        },
    };
};
