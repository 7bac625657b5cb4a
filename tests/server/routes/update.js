'use strict';
// The update server: the release manifest, the release notes and the release files, on the same
// HTTPS port as the API but outside its base path. Tests set the manifest and upload files through
// control calls; a file may be held open half sent (to cancel a download), sent without a length, or
// paced over some seconds (so a demo can watch the download's progress).

const crypto = require('crypto');

module.exports = (api) => {
    const { state, HttpError } = api;

    const update = () => state.data.update;

    function answerFile(ctx, name) {
        const file = update().files[name];
        if (!file) return { status: 404, body: { statusCode: 404, message: 'Not found' } };
        const res = ctx.res;
        const headers = { 'Content-Type': 'application/octet-stream' };
        if (!file.chunked) headers['Content-Length'] = file.bytes.length;
        res.writeHead(200, headers);
        if (file.seconds > 0) {
            // Forty equal parts spread over the time asked for, the last one ending the reply.
            const parts = 40;
            const step = Math.ceil(file.bytes.length / parts);
            let sent = 0;
            const pace = setInterval(() => {
                const next = Math.min(file.bytes.length, sent + step);
                res.write(file.bytes.subarray(sent, next));
                sent = next;
                if (sent >= file.bytes.length) {
                    clearInterval(pace);
                    res.end();
                }
            }, (file.seconds * 1000) / parts);
            res.on('close', () => clearInterval(pace));
            return { sent: true };
        }
        if (file.cut) {
            // The whole length announced, half of it sent, and the connection closes.
            res.write(file.bytes.subarray(0, Math.floor(file.bytes.length / 2)), () => ctx.req.socket.destroy());
            return { sent: true };
        }
        if (file.hold) {
            // Half the file, then a byte now and then but never the last: the download stays running
            // until the till gives up. The trickle keeps progress reports coming.
            let sent = Math.floor(file.bytes.length / 2);
            res.write(file.bytes.subarray(0, sent));
            const trickle = setInterval(() => {
                if (sent < file.bytes.length - 1) res.write(file.bytes.subarray(sent, ++sent));
            }, 150);
            res.on('close', () => clearInterval(trickle));
            return { sent: true };
        }
        res.end(file.bytes);
        return { sent: true };
    }

    function manifestReply() {
        const u = update();
        if (u.manifestStatus !== 200) return { status: u.manifestStatus, body: { statusCode: u.manifestStatus } };
        return { status: 200, body: u.manifest };
    }

    return {
        rootRoutes: [
            ['GET', /^\/updates\/pos\/manifest\.json$/, (ctx) => {
                if (update().holdManifest) {
                    update().held.push(ctx.res);
                    return { sent: true };
                }
                return manifestReply();
            }],
            ['GET', /^\/updates\/pos\/changelog\.json$/, () => {
                const u = update();
                if (u.changelogStatus !== 200) return { status: u.changelogStatus, body: { statusCode: u.changelogStatus } };
                return { body: u.changelog };
            }],
            ['GET', /^\/updates\/pos\/([^/]+)$/, (ctx, name) => answerFile(ctx, decodeURIComponent(name))],
        ],

        reset(data) {
            data.update = {
                manifest: { version: '1.0.23', build: 24, notes: [] },
                manifestStatus: 200,
                changelog: [
                    { version: '1.0.23', build: 24, date: '2024-05-02', notes: ['Faster table moves.'] },
                ],
                changelogStatus: 200,
                files: {},
                holdManifest: false,
                held: [], // manifest requests waiting for POST /update/release
            };
        },

        control() {
            return {
                // { manifest: any JSON (the body served), status: 200 by default }
                'POST /update/manifest': (b) => {
                    const status = b.status === undefined ? 200 : b.status;
                    if (!Number.isInteger(status) || status < 100 || status > 599) {
                        throw new HttpError(400, 'status must be an HTTP status');
                    }
                    update().manifest = b.manifest === undefined ? null : b.manifest;
                    update().manifestStatus = status;
                    update().holdManifest = b.hold === true;
                    return { ok: true };
                },
                // Answers the held manifest requests with the manifest as it stands now.
                'POST /update/release': () => {
                    const held = update().held.splice(0);
                    update().holdManifest = false;
                    const reply = manifestReply();
                    for (const res of held) api.send(res, reply.status, reply.body);
                    return { ok: true, released: held.length };
                },
                // { changelog: any JSON (the body served), status: 200 by default }
                'POST /update/changelog': (b) => {
                    const status = b.status === undefined ? 200 : b.status;
                    if (!Number.isInteger(status) || status < 100 || status > 599) {
                        throw new HttpError(400, 'status must be an HTTP status');
                    }
                    update().changelog = b.changelog === undefined ? [] : b.changelog;
                    update().changelogStatus = status;
                    return { ok: true };
                },
                // { name, base64 | randomSize, hold, chunked, cut, seconds }: served at "/updates/pos/<name>"
                'POST /update/file': (b) => {
                    if (typeof b.name !== 'string' || !/^[A-Za-z0-9._-]+$/.test(b.name)) {
                        throw new HttpError(400, 'name must be a plain file name');
                    }
                    let bytes;
                    if (b.randomSize !== undefined) {
                        if (!Number.isInteger(b.randomSize) || b.randomSize < 1 || b.randomSize > 64 * 1048576) {
                            throw new HttpError(400, 'randomSize must be a whole number of bytes up to 64 MiB');
                        }
                        bytes = crypto.randomBytes(b.randomSize);
                    } else {
                        if (typeof b.base64 !== 'string') throw new HttpError(400, 'base64 must be a text');
                        bytes = Buffer.from(b.base64, 'base64');
                    }
                    const seconds = b.seconds === undefined ? 0 : b.seconds;
                    if (typeof seconds !== 'number' || !(seconds >= 0 && seconds <= 120)) {
                        throw new HttpError(400, 'seconds must be a number from 0 to 120');
                    }
                    update().files[b.name] = {
                        bytes, hold: b.hold === true, chunked: b.chunked === true, cut: b.cut === true, seconds,
                    };
                    const sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
                    return { ok: true, size: bytes.length, sha256 };
                },
            };
        },
    };
};
