// Replies too big for a control call's body (a generated menu of megabytes): the caller writes the
// text to a file, and the server answers one API path with it until the next reset, as a reply set
// through "POST /reply" would.
const fs = require('fs');

const API_BASE = '/api/v1';

module.exports = (api) => ({
    control: () => ({
        'POST /reply-file': (b) => {
            for (const name of ['file', 'path']) {
                if (typeof b[name] !== 'string' || b[name] === '') {
                    throw new api.HttpError(400, `${name} must be a text`);
                }
            }
            const status = b.status === undefined ? 200 : b.status;
            if (!Number.isInteger(status) || status < 100 || status > 599) {
                throw new api.HttpError(400, 'bad status');
            }
            let p = b.path.split('?')[0];
            if (!p.startsWith('/')) p = '/' + p;
            if (p !== API_BASE && !p.startsWith(API_BASE + '/')) p = API_BASE + p;
            const method = String(b.method || 'GET').toUpperCase();
            let raw;
            try {
                raw = fs.readFileSync(b.file, 'utf8');
            } catch (e) {
                throw new api.HttpError(400, `cannot read the file: ${e.code || e.message}`);
            }
            api.state.replies.set(`https ${method} ${p}`, {
                status,
                raw,
                headers: { 'Content-Type': 'application/json; charset=utf-8', ...(b.headers || {}) },
                delayMs: 0,
            });
            return { ok: true, bytes: Buffer.byteLength(raw) };
        },
    }),
});
