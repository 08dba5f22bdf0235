// WanaKana's toHiragana over a list of romaji words, the anchor for kanatransl.
//
//   node wanakana_anchor.js WANAKANA_DIR WORDS_FILE [PASSES]
//
// WANAKANA_DIR is the installed package (npm install --prefix DIR wanakana gives
// DIR/node_modules/wanakana); WORDS_FILE has one word a line.  After two passes to let the JIT
// settle, PASSES passes (5 unless given) convert every word; prints the median pass's
// nanoseconds a word.
'use strict';
const fs = require('fs');
const path = require('path');

if (process.argv.length < 4 || process.argv.length > 5) {
  console.error('usage: node wanakana_anchor.js WANAKANA_DIR WORDS_FILE [PASSES]');
  process.exit(2);
}
const wanakana = require(path.resolve(process.argv[2]));
const words = fs.readFileSync(process.argv[3], 'utf8').split('\n').filter((w) => w.length);
const passes = process.argv.length === 5 ? Number(process.argv[4]) : 5;

let sum = 0;  // the results' lengths, so that no conversion can be left out
function pass() {
  const t0 = process.hrtime.bigint();
  for (const w of words) sum += wanakana.toHiragana(w).length;
  return Number(process.hrtime.bigint() - t0);
}
pass();
pass();
const times = [];
for (let k = 0; k < passes; k++) times.push(pass());
times.sort((a, b) => a - b);
if (sum === 0) process.exit(1);
console.log((times[Math.floor(times.length / 2)] / words.length).toFixed(1));
