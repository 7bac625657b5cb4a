'use strict';
// The fake restaurant server that the till's tests and the demo run against. See README.md for the
// command line, the endpoints it answers and the control interface.

const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const os = require('os');
const path = require('path');
const { Server } = require('socket.io');
const demo = require('./demo_data');

const HOST = '127.0.0.1';
const API_BASE = '/api/v1';
const MAX_BODY_BYTES = 1 << 20;
// Control calls may set replies far larger than any request the till sends (a 60 MB field), or whole
// tickets larger than a printer's buffers.
const MAX_CONTROL_BODY_BYTES = 256 << 20;
const MAX_RECORDS = 5000;
const DEFAULT_PRINTER_PORTS = [9100, 9101];

let ownStateDir = null; // removed when we leave

function removeOwnStateDir() {
    if (!ownStateDir) return;
    try {
        fs.rmSync(ownStateDir, { recursive: true, force: true });
    } catch (_) {
        // Leftovers in the temporary folder are harmless.
    }
}

function fail(message) {
    process.stderr.write(`fake server: ${message}\n`);
    removeOwnStateDir();
    process.exit(1);
}

function parseArgs(argv) {
    const options = { httpsPort: 0, httpPort: 0, controlPort: 0, stateDir: null, printers: false, clock: null };
    const ports = { '--https-port': 'httpsPort', '--http-port': 'httpPort', '--control-port': 'controlPort' };
    for (let i = 0; i < argv.length; ++i) {
        const arg = argv[i];
        if (arg in ports) {
            const value = argv[++i];
            if (value === undefined || !/^\d+$/.test(value) || Number(value) > 65535) {
                fail(`${arg} needs a port number`);
            }
            options[ports[arg]] = Number(value);
        } else if (arg === '--state-dir') {
            const value = argv[++i];
            if (!value) fail('--state-dir needs a folder');
            options.stateDir = path.resolve(value);
        } else if (arg === '--printers') {
            options.printers = true;
        } else if (arg === '--fixed-clock') {
            const value = argv[++i];
            if (!value || Number.isNaN(Date.parse(value))) fail('--fixed-clock needs a date and time');
            options.clock = Date.parse(value);
        } else {
            fail(`unknown argument ${arg}`);
        }
    }
    return options;
}

function makeCertificate(dir) {
    const keyFile = path.join(dir, 'key.pem');
    const certFile = path.join(dir, 'cert.pem');
    try {
        childProcess.execFileSync('openssl', [
            'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
            '-keyout', keyFile, '-out', certFile, '-days', '30', '-subj', '/CN=127.0.0.1',
            '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
        ], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
        const detail = e.stderr ? e.stderr.toString().trim() : e.message;
        fail(`could not make the certificate with openssl: ${detail}`);
    }
    fs.chmodSync(keyFile, 0o600);
    return { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile), certFile };
}

function listen(server, port) {
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, HOST, () => {
            server.removeListener('error', reject);
            resolve(server.address().port);
        });
    });
}

// ---------------------------------------------------------------------------------------------------
// State

const options = parseArgs(process.argv.slice(2));

// A clock that stands still, for pictures of the till that come out the same on every run: every
// "now" of the demo data and of what the server stamps is this moment.
if (options.clock !== null) {
    const RealDate = Date;
    const fixed = options.clock;
    global.Date = class FixedDate extends RealDate {
        constructor(...args) {
            if (args.length === 0) super(fixed);
            else super(...args);
        }
        static now() {
            return fixed;
        }
    };
}
let stateDir = options.stateDir;
try {
    if (stateDir) {
        fs.mkdirSync(stateDir, { recursive: true });
    } else {
        stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvane-server-'));
        ownStateDir = stateDir;
    }
} catch (e) {
    fail(`cannot use the state folder: ${e.message}`);
}

const state = {
    data: null,
    sessions: new Map(), // access token -> { staffId, restaurantId }
    replies: new Map(), // "https GET /api/v1/path" -> reply set through control
    failures: [],
    held: [], // replies that a "hold" failure keeps until /fail/release
    requests: [],
    events: [],
    acks: new Map(),
    clockOffsetMs: 0,
    refuseSocketsUntil: 0,
    waiting: new Set(), // requests left unanswered on purpose ("stall", "lose"), connections open
};
const printers = []; // { port, file, server }

function resetState() {
    const ports = printers.length ? printers.map((p) => p.port) : DEFAULT_PRINTER_PORTS;
    state.data = demo.build(ports);
    for (const m of featureModules) if (m.reset) m.reset(state.data, ports);
    state.replies.clear();
    state.failures = [];
    state.held = [];
    state.requests = [];
    state.events = [];
    state.acks.clear();
    state.clockOffsetMs = 0;
    state.refuseSocketsUntil = 0;
    for (const p of printers) fs.writeFileSync(p.file, '');
}

function record(list, entry) {
    list.push(entry);
    if (list.length > MAX_RECORDS) list.splice(0, list.length - MAX_RECORDS);
}

function serverDate() {
    return new Date(Date.now() + state.clockOffsetMs).toUTCString();
}

// A control path of the API may be given with or without the API base; one of the clock port is taken
// as it stands. None means any path.
function controlPath(server, p) {
    if (p === undefined || p === null || p === '' || p === '*') return null;
    let clean = String(p).split('?')[0];
    if (!clean.startsWith('/')) clean = '/' + clean;
    if (server === 'http') return clean;
    return clean === API_BASE || clean.startsWith(API_BASE + '/') ? clean : API_BASE + clean;
}

function controlServer(b) {
    const server = b.server === undefined ? 'https' : b.server;
    if (server !== 'https' && server !== 'http') throw new HttpError(400, 'server must be https or http');
    return server;
}

function replyKey(server, method, p) {
    return `${server} ${String(method).toUpperCase()} ${p}`;
}

function takeFailure(server, method, pathname) {
    const index = state.failures.findIndex((f) => f.server === server &&
        (f.method === null || f.method === method) && (f.path === null || f.path === pathname));
    if (index < 0) return null;
    const failure = state.failures[index];
    if (--failure.remaining <= 0) state.failures.splice(index, 1);
    return failure;
}

// Requests the server holds without an answer on purpose, while their connections stay open.
function hold(res) {
    state.waiting.add(res);
    res.on('close', () => state.waiting.delete(res));
}

// Answers with a failure or a reply set through control; false when there is none for this request.
function answerInjected(server, req, res, pathname) {
    const failure = takeFailure(server, req.method, pathname);
    if (failure) {
        if (failure.mode === 'stall') {
            hold(res);
            return true; // never answered; the client gives up on its own
        }
        if (failure.mode === 'lose') {
            res.loseReply = true; // handled as usual, and its reply never sent
            hold(res);
            return false;
        }
        if (failure.mode === 'cut' || failure.mode === 'oversize' || failure.mode === 'hold') {
            res.replyFault = failure.mode; // handled as usual; what becomes of its reply, see send()
            return false;
        }
        if (failure.mode === 'reset') {
            resetConnection(req);
            return true;
        }
        if (failure.mode === 'short') {
            sendHalf(req, res, failure.status, failure.body, { raw: failure.raw, headers: failure.headers });
            return true;
        }
        send(res, failure.status, failure.body, { raw: failure.raw, headers: failure.headers });
        return true;
    }
    const override = state.replies.get(replyKey(server, req.method, pathname));
    if (!override) return false;
    const answer = () =>
        send(res, override.status, override.body, { raw: override.raw, headers: override.headers,
                                                    json: override.json });
    if (override.delayMs > 0) setTimeout(answer, override.delayMs);
    else answer();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// HTTP helpers

class HttpError extends Error {
    constructor(status, message) {
        super(Array.isArray(message) ? message.join(', ') : message);
        this.status = status;
        this.body = { statusCode: status, message };
    }
}

function readBody(req, limit = MAX_BODY_BYTES) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        req.on('data', (chunk) => {
            size += chunk.length;
            if (size > limit) {
                reject(new HttpError(413, 'The request body is too large.'));
                req.destroy();
                return;
            }
            chunks.push(chunk);
        });
        req.on('end', () => resolve(Buffer.concat(chunks)));
        req.on('error', reject);
    });
}

// A body announced beyond the till's largest reply (16 MiB): its client refuses it unread.
const OVERSIZE_BYTES = 17 * 1024 * 1024;

// `json`: the body already in its JSON bytes (a reply set through control, made once when it was set).
function send(res, status, body, { raw, headers, json } = {}) {
    if (res.destroyed || res.headersSent) return;
    if (res.loseReply) return; // the client gives up on its own
    const fault = res.replyFault;
    res.replyFault = undefined;
    if (fault === 'cut') {
        resetConnection(res.req); // recorded, and the link goes before the answer
        return;
    }
    if (fault === 'hold') {
        state.held.push(() => send(res, status, body, { raw, headers, json }));
        return;
    }
    if (fault === 'oversize') {
        res.sendDate = false;
        res.setHeader('Date', serverDate());
        res.setHeader('Content-Type', 'application/json; charset=utf-8');
        res.setHeader('Content-Length', OVERSIZE_BYTES);
        res.statusCode = status;
        res.write('{"data":', () => setTimeout(() => res.socket && res.socket.destroy(), 2000));
        return;
    }
    res.sendDate = false;
    res.setHeader('Date', serverDate());
    let payload = '';
    if (raw !== undefined) {
        payload = String(raw);
        res.setHeader('Content-Type', 'text/plain; charset=utf-8');
    } else if (json !== undefined) {
        payload = json;
        res.setHeader('Content-Type', 'application/json; charset=utf-8');
    } else if (body !== undefined) {
        payload = JSON.stringify(body);
        res.setHeader('Content-Type', 'application/json; charset=utf-8');
    }
    for (const [name, value] of Object.entries(headers || {})) {
        if (value === null) res.removeHeader(name); // e.g. a reply without "Date"
        else res.setHeader(name, String(value));
    }
    res.setHeader('Content-Length', Buffer.byteLength(payload));
    res.statusCode = status;
    res.end(payload);
}

// The headers of the whole reply, Content-Length included, then half of its body, and the connection
// closes: a reply cut short.
function sendHalf(req, res, status, body, { raw, headers } = {}) {
    const payload = Buffer.from(raw !== undefined ? String(raw) : JSON.stringify(body === undefined ? {} : body));
    res.sendDate = false;
    res.setHeader('Date', serverDate());
    res.setHeader('Content-Type', raw !== undefined ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8');
    for (const [name, value] of Object.entries(headers || {})) {
        if (value !== null) res.setHeader(name, String(value));
    }
    res.setHeader('Content-Length', payload.length);
    res.statusCode = status;
    res.write(payload.subarray(0, Math.floor(payload.length / 2)), () => req.socket.destroy());
}

function resetConnection(req) {
    const socket = req.socket;
    if (typeof socket.resetAndDestroy === 'function') {
        try {
            socket.resetAndDestroy();
            return;
        } catch (_) {
            // TLS sockets may not support a reset; a plain destroy still cuts the reply off.
        }
    }
    socket.destroy();
}

// ---------------------------------------------------------------------------------------------------
// The API

function sessionOf(req) {
    const header = req.headers.authorization || '';
    const match = /^Bearer (\S+)$/.exec(header);
    const session = match ? state.sessions.get(match[1]) : undefined;
    if (!session) throw new HttpError(401, 'Unauthorized');
    const staff = state.data.staff.find((s) => s.id === session.staffId);
    if (!staff) throw new HttpError(401, 'Unauthorized');
    return { ...session, staff };
}

function hasPermission(staff, permission) {
    return staff.permissions.includes(permission) || staff.permissions.includes('*') ||
        staff.permissions.includes('SUPERADMIN');
}

function ownRestaurant(ctx, restaurantId) {
    const session = sessionOf(ctx.req);
    if (decodeURIComponent(restaurantId) !== session.restaurantId) {
        throw new HttpError(403, 'This account belongs to another restaurant.');
    }
    return session;
}

function requireObject(body) {
    if (body === null || typeof body !== 'object' || Array.isArray(body)) {
        throw new HttpError(400, 'The request body must be a JSON object.');
    }
    return body;
}

function staffLogin(ctx) {
    const body = requireObject(ctx.body);
    const problems = [];
    if (typeof body.username !== 'string' || body.username === '') problems.push('username must be a text');
    if (typeof body.pin !== 'string' || body.pin === '') problems.push('pin must be a text');
    if (problems.length) throw new HttpError(400, problems);
    const staff = state.data.staff.find((s) => s.username === body.username);
    if (!staff || staff.pin !== body.pin) throw new HttpError(401, 'Invalid username or PIN.');
    const accessToken = crypto.randomBytes(24).toString('hex');
    const refreshToken = crypto.randomBytes(24).toString('hex');
    state.sessions.set(accessToken, { staffId: staff.id, restaurantId: state.data.restaurant.id });
    return {
        status: 201,
        body: {
            data: {
                accessToken,
                refreshToken,
                staff: { id: staff.id, name: staff.name, username: staff.username, roleKind: staff.roleKind },
            },
        },
    };
}

function ping(ctx) {
    const { staff } = sessionOf(ctx.req);
    return {
        body: {
            data: {
                id: staff.id,
                name: staff.name,
                username: staff.username,
                roleKind: staff.roleKind,
                permissions: staff.permissions,
                restaurant: state.data.restaurant,
            },
        },
    };
}

function findArea(id) {
    return state.data.printAreas.find((a) => a.id === id);
}

function printerProblems(body, { creating }) {
    const problems = [];
    if (!creating && (typeof body.printerId !== 'string' || body.printerId === '')) {
        problems.push('printerId must be a text');
    }
    if (typeof body.name !== 'string' || body.name.trim() === '') problems.push('name should not be empty');
    if (typeof body.ipAddress !== 'string' || net.isIPv4(body.ipAddress) === false) {
        problems.push('ipAddress must be an IPv4 address');
    }
    if (!Number.isInteger(body.port) || body.port < 1 || body.port > 65535) {
        problems.push('port must be a whole number from 1 to 65535');
    }
    if (typeof body.printingAreaId !== 'string' || !findArea(body.printingAreaId)) {
        problems.push('printingAreaId must name a print area');
    }
    return problems;
}

function printerRecord(id, body, isEnabled) {
    const area = findArea(body.printingAreaId);
    const icon = { 'pa-kitchen': 'kitchen', 'pa-bar': 'bar', 'pa-counter': 'counter' }[area.id] || '';
    return {
        id,
        name: body.name.trim(),
        ipAddress: body.ipAddress,
        port: body.port,
        isEnabled,
        printingAreaId: area.id,
        printingArea: { id: area.id, name: area.name, iconKey: icon },
    };
}

function requirePrinterAdmin(ctx) {
    const session = sessionOf(ctx.req);
    if (!hasPermission(session.staff, 'MANAGE_PRINTERS')) {
        throw new HttpError(403, 'This account may not change printers.');
    }
    return session;
}

function createPrinter(ctx) {
    const session = requirePrinterAdmin(ctx);
    const body = requireObject(ctx.body);
    const problems = printerProblems(body, { creating: true });
    if (body.restaurantId !== session.restaurantId) problems.push('restaurantId must be this restaurant');
    if (problems.length) throw new HttpError(400, problems);
    const printer = printerRecord(`prn-${crypto.randomBytes(4).toString('hex')}`, body, true);
    state.data.printers.push(printer);
    return { status: 201, body: { data: printer } };
}

function updatePrinter(ctx) {
    requirePrinterAdmin(ctx);
    const body = requireObject(ctx.body);
    const problems = printerProblems(body, { creating: false });
    if (problems.length) throw new HttpError(400, problems);
    const index = state.data.printers.findIndex((p) => p.id === body.printerId);
    if (index < 0) throw new HttpError(404, 'Printer not found.');
    const printer = printerRecord(body.printerId, body, state.data.printers[index].isEnabled);
    state.data.printers[index] = printer;
    return { body: { data: printer } };
}

function removePrinter(ctx) {
    requirePrinterAdmin(ctx);
    const body = requireObject(ctx.body);
    const index = state.data.printers.findIndex((p) => p.id === body.printerId);
    if (index < 0) throw new HttpError(404, 'Printer not found.');
    state.data.printers.splice(index, 1);
    return { body: { data: { printerId: body.printerId } } };
}

// Kitchen orders sent by the till: numbered in the order they arrive, tables marked busy.
function createOrder(ctx) {
    const session = sessionOf(ctx.req);
    const body = requireObject(ctx.body);
    if (!Array.isArray(body.items) || body.items.length === 0) throw new HttpError(400, 'The order has no items.');
    state.data.orders = state.data.orders || [];
    const number = String(state.data.orders.length + 1);
    const order = { id: `ord-${number}`, orderNumber: number, restaurantId: session.restaurantId, ...body };
    state.data.orders.push(order);
    const table = body.tableId && state.data.tables.find((t) => t.id === body.tableId);
    if (table) {
        table.status = 'busy';
        table.orderNumbers = [...(table.orderNumbers || []), number];
        table.lastUpdated = new Date().toISOString();
    }
    for (const m of featureModules) if (m.orderCreated) m.orderCreated(order, ctx);
    return { status: 201, body: { data: { order: { id: order.id, orderNumber: number } } } };
}

// Each feature's endpoints, demo data, socket events and control calls live in routes/<feature>.js:
//   module.exports = (api) => ({ routes: [[method, regex, handler], ...], reset(data, printerPorts),
//                                socket(pos, socket), control(pos): { 'POST /name': (body) => ... } })
// `api` hands them the helpers below; they keep their own state in state.data (reset on /reset).
const api = {
    state, record, sessionOf, hasPermission, ownRestaurant, requireObject, HttpError, send,
    get printers() { return printers; },
};
const featureModules = fs.existsSync(path.join(__dirname, 'routes'))
    ? fs.readdirSync(path.join(__dirname, 'routes')).filter((f) => f.endsWith('.js')).sort()
        .map((f) => require(`./routes/${f}`)(api))
    : [];

const routes = [
    ['POST', /^\/pos-orders\/create$/, createOrder],
    ['POST', /^\/common-auth\/staff-login$/, staffLogin],
    ['PUT', /^\/common-auth\/ping$/, ping],
    ['GET', /^\/pos-core\/initial-data$/, (ctx) => {
        sessionOf(ctx.req);
        return { body: { data: state.data.menu } };
    }],
    ['GET', /^\/pos-core\/menu-version$/, (ctx) => {
        sessionOf(ctx.req);
        return { body: { data: { version: state.data.menuVersion } } };
    }],
    ['GET', /^\/pos-tables\/all$/, (ctx) => {
        sessionOf(ctx.req);
        return { body: { data: { tables: state.data.tables, spaces: state.data.spaces } } };
    }],
    ['GET', /^\/admin\/restaurant-settings\/printers\/([^/]+)$/, (ctx, id) => {
        ownRestaurant(ctx, id);
        return { body: { data: { printers: state.data.printers } } };
    }],
    ['GET', /^\/admin\/restaurant-settings\/print-areas\/([^/]+)$/, (ctx, id) => {
        ownRestaurant(ctx, id);
        return { body: { data: state.data.printAreas } };
    }],
    ['GET', /^\/admin\/restaurant-settings\/bill\/([^/]+)$/, (ctx, id) => {
        ownRestaurant(ctx, id);
        return { body: { data: state.data.billSettings } };
    }],
    ['GET', /^\/admin\/restaurant-settings\/kot\/([^/]+)$/, (ctx, id) => {
        ownRestaurant(ctx, id);
        return { body: { data: state.data.kotSettings } };
    }],
    ['POST', /^\/admin\/restaurant-settings\/printer$/, createPrinter],
    ['PUT', /^\/admin\/restaurant-settings\/printer$/, updatePrinter],
    ['DELETE', /^\/admin\/restaurant-settings\/printer$/, removePrinter],
];
for (const m of featureModules) routes.push(...(m.routes || []));
// Routes tried before all others; one may answer { pass: true } to leave a request to the next route.
routes.unshift(...featureModules.flatMap((m) => m.earlyRoutes || []));
// Routes outside the API base (full paths), such as the update server's files.
const rootRoutes = [];
for (const m of featureModules) rootRoutes.push(...(m.rootRoutes || []));

async function onApiRequest(req, res) {
    const url = new URL(req.url, `https://${HOST}`);
    const entry = {
        server: 'https',
        method: req.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: { ...req.headers },
        body: null,
        time: new Date().toISOString(),
    };
    let bodyError = null;
    try {
        const raw = await readBody(req);
        if (raw.length) {
            entry.bodyText = raw.toString('utf8'); // as sent: key order and all
            try {
                entry.body = JSON.parse(raw.toString('utf8'));
            } catch (_) {
                entry.rawBody = raw.toString('utf8');
                bodyError = new HttpError(400, 'The request body is not valid JSON.');
            }
        }
    } catch (e) {
        bodyError = e instanceof HttpError ? e : new HttpError(400, 'The request body could not be read.');
    }
    record(state.requests, entry);

    if (answerInjected('https', req, res, url.pathname)) return;

    try {
        if (bodyError) throw bodyError;
        const inApi = url.pathname.startsWith(API_BASE + '/');
        const route = url.pathname.slice(API_BASE.length);
        for (const [method, pattern, handler] of inApi ? [] : rootRoutes) {
            const match = pattern.exec(url.pathname);
            if (match && method === req.method) {
                const result = handler({ req, res, body: entry.body }, ...match.slice(1));
                if (result.sent) return; // the handler answered on its own
                return send(res, result.status || 200, result.body);
            }
        }
        for (const [method, pattern, handler] of routes) {
            const match = inApi && pattern.exec(route);
            if (match && method === req.method) {
                const ctx = { req, body: entry.body };
                const result = handler(ctx, ...match.slice(1));
                if (result.pass) continue;
                // A module may add its own part to another module's reply (replied(method, route, ctx, result)).
                for (const m of featureModules) if (m.replied) m.replied(req.method, route, ctx, result);
                return send(res, result.status || 200, result.body);
            }
        }
        throw new HttpError(404, `Cannot ${req.method} ${url.pathname}`);
    } catch (e) {
        if (e instanceof HttpError) return send(res, e.status, e.body);
        process.stderr.write(`fake server: ${req.method} ${url.pathname} failed: ${e.stack}\n`);
        return send(res, 500, { statusCode: 500, message: 'Internal server error' });
    }
}

// The clock probe's plain-HTTP server.
function onPlainRequest(req, res) {
    const url = new URL(req.url, `http://${HOST}`);
    record(state.requests, {
        server: 'http',
        method: req.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: { ...req.headers },
        body: null,
        time: new Date().toISOString(),
    });
    req.resume();
    if (answerInjected('http', req, res, url.pathname)) return;
    if (url.pathname === '/' && (req.method === 'HEAD' || req.method === 'GET')) {
        send(res, 200, undefined, { raw: 'ok' });
    } else {
        send(res, 404, undefined, { raw: 'not found' });
    }
}

// ---------------------------------------------------------------------------------------------------
// The live socket

function attachSocketIo(httpsServer) {
    const io = new Server(httpsServer, {
        path: '/socket.io/',
        transports: ['websocket'],
        serveClient: false,
        allowRequest: (req, callback) => {
            if (Date.now() < state.refuseSocketsUntil) callback('connections are refused for now', false);
            else callback(null, true);
        },
    });
    io.of('/').use((socket, next) => next(new Error('use the namespace /pos')));

    const pos = io.of('/pos');
    pos.use((socket, next) => {
        const auth = socket.handshake.auth || {};
        const session = typeof auth.token === 'string' ? state.sessions.get(auth.token) : undefined;
        if (!session) return next(new Error('invalid token'));
        if (auth.restaurantId !== undefined && auth.restaurantId !== '' &&
            auth.restaurantId !== session.restaurantId) {
            return next(new Error('the token belongs to another restaurant'));
        }
        socket.data.restaurantId = session.restaurantId;
        socket.data.staffId = session.staffId;
        socket.data.deviceId = typeof auth.deviceId === 'string' ? auth.deviceId : '';
        next();
    });
    pos.on('connection', (socket) => {
        for (const m of featureModules) if (m.socket) m.socket(pos, socket);
        socket.join(`restaurant:${socket.data.restaurantId}`);
        if (socket.data.deviceId) socket.join(`device:${socket.data.deviceId}`);
        socket.onAny((event, ...args) => {
            const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
            record(state.events, {
                socket: socket.id,
                deviceId: socket.data.deviceId,
                event,
                args,
                withAck: ack !== null,
                time: new Date().toISOString(),
            });
            if (ack && state.acks.has(event)) ack(state.acks.get(event));
        });
    });
    return { io, pos };
}

// ---------------------------------------------------------------------------------------------------
// The demo printers: loopback listeners that keep every byte they receive, and answer the status
// request a till sends after a ticket (GS r 1, DLE EOT 2) as a receipt printer with paper does. The
// request is not kept with the ticket.

const STATUS_REQUEST = Buffer.from([0x1d, 0x72, 0x01, 0x10, 0x04, 0x02]);

async function startPrinters() {
    for (let i = 1; i <= 2; ++i) {
        const file = path.join(stateDir, `printer-${i}.bin`);
        fs.writeFileSync(file, '');
        const server = net.createServer((conn) => {
            let tail = Buffer.alloc(0); // the last bytes received, which may end in the request
            conn.on('data', (chunk) => {
                fs.appendFileSync(file, chunk);
                tail = Buffer.concat([tail, chunk]).subarray(-STATUS_REQUEST.length);
                if (tail.equals(STATUS_REQUEST)) {
                    fs.truncateSync(file, fs.statSync(file).size - STATUS_REQUEST.length);
                    tail = Buffer.alloc(0);
                    conn.write(Buffer.from([0x00, 0x12]));
                }
            });
            conn.on('error', () => {});
        });
        const port = await listen(server, 0);
        printers.push({ port, file, server });
    }
}

// ---------------------------------------------------------------------------------------------------
// Control interface (plain HTTP, loopback only)

function controlReply(body) {
    if (body.raw !== undefined && typeof body.raw !== 'string') {
        throw new HttpError(400, 'raw must be a text');
    }
    if (body.headers !== undefined && (typeof body.headers !== 'object' || body.headers === null)) {
        throw new HttpError(400, 'headers must be an object');
    }
    const status = body.status === undefined ? 200 : body.status;
    if (!Number.isInteger(status) || status < 100 || status > 599) throw new HttpError(400, 'bad status');
    return { status, body: body.body, raw: body.raw, headers: body.headers || {} };
}

function controlRoutes(pos) {
    const needText = (v, name) => {
        if (typeof v !== 'string' || v === '') throw new HttpError(400, `${name} must be a text`);
        return v;
    };
    return {
        'GET /health': () => ({ ok: true }),
        'POST /reply': (b) => {
            const server = controlServer(b);
            const p = controlPath(server, needText(b.path, 'path'));
            const reply = controlReply(b);
            reply.delayMs = Number.isInteger(b.delayMs) ? b.delayMs : 0;
            // Made into bytes once: a big menu set for a benchmark is then sent as it is, each time.
            if (reply.raw === undefined && reply.body !== undefined) reply.json = Buffer.from(JSON.stringify(reply.body));
            state.replies.set(replyKey(server, needText(b.method, 'method'), p), reply);
            return { ok: true };
        },
        'POST /reply/clear': (b) => {
            if (b.path === undefined) state.replies.clear();
            else {
                const server = controlServer(b);
                const key = replyKey(server, needText(b.method, 'method'), controlPath(server, b.path));
                state.replies.delete(key);
            }
            return { ok: true };
        },
        'POST /fail': (b) => {
            const mode = b.mode === undefined ? 'status' : b.mode;
            if (!['status', 'stall', 'reset', 'short', 'lose', 'cut', 'oversize', 'hold'].includes(mode)) {
                throw new HttpError(400, 'bad mode');
            }
            const count = b.count === undefined ? 1 : b.count;
            if (!Number.isInteger(count) || count < 1) throw new HttpError(400, 'count must be 1 or more');
            const reply = controlReply({ status: 503, ...b });
            if (reply.body === undefined && reply.raw === undefined) {
                reply.body = { statusCode: reply.status };
            }
            state.failures.push({
                ...reply,
                method: b.method ? String(b.method).toUpperCase() : null,
                server: controlServer(b),
                path: controlPath(controlServer(b), b.path),
                remaining: count,
                mode,
            });
            return { ok: true };
        },
        'POST /fail/clear': () => {
            state.failures = [];
            return { ok: true };
        },
        // Sends the replies that "hold" kept back, in the order they were held.
        'POST /fail/release': () => {
            const held = state.held;
            state.held = [];
            for (const answer of held) answer();
            return { released: held.length };
        },
        'POST /emit': (b) => {
            const event = needText(b.event, 'event');
            const args = b.args === undefined ? [] : b.args;
            if (!Array.isArray(args)) throw new HttpError(400, 'args must be a list');
            let room = null;
            if (b.room) room = String(b.room);
            else if (b.restaurant) room = `restaurant:${b.restaurant}`;
            else if (b.device) room = `device:${b.device}`;
            const target = room ? pos.to(room) : pos;
            const reached = room ? (pos.adapter.rooms.get(room) || new Set()).size : pos.sockets.size;
            target.emit(event, ...args);
            return { ok: true, sockets: reached };
        },
        'POST /sockets/drop': (b) => {
            const refuseMs = Number.isInteger(b.refuseMs) ? b.refuseMs : 0;
            if (refuseMs > 0) state.refuseSocketsUntil = Date.now() + refuseMs;
            const sockets = [...pos.sockets.values()];
            for (const socket of sockets) {
                if (b.mode === 'disconnect') socket.disconnect(true);
                else socket.conn.close();
            }
            return { ok: true, dropped: sockets.length };
        },
        'POST /sockets/refuse': (b) => {
            const ms = Number.isInteger(b.ms) ? b.ms : 0;
            state.refuseSocketsUntil = ms > 0 ? Date.now() + ms : 0;
            return { ok: true };
        },
        'GET /sockets': () => [...pos.sockets.values()].map((s) => ({
            id: s.id,
            restaurantId: s.data.restaurantId,
            deviceId: s.data.deviceId,
            auth: s.handshake.auth,
            authKeys: Object.keys(s.handshake.auth || {}), // in the order the client wrote them
            headers: s.handshake.headers,
            rooms: [...s.rooms],
        })),
        'POST /ack': (b) => {
            const event = needText(b.event, 'event');
            if (b.reply === undefined) state.acks.delete(event);
            else state.acks.set(event, b.reply);
            return { ok: true };
        },
        // How many requests wait on purpose for an answer that never comes (stalled, or lost).
        'GET /requests/held': () => ({ held: state.waiting.size }),
        'GET /requests': () => state.requests,
        'DELETE /requests': () => {
            state.requests = [];
            return { ok: true };
        },
        'GET /events': () => state.events,
        'DELETE /events': () => {
            state.events = [];
            return { ok: true };
        },
        'GET /data': () => state.data,
        'POST /data': (b) => {
            const key = needText(b.key, 'key');
            if (!Object.prototype.hasOwnProperty.call(state.data, key)) {
                throw new HttpError(400, `no demo data called ${key}`);
            }
            state.data[key] = b.value;
            return { ok: true };
        },
        'POST /reset': () => {
            resetState();
            return { ok: true };
        },
        'POST /clock': (b) => {
            if (!Number.isFinite(b.offsetMs)) throw new HttpError(400, 'offsetMs must be a number');
            state.clockOffsetMs = b.offsetMs;
            return { ok: true };
        },
        'POST /sessions/revoke': () => {
            state.sessions.clear();
            return { ok: true };
        },
    };
}

function onControlRequest(table) {
    return async (req, res) => {
        const sendJson = (status, value) => {
            const payload = JSON.stringify(value);
            res.writeHead(status, {
                'Content-Type': 'application/json; charset=utf-8',
                'Content-Length': Buffer.byteLength(payload),
            });
            res.end(payload);
        };
        try {
            const url = new URL(req.url, `http://${HOST}`);
            const handler = table[`${req.method} ${url.pathname}`];
            const raw = await readBody(req, MAX_CONTROL_BODY_BYTES);
            if (!handler) return sendJson(404, { error: `no control ${req.method} ${url.pathname}` });
            let body = {};
            if (raw.length) {
                try {
                    body = JSON.parse(raw.toString('utf8'));
                } catch (_) {
                    return sendJson(400, { error: 'the body is not valid JSON' });
                }
            }
            if (body === null || typeof body !== 'object' || Array.isArray(body)) {
                return sendJson(400, { error: 'the body must be a JSON object' });
            }
            sendJson(200, handler(body));
        } catch (e) {
            if (e instanceof HttpError) return sendJson(e.status, { error: e.message });
            sendJson(500, { error: String(e && e.message) });
        }
    };
}

// ---------------------------------------------------------------------------------------------------
// Start and stop

function shutdown(code) {
    removeOwnStateDir();
    process.exit(code);
}

async function main() {
    const certificate = makeCertificate(stateDir);
    if (options.printers) await startPrinters();
    resetState();

    const httpsServer = https.createServer({ key: certificate.key, cert: certificate.cert }, (req, res) => {
        onApiRequest(req, res).catch((e) => {
            process.stderr.write(`fake server: ${e.stack}\n`);
            send(res, 500, { statusCode: 500, message: 'Internal server error' });
        });
    });
    httpsServer.on('tlsClientError', () => {}); // a client that distrusts the certificate just goes away
    const { pos } = attachSocketIo(httpsServer);
    const plainServer = http.createServer(onPlainRequest);
    const controlTable = controlRoutes(pos);
    for (const m of featureModules) if (m.control) Object.assign(controlTable, m.control(pos));
    const controlServer = http.createServer(onControlRequest(controlTable));

    const ports = {};
    try {
        ports.https = await listen(httpsServer, options.httpsPort);
        ports.http = await listen(plainServer, options.httpPort);
        ports.control = await listen(controlServer, options.controlPort);
    } catch (e) {
        fail(`could not listen: ${e.message}`);
    }

    process.on('SIGTERM', () => shutdown(0));
    process.on('SIGINT', () => shutdown(0));
    // A parent that holds our stdin as a pipe takes us along when it goes away.
    const stdin = fs.fstatSync(0);
    if (stdin.isFIFO() || stdin.isSocket()) {
        process.stdin.on('end', () => shutdown(0));
        process.stdin.on('error', () => shutdown(0));
        process.stdin.resume();
    }

    process.stdout.write(JSON.stringify({
        https: ports.https,
        http: ports.http,
        control: ports.control,
        ca: certificate.certFile,
        printers: printers.map((p) => p.port),
    }) + '\n');
}

main().catch((e) => fail(e.stack));
