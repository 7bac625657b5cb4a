'use strict';

// Printing: the demo's two print areas ("Kitchen" and "Counter", one loopback printer each), the
// acknowledged print events of "/pos" answered as the till expects, control calls that make an
// acknowledgement late, missing or malformed, push any incoming print event, and show each print
// event's payload exactly as it arrived (key order included). The print ledger: "/pos-print/tickets",
// "/pos-print/release" and "/pos-print/discard", and "print:ticket" deliveries to the tills (on
// creation when dispatching is on, or on a control call, also twice, and "print:ticket:cancel").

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
const MODES = ['normal', 'late', 'missing', 'malformed', 'drop'];
const DEFAULT_MODE = MODES.includes(process.env.KELVANE_FAKE_PRINT_ACKS) ? process.env.KELVANE_FAKE_PRINT_ACKS
    : 'missing';
// Whether a new ledger ticket goes at once, as "print:ticket", to the till that made it.
const DEFAULT_DISPATCH = process.env.KELVANE_FAKE_LEDGER_DISPATCH === '1';
const GONE = ['PRINTED', 'DISCARDED'];

module.exports = (api) => {
    const { state, HttpError } = api;
    // Kept apart from the demo data so that /data shows only what the till can read over HTTP.
    let print = null;

    function freshPrint() {
        return {
            // { id, key, restaurantId, kind, label, areaName, bytesB64, status, byName, printedAreas,
            //   attempts, createdAt, late, lastError, reprint, assignedTo, printedBy, printedVia,
            //   printedAt, order, orderId, reports, origin (the socket that made it) }
            ledger: [],
            dispatch: DEFAULT_DISPATCH,
            hubs: [], // { id, label, ip, platform, socket, restaurantId }
            chosenHubId: null,
            hubRefusal: null, // the error every "print:hub:register" gets, while set
            // event (or "*") -> { mode, delayMs }. Silent unless asked (control call, or the demo's
            // KELVANE_FAKE_PRINT_ACKS=normal), as the server always was for tests that wait on silence.
            acks: { '*': { mode: DEFAULT_MODE, delayMs: 0 } },
            payloads: [], // { event, text, socket }
            // jobId -> { sender, hub } of each relayed job the hub has not finished yet
            routed: new Map(),
            // Whether a hub that goes away hands its unfinished jobs back to their senders.
            fallbackOnHubLoss: false,
            // The server going down at a counted print frame (see POST /printing/crash), or null.
            crash: null,
            // Whether frames to a socket wait for its next "campaign:sync" (see POST /printing/hold).
            hold: false,
            crashed: 0, // how often the server went down
        };
    }

    function ledgerCounts(restaurantId) {
        const mine = print.ledger.filter((t) => t.restaurantId === restaurantId);
        const open = mine.filter((t) => !GONE.includes(t.status));
        return {
            unprinted: open.length,
            held: open.filter((t) => t.status === 'HELD').length,
            late: open.filter((t) => t.late === true).length,
        };
    }

    function newTicket(fields) {
        const ticket = {
            id: `tkt-${print.ledger.length + 1}`, key: '', kind: 'KOT', label: 'Ticket', areaName: '',
            bytesB64: '', status: 'QUEUED', byName: null, printedAreas: [], attempts: 0, createdAt: Date.now(),
            late: false, lastError: null, reprint: false, assignedTo: null, printedBy: null, printedVia: null,
            printedAt: null, reports: [], origin: null, ...fields,
        };
        print.ledger.push(ticket);
        return ticket;
    }

    // What a till reads of a ticket in "/pos-print/tickets".
    function listed(t) {
        return {
            id: t.id, label: t.label, kind: t.kind, status: t.status, attempts: t.attempts,
            ageMs: Date.now() - t.createdAt, late: t.late, lastError: t.lastError, createdByName: t.byName,
            reprint: t.reprint, assignedTo: t.assignedTo, printedBy: t.printedBy, printedVia: t.printedVia,
            printedAt: t.printedAt ? new Date(t.printedAt).toISOString() : null,
        };
    }

    // The "print:ticket" payload of a ticket, with the areas printed so far.
    function delivery(t) {
        const payload = { id: t.id, label: t.label, kind: t.kind, areaName: t.areaName, printedAreas: t.printedAreas };
        if (t.bytesB64) payload.bytesB64 = t.bytesB64;
        if (t.order) payload.order = t.order;
        if (t.orderId) payload.orderId = t.orderId;
        if (t.tableName) payload.tableName = t.tableName;
        if (t.initiatedBy) payload.initiatedBy = t.initiatedBy;
        if (t.reprint) payload.reprint = true;
        return payload;
    }

    function changed(pos, restaurantId) {
        pos.to(`restaurant:${restaurantId}`).emit('print:ledger:changed', ledgerCounts(restaurantId));
    }

    // Sends the ticket to the socket that made it while it is there, else to the restaurant's tills.
    function dispatch(pos, t, times = 1, device = null) {
        const alive = t.origin && pos.sockets.get(t.origin);
        const target = device ? pos.to(`device:${device}`) : alive ? pos.to(t.origin) : pos.to(`restaurant:${t.restaurantId}`);
        t.status = 'ASSIGNED';
        t.assignedTo = device || t.origin;
        for (let i = 0; i < times; i++) target.emit('print:ticket', delivery(t));
    }

    function hubList(restaurantId) {
        return print.hubs.filter((h) => h.restaurantId === restaurantId)
            .map(({ id, label, ip, platform }) => ({ id, label, ip, platform }));
    }

    // Frames to the socket wait until it asks for them with "campaign:sync" (or its link is closed),
    // and then leave in one write: a till that takes them reads them all at once, in the same order
    // in every replay, however busy the machine.
    function holdFrames(socket) {
        const client = socket.client;
        if (client.heldFrames) return;
        const write = client.writeToEngine.bind(client);
        client.heldFrames = [];
        client.writeToEngine = (encoded, opts) => {
            if (client.heldFrames) client.heldFrames.push([encoded, opts]);
            else write(encoded, opts);
        };
        client.releaseFrames = () => {
            const waiting = client.heldFrames;
            client.heldFrames = [];
            const transport = client.conn.transport;
            const raw = transport && transport.socket && transport.socket._socket;
            if (raw) raw.cork();
            for (const [encoded, opts] of waiting) write(encoded, opts);
            // The engine keeps what follows its first write until that one drained: all of it now.
            if (transport && client.conn.readyState === 'open') {
                transport.writable = true;
                client.conn.flush();
            }
            if (raw) raw.uncork();
        };
    }

    function closeLink(socket) {
        if (socket.client.releaseFrames) socket.client.releaseFrames();
        socket.conn.close();
    }

    // Counts one print frame (incoming, or about to go out) against the planned crash; true when this
    // is the frame it comes at. Its links then go: every link for a crash of the server, the frame's
    // own for a dropped link, and new links are refused for a while. What the server took before it
    // went stays, as a server keeps what its database holds.
    function crashesAt(pos, socket, direction) {
        const c = print.crash;
        if (!c || c.direction !== direction || ++c.seen !== c.at) return false;
        print.crash = null;
        state.refuseSocketsUntil = c.refuseUntilCleared ? Infinity : Date.now() + c.refuseMs;
        const gone = c.mode === 'kill' ? [...pos.sockets.values()] : [socket];
        for (const s of gone) closeLink(s);
        if (c.mode === 'kill') print.crashed += 1;
        return true;
    }

    // The server's own answer to one acknowledged event. `dropping`: the sender's link goes before
    // the answer, so nothing new is sent to it.
    function answer(pos, socket, event, payload, dropping = false) {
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
                    ticket = newTicket({
                        key, restaurantId, kind: t.kind, label: t.label, areaName: t.areaName,
                        bytesB64: typeof t.bytesB64 === 'string' ? t.bytesB64 : '', byName: p.byName || null,
                        origin: socket.id, status: 'PENDING',
                    });
                    if (dropping && print.dispatch) {
                        ticket.status = 'ASSIGNED';
                        ticket.assignedTo = socket.id;
                    } else if (print.dispatch) {
                        setTimeout(() => { dispatch(pos, ticket); changed(pos, restaurantId); }, 0);
                    }
                }
                return { id: ticket.id, existed, status: ticket.status };
            });
            changed(pos, restaurantId);
            return { ok: true, tickets: answered };
        }
        case 'print:ticket:report': {
            const ticket = print.ledger.find((l) => l.id === p.id);
            if (ticket) {
                ticket.reports.push(p);
                ticket.printedAreas = Array.isArray(p.printedAreas) ? p.printedAreas : ticket.printedAreas;
                ticket.status = p.refused === true ? 'REFUSED' : p.done === true ? 'PRINTED' : 'QUEUED';
                if (p.done === true && p.refused !== true) {
                    ticket.printedBy = socket.data.deviceId || socket.id;
                    ticket.printedVia = typeof p.via === 'string' ? p.via : null;
                    ticket.printedAt = Date.now();
                } else if (p.done !== true) {
                    ticket.attempts += 1;
                    const reasons = p.failedAreas && typeof p.failedAreas === 'object' ? Object.values(p.failedAreas) : [];
                    ticket.lastError = reasons.length ? String(reasons[0]) : null;
                }
                changed(pos, restaurantId);
            }
            return { ok: Boolean(ticket) };
        }
        case 'print:ledger:summary':
            return ledgerCounts(restaurantId);
        case 'print:submit': {
            const hub = print.hubs.find((h) => h.restaurantId === restaurantId && h.socket && h.socket !== socket.id);
            if (!hub) return { routed: 'none' };
            pos.to(hub.socket).emit('print:job', { ...p, queuedAt: Date.now(), sender: socket.id });
            print.routed.set(String(p.jobId), { sender: socket.id, hub: hub.socket });
            return { routed: 'hub' };
        }
        case 'print:ack':
            if (p.phase === 'received') pos.to(`restaurant:${restaurantId}`).emit('print:job:received', { jobId: p.jobId });
            else {
                print.routed.delete(String(p.jobId));
                pos.to(`restaurant:${restaurantId}`).emit('print:result', { jobId: p.jobId, ok: p.ok === true });
            }
            return { ok: true };
        case 'print:hub:register': {
            if (typeof p.id !== 'string' || p.id === '') return { ok: false, error: 'A hub needs an id.' };
            if (print.hubRefusal !== null) return { ok: false, error: print.hubRefusal };
            const others = print.hubs.filter((h) => h.restaurantId === restaurantId && h.id !== p.id);
            for (const h of others.filter((x) => x.socket)) pos.to(h.socket).emit('print:hub:replaced', { label: String(p.label || '') });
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

    let posNamespace = null; // for the HTTP routes that reach the tills

    function ticketIds(body) {
        const b = api.requireObject(body);
        if (!Array.isArray(b.ids) || !b.ids.every((id) => typeof id === 'string')) {
            throw new HttpError(400, 'ids must be a list of ticket ids');
        }
        return b.ids;
    }

    function ticketsOf(session, ids) {
        return print.ledger.filter((t) => t.restaurantId === session.restaurantId && ids.includes(t.id)
            && !GONE.includes(t.status));
    }

    return {
        routes: [
            ['GET', /^\/pos-print\/tickets$/, (ctx) => {
                const session = api.sessionOf(ctx.req);
                const mine = print.ledger.filter((t) => t.restaurantId === session.restaurantId && t.status !== 'DISCARDED');
                return {
                    status: 200,
                    body: {
                        data: {
                            unprinted: mine.filter((t) => t.status !== 'PRINTED').map(listed),
                            printed: mine.filter((t) => t.status === 'PRINTED').map(listed),
                        },
                    },
                };
            }],
            ['POST', /^\/pos-print\/release$/, (ctx) => {
                const session = api.sessionOf(ctx.req);
                const tickets = ticketsOf(session, ticketIds(ctx.body));
                for (const t of tickets) {
                    t.late = false;
                    if (posNamespace) dispatch(posNamespace, t);
                    else t.status = 'QUEUED';
                }
                if (posNamespace) changed(posNamespace, session.restaurantId);
                return { status: 200, body: { ok: true, released: tickets.map((t) => t.id) } };
            }],
            ['POST', /^\/pos-print\/discard$/, (ctx) => {
                const session = api.sessionOf(ctx.req);
                const tickets = ticketsOf(session, ticketIds(ctx.body));
                for (const t of tickets) {
                    t.status = 'DISCARDED';
                    if (posNamespace) posNamespace.to(`restaurant:${t.restaurantId}`).emit('print:ticket:cancel', { id: t.id });
                }
                if (posNamespace) changed(posNamespace, session.restaurantId);
                return { status: 200, body: { ok: true, discarded: tickets.map((t) => t.id) } };
            }],
        ],

        reset(data) {
            counterInsteadOfBar(data);
            print = freshPrint();
        },

        socket(pos, socket) {
            posNamespace = pos;
            // Tickets handed to a till whose link went since go to the next till of the restaurant that
            // connects, as the ledger assigns them again.
            if (print.dispatch) {
                setTimeout(() => {
                    const orphans = print.ledger.filter((t) => t.restaurantId === socket.data.restaurantId
                        && t.status === 'ASSIGNED' && t.assignedTo && !pos.sockets.get(t.assignedTo));
                    for (const t of orphans) {
                        t.assignedTo = socket.id;
                        socket.emit('print:ticket', delivery(t));
                    }
                }, 0);
            }
            // A barrier for a till that must know the server took everything it sent before: the
            // answer leaves after every frame those caused, timers of no delay included.
            if (print.hold) holdFrames(socket);
            socket.on('campaign:sync', (...args) => {
                const ack = args.pop();
                if (typeof ack !== 'function') return;
                setTimeout(() => {
                    ack({});
                    if (socket.client.releaseFrames) socket.client.releaseFrames();
                }, 0);
            });
            socket.onAny((event, ...args) => {
                if (!event.startsWith('print:')) return;
                const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
                const crash = print.crash;
                if (crashesAt(pos, socket, 'in')) {
                    // Taken before it went (and never answered), or lost with it.
                    if (crash.handle && ack && ACKED.includes(event)) answer(pos, socket, event, args[0], true);
                    return;
                }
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
                if (how.mode === 'drop') {
                    // Taken, and the link drops before the answer leaves; once, then answered again.
                    print.acks[event] = { mode: 'normal', delayMs: 0 };
                    answer(pos, socket, event, args[0], true);
                    closeLink(socket);
                    return;
                }
                const reply = how.mode === 'malformed' ? 'malformed' : answer(pos, socket, event, args[0]);
                if (how.mode === 'late') setTimeout(() => ack(reply), how.delayMs);
                else ack(reply);
            });
            // A frame the server was about to send is lost with its link.
            socket.onAnyOutgoing((event) => {
                if (typeof event === 'string' && event.startsWith('print:')) crashesAt(pos, socket, 'out');
            });
            socket.on('disconnect', () => {
                if (!print) return;
                print.hubs = print.hubs.filter((h) => h.socket !== socket.id);
                for (const [jobId, r] of print.routed) {
                    if (r.hub !== socket.id) continue;
                    print.routed.delete(jobId);
                    if (print.fallbackOnHubLoss) pos.to(r.sender).emit('print:job:fallback', { jobId });
                }
            });
        },

        control(pos) {
            posNamespace = pos;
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
                // {dispatch: true|false}: whether new tickets go at once to the till that made them.
                'POST /printing/ledger': (b) => {
                    print.dispatch = b.dispatch === true;
                    return { ok: true, dispatch: print.dispatch };
                },
                // {restaurant, ...ticket fields (label, kind, areaName, bytesB64, status "HELD", late,
                // attempts, ageMs, order, orderId, reprint, byName)}: a ticket put on the ledger directly.
                'POST /printing/ledger/add': (b) => {
                    const { restaurant, ageMs, ...fields } = b;
                    const restaurantId = typeof restaurant === 'string' ? restaurant : 'rst-saffron-lane';
                    const t = newTicket({ ...fields, restaurantId });
                    if (Number.isInteger(ageMs)) t.createdAt = Date.now() - ageMs;
                    changed(pos, restaurantId);
                    return { ok: true, id: t.id };
                },
                // {id, times (default 1), device}: sends the ticket as "print:ticket" again.
                'POST /printing/ledger/deliver': (b) => {
                    const t = print.ledger.find((l) => l.id === b.id);
                    if (!t) throw new HttpError(404, 'no such ticket');
                    dispatch(pos, t, Number.isInteger(b.times) ? b.times : 1, b.device || null);
                    return { ok: true };
                },
                // {id}: the ticket is discarded on the server; its tills hear "print:ticket:cancel".
                'POST /printing/ledger/cancel': (b) => {
                    const t = print.ledger.find((l) => l.id === b.id);
                    if (!t) throw new HttpError(404, 'no such ticket');
                    t.status = 'DISCARDED';
                    pos.to(`restaurant:${t.restaurantId}`).emit('print:ticket:cancel', { id: t.id });
                    changed(pos, t.restaurantId);
                    return { ok: true };
                },
                // {restaurant, jobId, area, label, text | bytesB64, queuedAt}: "print:job" to the
                // restaurant's hub, as another device's relay would reach it.
                'POST /printing/hub/job': (b) => {
                    const restaurantId = typeof b.restaurant === 'string' ? b.restaurant : 'rst-saffron-lane';
                    const hub = print.hubs.find((h) => h.restaurantId === restaurantId);
                    if (!hub) throw new HttpError(409, 'no hub is registered');
                    const bytesB64 = typeof b.bytesB64 === 'string' ? b.bytesB64
                        : Buffer.from(`\x1b@${typeof b.text === 'string' ? b.text : 'HUB TEST'}\n\n\n\x1dV\x00`, 'latin1').toString('base64');
                    const job = {
                        jobId: typeof b.jobId === 'string' ? b.jobId : `job-${Date.now()}`,
                        area: typeof b.area === 'string' ? b.area : 'Kitchen',
                        payloadType: 'bytes', bytesB64, label: typeof b.label === 'string' ? b.label : 'KOT',
                        sender: 'fake-phone',
                    };
                    if (typeof b.queuedAt === 'number') job.queuedAt = b.queuedAt;
                    pos.to(hub.socket).emit('print:job', job);
                    return { ok: true, jobId: job.jobId, hub: hub.id };
                },
                // {onHubLoss: true|false}: whether the jobs a hub took and did not finish go back to
                // their senders as "print:job:fallback" when the hub's socket goes away.
                'POST /printing/hub/fallback': (b) => {
                    print.fallbackOnHubLoss = b.onHubLoss === true;
                    return { ok: true, onHubLoss: print.fallbackOnHubLoss };
                },
                // {error | null}: registrations are refused with that error until cleared or /reset.
                'POST /printing/hub/refuse': (b) => {
                    print.hubRefusal = typeof b.error === 'string' ? b.error : null;
                    return { ok: true };
                },
                // {restaurant, id, label}: another device takes over as hub; the old one hears
                // "print:hub:replaced".
                'POST /printing/hub/replace': (b) => {
                    const restaurantId = typeof b.restaurant === 'string' ? b.restaurant : 'rst-saffron-lane';
                    const label = typeof b.label === 'string' ? b.label : '';
                    for (const h of print.hubs.filter((x) => x.restaurantId === restaurantId)) {
                        pos.to(h.socket).emit('print:hub:replaced', { label });
                    }
                    print.hubs = print.hubs.filter((h) => h.restaurantId !== restaurantId);
                    const id = typeof b.id === 'string' ? b.id : 'PHN1';
                    print.hubs.push({ id, label, ip: '', platform: '', socket: null, restaurantId });
                    print.chosenHubId = id;
                    return { ok: true };
                },
                // {restaurant, probeId, ip, port}: asks the hub to probe a printer for another device.
                'POST /printing/hub/probe': (b) => {
                    const restaurantId = typeof b.restaurant === 'string' ? b.restaurant : 'rst-saffron-lane';
                    const hub = print.hubs.find((h) => h.restaurantId === restaurantId && h.socket);
                    if (!hub) throw new HttpError(409, 'no hub is registered');
                    pos.to(hub.socket).emit('print:hub:probe-printer', { probeId: b.probeId, ip: b.ip, port: b.port });
                    return { ok: true };
                },
                // {at, direction: "in" | "out", mode: "kill" | "drop", handle, refuseMs,
                // refuseUntilCleared}: at the at-th print frame from now in that direction, the server
                // goes down ("kill": every link) or the frame's link drops ("drop"); an incoming frame
                // is taken first when handle is true. New links are refused for refuseMs, or until
                // POST /sockets/refuse clears it.
                'POST /printing/crash': (b) => {
                    if (!Number.isInteger(b.at) || b.at < 1) throw new HttpError(400, 'at must be 1 or more');
                    if (!['in', 'out'].includes(b.direction)) throw new HttpError(400, 'direction must be in or out');
                    if (!['kill', 'drop'].includes(b.mode)) throw new HttpError(400, 'mode must be kill or drop');
                    print.crash = {
                        at: b.at, seen: 0, direction: b.direction, mode: b.mode, handle: b.handle === true,
                        refuseMs: Number.isInteger(b.refuseMs) ? b.refuseMs : 0,
                        refuseUntilCleared: b.refuseUntilCleared === true,
                    };
                    return { ok: true };
                },
                // {on: true|false}: whether frames to sockets that connect from now on wait for their
                // "campaign:sync" and then leave together.
                'POST /printing/hold': (b) => {
                    print.hold = b.on === true;
                    return { ok: true, hold: print.hold };
                },
                // Whether the planned crash is still to come, and how often the server went down.
                'GET /printing/crash': () => ({ pending: print.crash !== null, crashed: print.crashed }),
                'GET /printing/state': () => ({
                    crashed: print.crashed,
                    pendingCrash: print.crash !== null,
                    ledger: print.ledger,
                    hubs: print.hubs,
                    chosenHubId: print.chosenHubId,
                }),
            };
        },
    };
};
