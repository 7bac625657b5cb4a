'use strict';
// The update server: the release manifest, the release notes and the release files, on the same
// HTTPS port as the API but outside its base path. Tests set the manifest and upload files through
// control calls; a file may be held open half sent (to cancel a download) or sent without a length.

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
            ['GET', /^\/updates\/pos\/changelog\.json$/, () => ({ body: update().changelog })],
            ['GET', /^\/updates\/pos\/([^/]+)$/, (ctx, name) => answerFile(ctx, decodeURIComponent(name))],
        ],

        reset(data) {
            data.update = {
                manifest: { version: '1.0.23', build: 24, notes: [] },
                manifestStatus: 200,
                changelog: [
                    { version: '1.0.23', build: 24, date: '2024-05-02', notes: ['Faster table moves.'] },
                ],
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
                'POST /update/changelog': (b) => {
                    update().changelog = b.changelog === undefined ? [] : b.changelog;
                    return { ok: true };
                },
                // { name, base64, hold, chunked }: served at "/updates/pos/<name>"
                'POST /update/file': (b) => {
                    if (typeof b.name !== 'string' || !/^[A-Za-z0-9._-]+$/.test(b.name)) {
                        throw new HttpError(400, 'name must be a plain file name');
                    }
                    if (typeof b.base64 !== 'string') throw new HttpError(400, 'base64 must be a text');
                    const bytes = Buffer.from(b.base64, 'base64');
                    update().files[b.name] = { bytes, hold: b.hold === true, chunked: b.chunked === true };
                    return { ok: true, size: bytes.length };
                },
            };
        },
    };
};
