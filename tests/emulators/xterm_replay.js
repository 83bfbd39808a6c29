// Replays byte streams into xterm.js headless and prints what it shows.
//
//   node xterm_replay.js MODULES (default|unicode11) [live] < script
//
// MODULES is the node_modules folder that holds @xterm/headless and @xterm/addon-unicode11.
// The script is read line by line:
//   screen COLS ROWS   a new terminal of that size
//   bytes HEX          bytes written to it
//   resize COLS ROWS   the terminal takes a new size, reflowing its rows as xterm.js does
//   check              prints "check ROW COL" (the cursor), "@TEXT" (what the cell under the
//                      cursor holds), and for each row "|TEXT" (its cells' contents, a blank one
//                      a space, trailing blanks dropped) and "#B:C ..." (for each cell of the
//                      text, the byte offset of its content in TEXT and its column)
//   cursor             live only: prints "cursor ROW COL" once everything before is drawn
// Live, each line is played as it comes and what it prints goes out at once, so that a test can
// ask the terminal where its cursor is while it plays; else the whole script is read first.
'use strict';

const path = require('path');

const [modules, mode, how] = process.argv.slice(2);
if (!modules || (mode !== 'default' && mode !== 'unicode11') || (how && how !== 'live')) {
  process.stderr.write('usage: node xterm_replay.js MODULES (default|unicode11) [live] < script\n');
  process.exit(2);
}
const { Terminal } = require(path.join(modules, '@xterm/headless'));
const { Unicode11Addon } = require(path.join(modules, '@xterm/addon-unicode11'));

function open(cols, rows) {
  const term = new Terminal({ cols, rows, allowProposedApi: true, scrollback: 1000 });
  if (mode === 'unicode11') {
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
  }
  return term;
}

function write(term, bytes) {
  return new Promise((resolve) => term.write(bytes, resolve));
}

function row(line, cols) {
  let text = '';
  const starts = [];
  for (let x = 0; x < cols; ++x) {
    const cell = line && line.getCell(x);
    if (!cell || cell.getWidth() === 0) continue;  // the second half of a wide character
    starts.push(`${Buffer.byteLength(text)}:${x}`);
    text += cell.getChars() || ' ';
  }
  const kept = text.replace(/ +$/, '');
  const bytes = Buffer.byteLength(kept);
  const shown = starts.filter((s) => Number(s.split(':')[0]) < bytes);
  return `|${kept}\n#${shown.join(' ')}`;
}

function picture(term) {
  const buf = term.buffer.active;
  const lines = [];
  for (let r = 0; r < term.rows; ++r) lines.push(buf.getLine(buf.viewportY + r));
  const cursorCell = lines[buf.cursorY] && lines[buf.cursorY].getCell(buf.cursorX);
  const under = cursorCell ? cursorCell.getChars() : '';
  const out = [`check ${buf.cursorY} ${buf.cursorX}`, '@' + (under === ' ' ? '' : under)];
  for (const line of lines) out.push(row(line, term.cols));
  return out.join('\n') + '\n';
}

async function play(term, line, print) {
  const [word, a, b] = line.trim().split(' ');
  if (word === 'screen') {
    if (term) term.dispose();
    return open(Number(a), Number(b));
  } else if (word === 'resize') {
    term.resize(Number(a), Number(b));
  } else if (word === 'bytes') {
    await write(term, Uint8Array.from(Buffer.from(a || '', 'hex')));
  } else if (word === 'check') {
    print(picture(term));
  } else if (word === 'cursor' && how) {
    const buf = term.buffer.active;
    print(`cursor ${buf.cursorY} ${buf.cursorX}\n`);
  } else if (word) {
    throw new Error(`unknown line: ${line}`);
  }
  return term;
}

async function main() {
  let term = null;
  if (how) {
    const print = (text) => process.stdout.write(Buffer.from(text, 'utf8'));
    const lines = require('readline').createInterface({ input: process.stdin });
    for await (const line of lines) term = await play(term, line, print);
  } else {
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    const out = [];
    for (const line of Buffer.concat(chunks).toString('latin1').split('\n')) {
      term = await play(term, line, (text) => out.push(text));
    }
    process.stdout.write(Buffer.from(out.join(''), 'utf8'));
  }
  if (term) term.dispose();
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
