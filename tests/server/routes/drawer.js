'use strict';

// Cash drawer: the current shift (closed at start, with a suggested float), its day book, the history
// of closed shifts, cash and bank accounts, income and expense heads, parties, and the settled bill
// behind one sale of a past shift. Every write checks its body, changes the demo drawer as the
// restaurant's server would, and is kept in data.drawer.writes as it came.

const clone = (v) => JSON.parse(JSON.stringify(v));
const hoursAgo = (hours) => new Date(Date.now() - hours * 3600000).toISOString();
const round2 = (n) => Math.round(n * 100) / 100;

const ACCOUNTS = [
    { id: 'acc-bank', name: 'Bank', balance: 250000 },
    { id: 'acc-main-cash', name: 'Main Cash', balance: null, currentBalance: 12000 },
    { id: 'acc-counter-2', name: 'Counter 2', balance: 3000 },
];

const HEADS = [
    { id: 'fa-sales', name: 'Sales', type: 'INCOME', group: 'Trading' },
    { id: 'fa-tips', name: 'Tips', type: 'INCOME' },
    { id: 'fa-rent', name: 'Rent', type: 'EXPENSE', group: 'Premises' },
    { id: 'fa-supplies', name: 'Supplies', type: 'EXPENSE' },
];

const PARTIES = [
    { id: 'pty-valley', name: 'valley Vegetables', type: 'SUPPLIER', phone: '9801000101' },
    { id: 'pty-asha', name: 'Asha Rai', type: 'STAFF', designation: 'Cashier' },
    { id: 'pty-anita', name: 'Anita Gurung', phone: '9801000001' },
];

// The settled dine-in bill behind the sale of shift sh-101: 640 + 120 = 760 paid, the complimentary
// lassi counts nothing and the cancelled naan is left out.
const PAST_SESSIONS = {
    'ses-past-t3': {
        id: 'ses-past-t3',
        table: { id: 'tbl-t3', name: 'T3' },
        guestCount: 2,
        closedAt: hoursAgo(27),
        closedBy: { id: 'stf-asha', fullName: 'Asha Rai' },
        customer: null,
        orderType: 'DINE_IN',
        orders: [{
            orderNumber: '88',
            staff: { id: 'stf-asha', fullName: 'Asha Rai' },
            items: [
                { menuItem: { name: 'Chicken Momo' }, variant: { name: 'Steamed' }, quantity: 2, itemTotal: 640,
                    modifiers: [{ name: 'Extra chutney', count: 2 }], status: 'SERVED' },
                { menuItem: { name: 'Garlic Naan' }, quantity: 1, price: 120, status: 'SERVED' },
                { menuItem: { name: 'Mango Lassi' }, quantity: 1, itemTotal: 220, isComplimentary: true,
                    note: 'birthday', status: 'SERVED' },
                { menuItem: { name: 'Butter Naan' }, quantity: 1, itemTotal: 110, status: 'CANCELLED' },
            ],
            payments: [{ method: 'Cash', amount: 500 }, { method: 'Card', amount: 260 }],
        }],
    },
};

function pastShifts() {
    const shift = (id, hours, openingFloat, expected, counted, fields) => ({
        id, openingFloat, expected, counted, variance: round2(counted - expected),
        openedAt: hoursAgo(hours + 9), closedAt: hoursAgo(hours),
        openedByName: 'Asha Rai', closedByName: 'Asha Rai', openedShortBy: 0, ...fields,
    });
    return [
        {
            ...shift('sh-103', 2, 5000, 8420, 8440, { countedNotes: { 1000: 8, 100: 4, 20: 2 } }),
            entries: [],
        },
        {
            ...shift('sh-102', 26, 5000, 6650, 6500, { openedShortBy: -100, countedNotes: {} }),
            entries: [],
        },
        {
            ...shift('sh-101', 27, 5000, 5760, 5760, { countedNotes: { 500: 11, 100: 2, 20: 3 } }),
            entries: [{
                type: 'INCOME', category: 'Sales', particular: 'Bill 88', amount: 760, balanceAfter: 5760,
                at: hoursAgo(27.5), source: 'SALE', sessionId: 'ses-past-t3', tableName: 'T3',
            }],
        },
    ];
}

function outcomeOf(shift) {
    if (shift.variance < -0.005) return 'short';
    if (shift.variance > 0.005) return 'over';
    return 'balanced';
}

module.exports = (api) => {
    const { state, sessionOf, hasPermission, ownRestaurant, requireObject, HttpError } = api;
    const drawer = () => state.data.drawer;

    function query(ctx) {
        return new URL(ctx.req.url, 'https://localhost').searchParams;
    }

    // A read for the restaurant named in the query.
    function reader(ctx) {
        return ownRestaurant(ctx, encodeURIComponent(query(ctx).get('restaurantId') || ''));
    }

    // A write: a drawer permission and a body for this restaurant.
    function writer(ctx, path, check) {
        const session = sessionOf(ctx.req);
        if (!['OPEN_CLOSE_CASH_DRAWER', 'MANAGE_CASH_DRAWER', 'MANAGE_FINANCE']
            .some((p) => hasPermission(session.staff, p))) {
            throw new HttpError(403, 'This account may not change the cash drawer.');
        }
        const body = requireObject(ctx.body);
        const problems = [];
        if (body.restaurantId !== session.restaurantId) problems.push('restaurantId must be this restaurant');
        check(body, problems);
        if (problems.length) throw new HttpError(400, problems);
        drawer().writes.push({ path, body: clone(body) });
        return { session, body };
    }

    const isAmount = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;
    const optionalText = (body, key, problems) => {
        if (body[key] !== undefined && (typeof body[key] !== 'string' || body[key] === '')) {
            problems.push(`${key} must be a text`);
        }
    };

    function activeReply() {
        const d = drawer();
        const a = d.active;
        return {
            active: a && {
                accountId: a.accountId, accountName: a.accountName, openingFloat: a.openingFloat,
                openedAt: a.openedAt, cashIn: a.cashIn, cashOut: a.cashOut,
                expected: round2(a.openingFloat + a.cashIn - a.cashOut),
                openedByName: a.openedByName, openedShortBy: a.openedShortBy,
            },
            suggestedFloat: d.suggestedFloat,
            suggestedSource: d.suggestedSource,
        };
    }

    function ledgerOf(shift, open) {
        return {
            session: {
                status: open ? 'OPEN' : 'CLOSED', accountName: shift.accountName || 'Cash',
                openedByName: shift.openedByName, openedAt: shift.openedAt, closedByName: shift.closedByName || null,
            },
            opening: shift.openingFloat,
            cashIn: open ? shift.cashIn : undefined,
            cashOut: open ? shift.cashOut : undefined,
            expected: open ? round2(shift.openingFloat + shift.cashIn - shift.cashOut) : shift.expected,
            counted: open ? null : shift.counted,
            variance: open ? null : shift.variance,
            entries: clone(shift.entries),
        };
    }

    // A movement of the open shift, if any.
    function book(type, category, particular, amount, party) {
        const a = drawer().active;
        if (!a) return;
        if (amount >= 0) a.cashIn = round2(a.cashIn + amount);
        else a.cashOut = round2(a.cashOut - amount);
        a.entries.push({
            partyName: party ? party.name : null, type, category, particular, amount,
            balanceAfter: round2(a.openingFloat + a.cashIn - a.cashOut), at: new Date().toISOString(),
            source: 'MANUAL', sessionId: null, tableName: null,
        });
    }

    const head = (id) => drawer().heads.find((h) => h.id === id);
    const account = (id) => drawer().accounts.find((a) => a.id === id);
    const party = (id) => drawer().parties.find((p) => p.id === id);

    function moneyChecks(kind) {
        return (body, problems) => {
            const h = head(body.accountId);
            if (!h || h.type !== kind) problems.push(`accountId must name an ${kind} head`);
            if (!isAmount(body.amount) || body.amount === 0) problems.push('amount must be a positive number');
            optionalText(body, 'memo', problems);
            if (body.partyId !== undefined && !party(body.partyId)) problems.push('partyId must name a party');
        };
    }

    return {
        routes: [
            ['GET', /^\/finance-drawer\/active$/, (ctx) => {
                sessionOf(ctx.req);
                return { body: { data: activeReply() } };
            }],
            ['GET', /^\/finance-drawer\/ledger$/, (ctx) => {
                reader(ctx);
                const id = query(ctx).get('sessionId');
                if (id === null) {
                    const a = drawer().active;
                    return { body: { data: a ? ledgerOf(a, true) : { session: null, entries: [] } } };
                }
                const shift = drawer().history.find((s) => s.id === id);
                if (!shift) throw new HttpError(404, 'Drawer session not found.');
                return { body: { data: ledgerOf(shift, false) } };
            }],
            ['GET', /^\/finance-drawer\/history$/, (ctx) => {
                reader(ctx);
                const q = query(ctx);
                const page = Math.max(1, Number.parseInt(q.get('page') || '1', 10) || 1);
                const limit = Math.max(1, Number.parseInt(q.get('limit') || '20', 10) || 20);
                const outcome = q.get('outcome');
                const all = drawer().history.filter((s) => outcome === null || outcomeOf(s) === outcome);
                const items = all.slice((page - 1) * limit, page * limit).map((s) => {
                    const { entries, ...shift } = s;
                    return clone(shift);
                });
                return { body: { data: { items, hasMore: page * limit < all.length, total: all.length } } };
            }],
            ['POST', /^\/finance-drawer\/open$/, (ctx) => {
                const { session, body } = writer(ctx, '/finance-drawer/open', (b, problems) => {
                    if (!isAmount(b.openingFloat)) problems.push('openingFloat must be a number');
                });
                const d = drawer();
                if (d.active) throw new HttpError(409, 'A drawer shift is already open.');
                d.active = {
                    id: `sh-${104 + d.opened++}`, accountId: 'acc-main-cash', accountName: 'Main Cash',
                    openingFloat: body.openingFloat, openedAt: new Date().toISOString(), cashIn: 0, cashOut: 0,
                    openedByName: session.staff.name, openedShortBy: round2(body.openingFloat - d.lastCounted),
                    entries: [],
                };
                return { status: 201, body: { data: activeReply() } };
            }],
            ['POST', /^\/finance-drawer\/close$/, (ctx) => {
                const { session, body } = writer(ctx, '/finance-drawer/close', (b, problems) => {
                    if (!isAmount(b.countedAmount)) problems.push('countedAmount must be a number');
                    optionalText(b, 'note', problems);
                    if (b.countedNotes !== undefined) {
                        const notes = b.countedNotes;
                        if (notes === null || typeof notes !== 'object' || Array.isArray(notes) ||
                            Object.entries(notes).some(([k, v]) => !/^[1-9][0-9]*$/.test(k) ||
                                !Number.isInteger(v) || v <= 0)) {
                            problems.push('countedNotes must map note values to counts');
                        }
                    }
                });
                const d = drawer();
                const a = d.active;
                if (!a) throw new HttpError(409, 'No drawer shift is open.');
                const expected = round2(a.openingFloat + a.cashIn - a.cashOut);
                d.history.unshift({
                    id: a.id, openingFloat: a.openingFloat, expected, counted: body.countedAmount,
                    variance: round2(body.countedAmount - expected), openedAt: a.openedAt,
                    closedAt: new Date().toISOString(), openedByName: a.openedByName,
                    closedByName: session.staff.name, openedShortBy: a.openedShortBy,
                    countedNotes: body.countedNotes || {}, note: body.note || null, entries: a.entries,
                });
                d.active = null;
                d.lastCounted = body.countedAmount;
                d.suggestedFloat = body.countedAmount;
                d.suggestedSource = 'lastClose';
                return { status: 201, body: { data: { id: d.history[0].id } } };
            }],
            ['POST', /^\/finance-money\/income$/, (ctx) => {
                const { body } = writer(ctx, '/finance-money/income', moneyChecks('INCOME'));
                book(head(body.accountId).type, head(body.accountId).name, body.memo || head(body.accountId).name,
                    body.amount, party(body.partyId));
                return { status: 201, body: { data: { ok: true } } };
            }],
            ['POST', /^\/finance-money\/expense$/, (ctx) => {
                const { body } = writer(ctx, '/finance-money/expense', moneyChecks('EXPENSE'));
                book(head(body.accountId).type, head(body.accountId).name, body.memo || head(body.accountId).name,
                    -body.amount, party(body.partyId));
                return { status: 201, body: { data: { ok: true } } };
            }],
            ['POST', /^\/finance-transfer\/create$/, (ctx) => {
                const { body } = writer(ctx, '/finance-transfer/create', (b, problems) => {
                    if (!account(b.fromAccountId)) problems.push('fromAccountId must name an account');
                    if (!account(b.toAccountId)) problems.push('toAccountId must name an account');
                    if (b.fromAccountId === b.toAccountId) problems.push('the accounts must differ');
                    if (!isAmount(b.amount) || b.amount === 0) problems.push('amount must be a positive number');
                    optionalText(b, 'memo', problems);
                });
                const from = account(body.fromAccountId);
                const to = account(body.toAccountId);
                const balance = (a) => (a.balance === null ? a.currentBalance : a.balance);
                const set = (a, v) => { if (a.balance === null) a.currentBalance = v; else a.balance = v; };
                set(from, round2(balance(from) - body.amount));
                set(to, round2(balance(to) + body.amount));
                const drawerAccount = drawer().active && drawer().active.accountId;
                if (from.id === drawerAccount) book('TRANSFER', null, `To ${to.name}`, -body.amount, null);
                if (to.id === drawerAccount) book('TRANSFER', null, `From ${from.name}`, body.amount, null);
                return { status: 201, body: { data: { ok: true } } };
            }],
            // The cash and bank list answers one level deeper than the other lists, as the server does.
            ['GET', /^\/finance-account\/cash-bank\/list$/, (ctx) => {
                reader(ctx);
                return { body: { data: { accounts: clone(drawer().accounts) } } };
            }],
            ['GET', /^\/finance-account\/list$/, (ctx) => {
                reader(ctx);
                return { body: { data: clone(drawer().heads) } };
            }],
            ['GET', /^\/finance-party\/list$/, (ctx) => {
                reader(ctx);
                return { body: { data: clone(drawer().parties) } };
            }],
            ['GET', /^\/admin-stats\/session\/([^/]+)$/, (ctx, id) => {
                reader(ctx);
                const bill = drawer().pastSessions[decodeURIComponent(id)];
                if (!bill) throw new HttpError(404, 'Session not found.');
                return { body: { data: clone(bill) } };
            }],
        ],
        reset(data) {
            data.drawer = {
                active: null,
                opened: 0,
                lastCounted: 8440,
                suggestedFloat: 8440,
                suggestedSource: 'lastClose',
                history: pastShifts(),
                accounts: clone(ACCOUNTS),
                heads: clone(HEADS),
                parties: clone(PARTIES),
                pastSessions: clone(PAST_SESSIONS),
                writes: [],
            };
        },
        control() {
            return {
                // The demo drawer as it stands: the open shift with its day book, the history, the
                // accounts and every write as it came.
                'GET /drawer': () => clone(drawer()),
            };
        },
    };
};
