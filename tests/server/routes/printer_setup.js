'use strict';

// Printer set-up: a print hub that answers the tills' printer probes by itself, so a till's probe
// through the hub can be followed end to end without a second till acting as hub. The hub must be
// listed (e.g. POST /printing/hub/replace) and "print:hub:probe-printer" acknowledged (POST
// /printing/ack) for the till to wait for the result.

module.exports = () => {
    let answers = {}; // restaurantId -> { reachable, latencyMs, error }

    return {
        reset() {
            answers = {};
        },

        socket(pos, socket) {
            socket.on('print:hub:probe-printer', (payload) => {
                const restaurantId = socket.data.restaurantId;
                const answer = answers[restaurantId];
                if (!answer || !payload || typeof payload !== 'object' || Array.isArray(payload)) return;
                const result = { probeId: payload.probeId, ip: payload.ip, port: payload.port, reachable: answer.reachable };
                if (answer.latencyMs !== undefined) result.latencyMs = answer.latencyMs;
                if (answer.error !== undefined) result.error = answer.error;
                setTimeout(() => pos.to(`restaurant:${restaurantId}`).emit('print:hub:probe-result', result), 0);
            });
        },

        control() {
            return {
                // {restaurant, reachable, latencyMs, error}: the answer every probe of that restaurant
                // gets; {restaurant, off: true}: probes go unanswered again.
                'POST /printer-setup/hub-probe': (b) => {
                    const restaurantId = typeof b.restaurant === 'string' ? b.restaurant : 'rst-saffron-lane';
                    if (b.off === true) {
                        delete answers[restaurantId];
                        return { ok: true };
                    }
                    const { restaurant, ...answer } = b;
                    answers[restaurantId] = answer;
                    return { ok: true };
                },
            };
        },
    };
};
