// Whether a folder's node_modules holds what its package-lock.json names, each package at its
// version: exit 0 when it does, 1 (saying the first difference) when `npm ci` has work to do.
// Reads files only; never the registry.
'use strict';
const fs = require('fs');
const path = require('path');

const folder = process.argv[2] || '.';

function differs(why) {
    console.log(why);
    process.exit(1);
}

let lock;
try {
    lock = JSON.parse(fs.readFileSync(path.join(folder, 'package-lock.json'), 'utf8'));
} catch (error) {
    differs(`no readable package-lock.json: ${error.message}`);
}
// Lock files before npm 7 name no installed paths.
if (!lock.packages || typeof lock.packages !== 'object')
    differs('the lock file lists no packages');

for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === '' || entry.link)
        continue; // the project itself, a link to a folder of it
    let installed;
    try {
        installed = JSON.parse(fs.readFileSync(path.join(folder, where, 'package.json'), 'utf8'));
    } catch {
        // An optional package for another system (a binary for macOS, say) is never installed here.
        if (entry.optional)
            continue;
        differs(`${where} is not installed`);
    }
    if (installed.version !== entry.version)
        differs(`${where} is ${installed.version}, the lock file says ${entry.version}`);
}
