'use strict';

// Table actions: voiding, merging, unmerging, changing tables, moving dishes or a KOT, and the status
// and complimentary calls on items. Each call changes the demo sessions of routes/tables.js and the
// floor tiles, so the next load shows it; data.tableActions keeps each call's path and body.

const STATUSES = ['PENDING', 'PREPARING', 'READY', 'SERVED', 'CANCELLED'];

const clone = (v) => JSON.parse(JSON.stringify(v));

module.exports = (api) => {
    const { state, sessionOf, requireObject, HttpError } = api;

    const sessions = () => state.data.tableSessions;
    const tableOf = (id) => state.data.tables.find((t) => t.id === id);

    function requireTable(id, field) {
        if (typeof id !== 'string' || !id) throw new HttpError(400, `${field} must be a text`);
        const table = tableOf(id);
        if (!table) throw new HttpError(404, 'Table not found.');
        return table;
    }

    function requireSessionOf(tableId) {
        const session = sessions()[tableId];
        if (!session) throw new HttpError(400, 'This table has no open session.');
        return session;
    }

    function keep(ctx, path) {
        state.data.tableActions.push({ path, body: ctx.body });
    }

    // The floor tile of a table, from its session (or free without one).
    function retile(tableId) {
        const table = tableOf(tableId);
        if (!table) return;
        const session = sessions()[tableId];
        if (!session) {
            Object.assign(table, {
                status: 'free', orderStats: { currentTotal: 0, pending: 0, served: 0 }, orderNumbers: [],
                itemNames: [], customerName: null, mergedWith: table.mergedWith || [],
            });
            return;
        }
        const items = session.orders.flatMap((o) => o.orderItems);
        const live = items.filter((i) => i.status !== 'CANCELLED');
        table.status = 'busy';
        table.orderStats = {
            currentTotal: live.filter((i) => !i.isComplimentary).reduce((sum, i) => sum + i.price, 0),
            pending: live.filter((i) => i.status !== 'SERVED').length,
            served: live.filter((i) => i.status === 'SERVED').reduce((sum, i) => sum + i.quantity, 0),
        };
        table.orderNumbers = session.orders.map((o) => o.orderNumber);
        table.itemNames = [...new Set(live.map((i) => i.itemNameAtOrder))];
        table.lastUpdated = new Date().toISOString();
    }

    // Every copy of an item (merged tables share their session as copies), with its table.
    function copiesOfItem(itemId) {
        const found = [];
        for (const [tableId, session] of Object.entries(sessions())) {
            for (const order of session.orders) {
                const index = order.orderItems.findIndex((i) => i.id === itemId);
                if (index >= 0) found.push({ tableId, session, order, index });
            }
        }
        if (!found.length) throw new HttpError(404, 'Order item not found.');
        return found;
    }

    function requireStatus(body) {
        if (!STATUSES.includes(body.status)) throw new HttpError(400, 'status must be a kitchen status');
        if (body.status === 'CANCELLED' && (typeof body.reason !== 'string' || body.reason.trim().length < 3)) {
            throw new HttpError(400, 'A reason is needed to cancel.');
        }
    }

    // Takes `quantity` units off an item into a new item just after it; gives the new item.
    function splitOff(order, index, quantity, suffix) {
        const original = order.orderItems[index];
        const unit = original.quantity ? original.price / original.quantity : 0;
        const part = { ...clone(original), id: `${original.id}-${suffix}`, quantity, price: unit * quantity };
        original.quantity -= quantity;
        original.price = unit * original.quantity;
        order.orderItems.splice(index + 1, 0, part);
        return part;
    }

    function requirePartQuantity(value, item) {
        if (!Number.isInteger(value) || value < 1 || value >= item.quantity) {
            throw new HttpError(400, `quantity must be from 1 to ${item.quantity - 1}`);
        }
    }

    function history(session, type, description, ctx) {
        const staff = sessionOf(ctx.req).staff;
        session.tableHistories.push({
            type, description, itemNames: [], createdAt: new Date().toISOString(),
            actionBy: { id: staff.id, fullName: staff.fullName || staff.name || '' },
        });
    }

    function itemStatus(ctx, rawId, partial) {
        sessionOf(ctx.req);
        const body = requireObject(ctx.body);
        requireStatus(body);
        const itemId = decodeURIComponent(rawId);
        const copies = copiesOfItem(itemId);
        if (partial) requirePartQuantity(body.quantity, copies[0].order.orderItems[copies[0].index]);
        const seq = (state.data.tableActions.length + 1).toString();
        for (const { tableId, session, order, index } of copies) {
            const target = partial ? splitOff(order, index, body.quantity, `p${seq}`) : order.orderItems[index];
            target.status = body.status;
            if (body.status === 'CANCELLED') {
                history(session, 'CANCEL', `Cancelled ${target.quantity} x ${target.itemNameAtOrder}: ${body.reason}`,
                    ctx);
            }
            retile(tableId);
        }
        keep(ctx, partial ? 'partial-status' : 'item-status');
        return { body: { data: { id: itemId, status: body.status } } };
    }

    function everyItem(ctx, matches, label) {
        sessionOf(ctx.req);
        const body = requireObject(ctx.body);
        requireStatus(body);
        let touched = 0;
        for (const [tableId, session] of Object.entries(sessions())) {
            for (const order of session.orders) {
                if (!matches(session, order)) continue;
                for (const item of order.orderItems) {
                    if (item.status === 'CANCELLED') continue;
                    item.status = body.status;
                    touched += 1;
                }
            }
            retile(tableId);
        }
        if (!touched) throw new HttpError(404, 'Nothing to update.');
        keep(ctx, label);
        return { body: { data: { updated: touched } } };
    }

    return {
        routes: [
            ['POST', /^\/pos-tables\/void-session$/, (ctx) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                requireTable(body.tableId, 'tableId');
                if (typeof body.reason !== 'string' || body.reason.trim().length < 3) {
                    throw new HttpError(400, 'A reason is needed to void a table.');
                }
                requireSessionOf(body.tableId);
                delete sessions()[body.tableId];
                retile(body.tableId);
                keep(ctx, 'void-session');
                return { body: { data: { ok: true } } };
            }],
            ['POST', /^\/pos-tables\/unmerge-table$/, (ctx) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                const table = requireTable(body.tableId, 'tableId');
                if (!table.mergedWith || !table.mergedWith.length) throw new HttpError(400, 'This table is not merged.');
                for (const other of table.mergedWith) {
                    const partner = tableOf(other.id);
                    if (partner) partner.mergedWith = (partner.mergedWith || []).filter((m) => m.id !== table.id);
                    const shared = sessions()[other.id];
                    if (shared && !(partner.mergedWith || []).length) {
                        shared.isMerged = false;
                        shared.mergedTables = [];
                    }
                }
                table.mergedWith = [];
                delete sessions()[table.id];
                retile(table.id);
                keep(ctx, 'unmerge-table');
                return { body: { data: { ok: true } } };
            }],
            ['POST', /^\/pos-tables\/merge-tables$/, (ctx) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                const source = requireTable(body.sourceTableId, 'sourceTableId');
                const target = requireTable(body.targetTableId, 'targetTableId');
                if (source.id === target.id) throw new HttpError(400, 'A table cannot merge with itself.');
                const session = sessions()[target.id] || requireSessionOf(source.id);
                const own = sessions()[source.id];
                if (own && own !== session && sessions()[target.id]) {
                    session.orders.push(...own.orders); // the source's bill joins the target's
                }
                session.isMerged = true;
                session.mergedTables = [{ table: { id: target.id, name: target.table_name } },
                    { table: { id: source.id, name: source.table_name } }];
                sessions()[target.id] = session;
                sessions()[source.id] = session;
                source.mergedWith = [{ id: target.id, name: target.table_name }];
                target.mergedWith = [{ id: source.id, name: source.table_name }];
                retile(target.id);
                retile(source.id);
                keep(ctx, 'merge-tables');
                return { body: { data: { ok: true } } };
            }],
            ['POST', /^\/pos-tables\/change-table$/, (ctx) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                const current = requireTable(body.currentTableId, 'currentTableId');
                const next = requireTable(body.newTableId, 'newTableId');
                const session = requireSessionOf(current.id);
                if (sessions()[next.id]) throw new HttpError(409, 'That table is in use.');
                session.table = { id: next.id, name: next.table_name };
                sessions()[next.id] = session;
                delete sessions()[current.id];
                retile(current.id);
                retile(next.id);
                keep(ctx, 'change-table');
                return { body: { data: { ok: true } } };
            }],
            ['POST', /^\/pos-tables\/transfer-items$/, (ctx) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                if (!Array.isArray(body.items) || !body.items.length) throw new HttpError(400, 'items must be a list');
                const target = body.targetTableId === undefined ? null : requireTable(body.targetTableId, 'targetTableId');
                const moved = [];
                let sourceTableId = null;
                const seq = (state.data.tableActions.length + 1).toString();
                for (const picked of body.items) {
                    const [{ tableId, order, index }] = copiesOfItem(picked && picked.orderItemId);
                    sourceTableId = tableId;
                    const item = order.orderItems[index];
                    if (picked.quantity !== undefined) requirePartQuantity(picked.quantity, item);
                    const part = picked.quantity === undefined ? item : splitOff(order, index, picked.quantity, `m${seq}`);
                    order.orderItems.splice(order.orderItems.indexOf(part), 1);
                    moved.push(part);
                }
                const source = sessions()[sourceTableId];
                source.orders = source.orders.filter((o) => o.orderItems.length);
                // Without a target the dishes stay on the table as a KOT of their own.
                const toId = target ? target.id : sourceTableId;
                const dest = sessions()[toId] || {
                    ...clone({ ...source, orders: [], tableHistories: [] }),
                    id: `ses-${toId}`, table: { id: toId, name: tableOf(toId).table_name }, isMerged: false,
                    mergedTables: [],
                };
                dest.orders.push({
                    id: `ord-moved-${seq}`, orderNumber: `M${seq}`, createdAt: new Date().toISOString(),
                    staff: null, note: null, orderItems: moved,
                });
                sessions()[toId] = dest;
                if (!source.orders.length) delete sessions()[sourceTableId];
                retile(sourceTableId);
                retile(toId);
                keep(ctx, 'transfer-items');
                return { body: { data: { moved: moved.length } } };
            }],
            ['POST', /^\/pos-tables\/transfer-kot$/, (ctx) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                const target = requireTable(body.targetTableId, 'targetTableId');
                const from = Object.entries(sessions()).find(([, s]) => s.orders.some((o) => o.id === body.orderId));
                if (!from) throw new HttpError(404, 'Order not found.');
                const [fromId, source] = from;
                const order = source.orders.find((o) => o.id === body.orderId);
                source.orders = source.orders.filter((o) => o !== order);
                const dest = sessions()[target.id] || {
                    ...clone({ ...source, orders: [], tableHistories: [] }),
                    id: `ses-${target.id}`, table: { id: target.id, name: target.table_name }, isMerged: false,
                    mergedTables: [],
                };
                dest.orders.push(order);
                sessions()[target.id] = dest;
                if (!source.orders.length) delete sessions()[fromId];
                retile(fromId);
                retile(target.id);
                keep(ctx, 'transfer-kot');
                return { body: { data: { ok: true } } };
            }],
            ['PUT', /^\/pos-orders\/session\/([^/]+)\/items\/status$/, (ctx, rawId) => {
                const sessionId = decodeURIComponent(rawId);
                return everyItem(ctx, (session) => session.id === sessionId, 'session-status');
            }],
            ['PUT', /^\/pos-orders\/item\/([^/]+)\/status$/, (ctx, rawId) => itemStatus(ctx, rawId, false)],
            ['PUT', /^\/pos-orders\/item\/([^/]+)\/partial-status$/, (ctx, rawId) => itemStatus(ctx, rawId, true)],
            ['PUT', /^\/pos-orders\/item\/([^/]+)\/complimentary$/, (ctx, rawId) => {
                sessionOf(ctx.req);
                const body = requireObject(ctx.body);
                if (typeof body.complimentary !== 'boolean') throw new HttpError(400, 'complimentary must be a flag');
                const itemId = decodeURIComponent(rawId);
                const copies = copiesOfItem(itemId);
                const first = copies[0].order.orderItems[copies[0].index];
                if (body.quantity !== undefined) requirePartQuantity(body.quantity, first);
                const seq = (state.data.tableActions.length + 1).toString();
                for (const { tableId, order, index } of copies) {
                    const target = body.quantity === undefined ? order.orderItems[index]
                        : splitOff(order, index, body.quantity, `c${seq}`);
                    target.isComplimentary = body.complimentary;
                    retile(tableId);
                }
                keep(ctx, 'complimentary');
                return { body: { data: { id: itemId, isComplimentary: body.complimentary } } };
            }],
            ['PUT', /^\/pos-orders\/([^/]+)\/items\/status$/, (ctx, rawId) => {
                const orderId = decodeURIComponent(rawId);
                return everyItem(ctx, (session, order) => order.id === orderId, 'kot-status');
            }],
        ],

        reset(data) {
            data.tableActions = [];
        },
    };
};
