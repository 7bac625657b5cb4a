'use strict';

// Settings drawer: a second cashier of the demo restaurant, so that a cashier switch on the till has
// someone to switch to (the demo's waiter and trainee may not take payments, so the till refuses them).
// The latency meter's "PUT /common-auth/ping" is the built-in ping; a test slows it or refuses it with
// the control interface's reply overrides.

const RELIEF = {
    id: 'stf-dawa',
    name: 'Dawa Sherpa',
    username: 'relief',
    pin: '5555',
    roleKind: 'CASHIER',
};

module.exports = () => ({
    routes: [],
    reset(data) {
        if (data.staff.some((s) => s.username === RELIEF.username)) return;
        const cashier = data.staff.find((s) => s.username === 'cashier');
        data.staff.push({ ...RELIEF, permissions: [...(cashier ? cashier.permissions : [])] });
    },
});
