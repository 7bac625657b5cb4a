'use strict';

// Printing: the demo's two print areas ("Kitchen" and "Counter", one loopback printer each), the
// acknowledged print events of "/pos" answered as the till expects, control calls that make an
// acknowledgement late, missing or malformed, push any incoming print event, and show each print
// event's payload exactly as it arrived (key order included).

// Events the till sends that wait for an answer, with the server's default answer.
const ACKED = [
    'print:ticket:create', 'print:ticket:report', 'print:ledger:summary', 'print:submit', 'print:ack',
    'print:hub:register', 'print:hub:query', 'print:hub:set-active', 'print:hub:probe-printer',
];
// Events the server sends to tills.
const INCOMING = [
    'print:ticket', 'print:ticket:cancel', 'print:ledger:changed', 'print:job', 'print:job:received',
    'print:result', 'print:job:fallback', 'print:hub:replaced', 'print:hub:status', 'print:queue:status',
    'print:hub:probe-printer', 'print:hub:probe-result',
];
const MODES = ['normal', 'late', 'missing', 'malformed'];
const DEFAULT_MODE = MODES.includes(process.env.KELVANE_FAKE_PRINT_ACKS) ? process.env.KELVANE_FAKE_PRINT_ACKS
    : 'missing';

module.exports = (api) => {
    const { state, HttpError } = api;
    // Kept apart from the demo data so that /data shows only what the till can read over HTTP.
    let print = null;

    function freshPrint() {
        return {
            ledger: [], // { id, key, kind, label, areaName, status, byName, printedAreas }
            hubs: [], // { id, label, ip, platform, socket, restaurantId }
            chosenHubId: null,
            // event (or "*") -> { mode, delayMs }. Silent unless asked (control call, or the demo's
            // KELVANE_FAKE_PRINT_ACKS=normal), as the server always was for tests that wait on silence.
            acks: { '*': { mode: DEFAULT_MODE, delayMs: 0 } },
            payloads: [], // { event, text, socket }
        };
    }

    function ledgerCounts(restaurantId) {
        const mine = print.ledger.filter((t) => t.restaurantId === restaurantId);
        return {
            unprinted: mine.filter((t) => t.status !== 'PRINTED').length,
            held: mine.filter((t) => t.status === 'HELD').length,
            late: 0,
        };
    }

    function hubList(restaurantId) {
        return print.hubs.filter((h) => h.restaurantId === restaurantId)
            .map(({ id, label, ip, platform }) => ({ id, label, ip, platform }));
    }

    // The server's own answer to one acknowledged event.
    function answer(pos, socket, event, payload) {
        const restaurantId = socket.data.restaurantId;
        const p = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload : {};
        switch (event) {
        case 'print:ticket:create': {
            const tickets = Array.isArray(p.tickets) ? p.tickets : [];
            const answered = tickets.map((t) => {
                const key = String(t.key || '');
                let ticket = print.ledger.find((l) => l.restaurantId === restaurantId && l.key === key);
                const existed = Boolean(ticket);
                if (!ticket) {
                    ticket = {
                        id: `tkt-${print.ledger.length + 1}`, key, restaurantId, kind: t.kind, label: t.label,
                        areaName: t.areaName, status: 'PENDING', byName: p.byName, printedAreas: [],
                    };
                    print.ledger.push(ticket);
                }
                return { id: ticket.id, existed, status: ticket.status };
            });
            pos.to(`restaurant:${restaurantId}`).emit('print:ledger:changed', ledgerCounts(restaurantId));
            return { ok: true, tickets: answered };
        }
        case 'print:ticket:report': {
            const ticket = print.ledger.find((l) => l.id === p.id);
            if (ticket) {
                ticket.printedAreas = Array.isArray(p.printedAreas) ? p.printedAreas : ticket.printedAreas;
                ticket.status = p.refused === true ? 'REFUSED' : p.done === true ? 'PRINTED' : 'PARTIAL';
                pos.to(`restaurant:${restaurantId}`).emit('print:ledger:changed', ledgerCounts(restaurantId));
            }
            return { ok: Boolean(ticket) };
        }
        case 'print:ledger:summary':
            return ledgerCounts(restaurantId);
        case 'print:submit': {
            const hub = print.hubs.find((h) => h.restaurantId === restaurantId && h.socket !== socket.id);
            if (!hub) return { routed: 'none' };
            pos.to(hub.socket).emit('print:job', { ...p, queuedAt: Date.now(), sender: socket.id });
            return { routed: 'hub' };
        }
        case 'print:ack':
            if (p.phase === 'received') pos.to(`restaurant:${restaurantId}`).emit('print:job:received', { jobId: p.jobId });
            else pos.to(`restaurant:${restaurantId}`).emit('print:result', { jobId: p.jobId, ok: p.ok === true });
            return { ok: true };
        case 'print:hub:register': {
            if (typeof p.id !== 'string' || p.id === '') return { ok: false, error: 'A hub needs an id.' };
            const others = print.hubs.filter((h) => h.restaurantId === restaurantId && h.id !== p.id);
            for (const h of others) pos.to(h.socket).emit('print:hub:replaced', { label: String(p.label || '') });
            print.hubs = print.hubs.filter((h) => h.restaurantId !== restaurantId);
            print.hubs.push({
                id: p.id, label: String(p.label || ''), ip: String(p.ip || ''), platform: String(p.platform || ''),
                socket: socket.id, restaurantId,
            });
            print.chosenHubId = p.id;
            pos.to(`restaurant:${restaurantId}`).emit('print:hub:status', { online: true, hubs: hubList(restaurantId) });
            return { ok: true };
        }
        case 'print:hub:query':
            return {
                online: hubList(restaurantId).length > 0,
                hubs: hubList(restaurantId),
                chosenHubId: print.chosenHubId,
            };
        case 'print:hub:set-active': {
            const known = print.hubs.some((h) => h.restaurantId === restaurantId && h.id === p.hubId);
            if (known) print.chosenHubId = p.hubId;
            return { ok: known };
        }
        case 'print:hub:probe-printer': {
            const hub = print.hubs.find((h) => h.restaurantId === restaurantId);
            if (!hub) return { ok: false };
            pos.to(hub.socket).emit('print:hub:probe-printer', p);
            return { ok: true };
        }
        default:
            return { ok: true };
        }
    }

    // Renames the demo's "Bar" to "Counter", so the two printers stand in "Kitchen" and "Counter".
    function counterInsteadOfBar(data) {
        const counter = { id: 'pa-counter', name: 'Counter' };
        data.printAreas = data.printAreas.map((a) => (a.id === 'pa-bar' ? counter : a));
        for (const product of data.menu.products.concat(data.menu.quickmenu)) {
            product.printingAreas = (product.printingAreas || [])
                .map((a) => (a.id === 'pa-bar' ? { ...counter } : a));
        }
        for (const printer of data.printers) {
            if (printer.printingAreaId !== 'pa-bar') continue;
            printer.id = 'prn-counter';
            printer.name = 'Counter printer';
            printer.printingAreaId = counter.id;
            printer.printingArea = { ...counter, iconKey: 'counter' };
        }
    }

    return {
        reset(data) {
            counterInsteadOfBar(data);
            print = freshPrint();
        },

        socket(pos, socket) {
            socket.onAny((event, ...args) => {
                if (!event.startsWith('print:')) return;
                const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
                print.payloads.push({ event, text: JSON.stringify(args[0]), socket: socket.id });
                if (print.payloads.length > 500) print.payloads.splice(0, print.payloads.length - 500);
                if (event === 'print:hub:unregister') {
                    print.hubs = print.hubs.filter((h) => h.socket !== socket.id);
                    if (args[0] && args[0].forget === true) print.chosenHubId = null;
                }
                if (event === 'print:hub:probe-result') {
                    pos.to(`restaurant:${socket.data.restaurantId}`).emit('print:hub:probe-result', args[0]);
                }
                if (!ack || !ACKED.includes(event) || state.acks.has(event)) return; // a set /ack wins
                const how = print.acks[event] || print.acks['*'] || { mode: 'normal', delayMs: 0 };
                if (how.mode === 'missing') return;
                const reply = how.mode === 'malformed' ? 'malformed' : answer(pos, socket, event, args[0]);
                if (how.mode === 'late') setTimeout(() => ack(reply), how.delayMs);
                else ack(reply);
            });
            socket.on('disconnect', () => {
                if (print) print.hubs = print.hubs.filter((h) => h.socket !== socket.id);
            });
        },

        control(pos) {
            return {
                // {event (or "*": every acknowledged event), mode: normal|late|missing|malformed, delayMs}
                'POST /printing/ack': (b) => {
                    const event = b.event === undefined ? '*' : b.event;
                    if (event !== '*' && !ACKED.includes(event)) throw new HttpError(400, 'not an acknowledged print event');
                    if (!MODES.includes(b.mode)) throw new HttpError(400, `mode must be one of ${MODES.join(', ')}`);
                    const delayMs = Number.isInteger(b.delayMs) ? b.delayMs : 0;
                    if (event === '*') print.acks = {};
                    print.acks[event] = { mode: b.mode, delayMs };
                    return { ok: true };
                },
                // {event, payload, restaurant | device (none: every socket)}: any incoming print event,
                // with any payload (also one that is not an object).
                'POST /printing/push': (b) => {
                    if (!INCOMING.includes(b.event)) throw new HttpError(400, 'not an incoming print event');
                    const target = b.device ? pos.to(`device:${b.device}`)
                        : b.restaurant ? pos.to(`restaurant:${b.restaurant}`) : pos;
                    target.emit(b.event, b.payload);
                    const room = b.device ? `device:${b.device}` : b.restaurant ? `restaurant:${b.restaurant}` : null;
                    const reached = room ? (pos.adapter.rooms.get(room) || new Set()).size : pos.sockets.size;
                    return { sockets: reached };
                },
                // The print events the sockets sent, each payload as the JSON text it arrived as.
                'GET /printing/payloads': () => ({ payloads: print.payloads }),
                'DELETE /printing/payloads': () => {
                    print.payloads = [];
                    return { ok: true };
                },
                'GET /printing/state': () => ({
                    ledger: print.ledger,
                    hubs: print.hubs,
                    chosenHubId: print.chosenHubId,
                }),
            };
        },
    };
};
