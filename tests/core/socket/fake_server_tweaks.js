'use strict';
// Loaded into the fake server (node --require, through NODE_OPTIONS) by the socket tests, leaving the
// server itself as it is: quick heartbeats, so that a silent link shows within a test, and every
// acknowledgement sent a second time, so that a test can see the first one decide.
//   KELVANE_TEST_PING_INTERVAL_MS, KELVANE_TEST_PING_TIMEOUT_MS   the open packet's timings
//   KELVANE_TEST_ACK_TWICE=1                                      a second answer {"again": true}

const Module = require('module');

const pingInterval = Number(process.env.KELVANE_TEST_PING_INTERVAL_MS || 0);
const pingTimeout = Number(process.env.KELVANE_TEST_PING_TIMEOUT_MS || 0);
const ackTwice = process.env.KELVANE_TEST_ACK_TWICE === '1';

const load = Module._load;
let patched = false;
Module._load = function (request, ...rest) {
    const loaded = load.call(this, request, ...rest);
    if (request !== 'socket.io' || patched) return loaded;
    patched = true;

    const Original = loaded.Server;
    class Server extends Original {
        constructor(srv, opts = {}) {
            const timings = {};
            if (pingInterval > 0) timings.pingInterval = pingInterval;
            if (pingTimeout > 0) timings.pingTimeout = pingTimeout;
            super(srv, { ...opts, ...timings });
        }
    }
    loaded.Server = Server;

    if (ackTwice) {
        const ack = loaded.Socket.prototype.ack;
        loaded.Socket.prototype.ack = function (id) {
            const first = ack.call(this, id);
            const socket = this;
            return function (...args) {
                first(...args);
                socket.packet({ id, type: 3, data: [{ again: true }] });
            };
        };
    }
    return loaded;
};
