// Decodes what the demo printers received, from ESC/POS to the text on the paper, one block per
// printer file; a cut ends a ticket. Exits 1 when nothing was printed, with --expect=REGEX when no
// printed line matches it, and with --once=REGEX unless exactly one printed line matches it.
//   node scripts/lib/escpos_text.js [--expect=REGEX | --once=REGEX] [--label=NAME] FILE...
const fs = require('fs');

function decode(b) {
  const out = [];
  let line = '';
  let cuts = 0;
  for (let i = 0; i < b.length; i++) {
    const c = b[i];
    if (c === 0x1b) { // ESC @, ESC a n, ESC E n, ESC d n, ESC ! n
      i += b[i + 1] === 0x40 ? 1 : 2;
    } else if (c === 0x1d) {
      const cmd = b[i + 1];
      if (cmd === 0x56) { // GS V m [n]
        const m = b[i + 2];
        i += m === 65 || m === 66 ? 3 : 2;
        if (line) out.push(line);
        line = '';
        out.push('----- cut -----');
        cuts++;
      } else if (cmd === 0x76) { // GS v 0 m xL xH yL yH, then the image
        const w = b[i + 4] + 256 * b[i + 5], h = b[i + 6] + 256 * b[i + 7];
        i += 7 + w * h;
        line += '[image]';
      } else i += 2;
    } else if (c === 0x0a) { out.push(line); line = ''; }
    else if (c >= 0x20 && c < 0x7f) line += String.fromCharCode(c);
    else line += '?';
  }
  if (line) out.push(line);
  return { lines: out, cuts };
}

let expect = null;
let once = false;
let label = 'demo printer';
const files = [];
for (const arg of process.argv.slice(2)) {
  if (arg.startsWith('--expect=')) expect = new RegExp(arg.slice('--expect='.length));
  else if (arg.startsWith('--once=')) { expect = new RegExp(arg.slice('--once='.length)); once = true; }
  else if (arg.startsWith('--label=')) label = arg.slice('--label='.length);
  else files.push(arg);
}
let tickets = 0;
let matched = 0;
for (const [index, file] of files.entries()) {
  const bytes = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
  if (bytes.length === 0) continue;
  const { lines, cuts } = decode(bytes);
  tickets += cuts;
  if (expect) matched += lines.filter((l) => expect.test(l)).length;
  console.log(`The ${label}${files.length > 1 ? ' ' + (index + 1) : ''} received:`);
  for (const l of lines) console.log('  | ' + l);
}
console.log(`${tickets} ticket(s) printed in all.`);
if (once) console.log(`"${expect.source}" printed ${matched} time(s).`);
process.exitCode = (once ? matched === 1 : expect ? matched > 0 : tickets > 0) ? 0 : 1;
