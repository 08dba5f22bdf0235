// How often kanatransl gives what WanaKana gives, on the readings of a dictionary romanised as
// people write them and on every input of the key table, and what each difference is.
//
//   node romaji_agreement.js BUILD_DIR [DICTIONARY]
//
// BUILD_DIR is a release build (its tests/bench/romakana_bench converts the words) with WanaKana
// installed in it (npm install --prefix BUILD_DIR wanakana; or WANAKANA=DIR names the package).
// DICTIONARY is SKK's dictionary as Debian's skkdic ships it (/usr/share/skk/SKK-JISYO.L unless
// given), EUC-JP: its readings are read here at run time and never kept.  Every reading of its
// okuri-nasi part that is all hiragana (and ー) is romanised three ways (Hepburn, Kunrei,
// Nihon-shiki), each in lower case, compared with WanaKana's toHiragana, and in upper case,
// compared with toKatakana, both with WanaKana's default options; then capitalised (Tokyo),
// compared with toKana, which like kanatransl gives each syllable its own case.  The table's
// inputs: each key alone, after the doubling mark, and every pair of keys with and without the
// mark between them (lower-case and upper-case halves against toHiragana and toKatakana); and the
// spellings that kanatransl takes beyond them, alone, doubled, after the mark and in pairs.
//
// Each list also says how many of its words the key table alone converts (kanatransl must give
// them the table's kana) and how many of the rest get WanaKana's.  A difference is explained when
// WanaKana gives our kana once a rule the key table has, or a decision of ours, is applied to its
// input or result (see KINDS).  Prints a Markdown summary, and exits 1 when a word the table
// converts gets other kana or a difference is left unexplained.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

if (process.argv.length < 3 || process.argv.length > 4) {
  console.error('usage: node romaji_agreement.js BUILD_DIR [DICTIONARY]');
  process.exit(2);
}
const build = path.resolve(process.argv[2]);
const dictionary = process.argv[3] || '/usr/share/skk/SKK-JISYO.L';
const wanakanaDir = process.env.WANAKANA || path.join(build, 'node_modules', 'wanakana');
const converter = path.join(build, 'tests', 'bench', 'romakana_bench');
const wanakana = require(wanakanaDir);
const wanakanaVersion = JSON.parse(fs.readFileSync(path.join(wanakanaDir, 'package.json'))).version;

// ---- romanising kana ------------------------------------------------------------------------

const VOWELS = { あ: 'a', い: 'i', う: 'u', え: 'e', お: 'o' };
const ROWS = {
  か: 'k', き: 'k', く: 'k', け: 'k', こ: 'k', が: 'g', ぎ: 'g', ぐ: 'g', げ: 'g', ご: 'g',
  さ: 's', し: 's', す: 's', せ: 's', そ: 's', ざ: 'z', じ: 'z', ず: 'z', ぜ: 'z', ぞ: 'z',
  た: 't', ち: 't', つ: 't', て: 't', と: 't', だ: 'd', ぢ: 'd', づ: 'd', で: 'd', ど: 'd',
  な: 'n', に: 'n', ぬ: 'n', ね: 'n', の: 'n', は: 'h', ひ: 'h', ふ: 'h', へ: 'h', ほ: 'h',
  ば: 'b', び: 'b', ぶ: 'b', べ: 'b', ぼ: 'b', ぱ: 'p', ぴ: 'p', ぷ: 'p', ぺ: 'p', ぽ: 'p',
  ま: 'm', み: 'm', む: 'm', め: 'm', も: 'm', ら: 'r', り: 'r', る: 'r', れ: 'r', ろ: 'r',
};
const VOWEL_OF = 'aiueo';
const GOJUON = 'かきくけこがぎぐげごさしすせそざじずぜぞたちつてとだぢづでどなにぬねのはひふへほばびぶべぼぱぴぷぺぽまみむめもらりるれろ';
// Each system's syllables where they differ from the plain consonant + vowel.
const SYSTEMS = {
  hepburn: {
    し: 'shi', ち: 'chi', つ: 'tsu', ふ: 'fu', じ: 'ji', ぢ: 'ji', づ: 'zu', を: 'o', ゐ: 'i', ゑ: 'e',
    ya: { し: 'sh', ち: 'ch', じ: 'j', ぢ: 'j' }, tsuBeforeCh: 't',
  },
  kunrei: { ぢ: 'zi', づ: 'zu', を: 'o', ゐ: 'i', ゑ: 'e', ya: { ぢ: 'zy' } },
  nihonshiki: { を: 'wo', ゐ: 'wi', ゑ: 'we', ya: {} },
};
const SMALL = { ぁ: 'a', ぃ: 'i', ぅ: 'u', ぇ: 'e', ぉ: 'o' };
const SMALL_Y = { ゃ: 'a', ゅ: 'u', ょ: 'o' };
// Loanword syllables: a kana and a small vowel, as the usual input spellings write them.
const LOANWORD = {
  ふぁ: 'fa', ふぃ: 'fi', ふぇ: 'fe', ふぉ: 'fo', てぃ: 'thi', でぃ: 'dhi', とぅ: 'twu', どぅ: 'dwu',
  うぃ: 'wi', うぇ: 'we', うぉ: 'who', しぇ: 'she', じぇ: 'je', ちぇ: 'che', つぁ: 'tsa', つぃ: 'tsi',
  つぇ: 'tse', つぉ: 'tso', いぇ: 'ye', くぁ: 'kwa', ぐぁ: 'gwa', ゔぁ: 'va', ゔぃ: 'vi', ゔぇ: 've',
  ゔぉ: 'vo',
};

function syllable(kana, system) {
  const s = SYSTEMS[system];
  if (s[kana]) return s[kana];
  if (VOWELS[kana]) return VOWELS[kana];
  if (ROWS[kana]) return ROWS[kana] + VOWEL_OF[GOJUON.indexOf(kana) % 5];
  const other = { や: 'ya', ゆ: 'yu', よ: 'yo', わ: 'wa', を: 'wo', ゐ: 'wi', ゑ: 'we', ゔ: 'vu', ー: '-' };
  if (other[kana]) return other[kana];
  const small = { ぁ: 'xa', ぃ: 'xi', ぅ: 'xu', ぇ: 'xe', ぉ: 'xo', ゃ: 'xya', ゅ: 'xyu', ょ: 'xyo',
                  ゎ: 'xwa', ゕ: 'xka', ゖ: 'xke' };
  return small[kana];
}

// The romaji of a reading in hiragana (and ー), or null for a kana left out.
function romanise(reading, system) {
  const s = SYSTEMS[system];
  const parts = [];  // romaji of each syllable; 'っ' and 'ん' placeholders resolved below
  const kana = [...reading];
  for (let i = 0; i < kana.length; i++) {
    const k = kana[i], next = kana[i + 1];
    if (k === 'っ' || k === 'ん') { parts.push(k); continue; }
    if (next && LOANWORD[k + next]) { parts.push(LOANWORD[k + next]); i++; continue; }
    if (next && SMALL_Y[next] && GOJUON.includes(k) && GOJUON.indexOf(k) % 5 === 1) {
      const head = (s.ya && s.ya[k]) || syllable(k, system).slice(0, -1) + 'y';
      parts.push(head + SMALL_Y[next]);
      i++;
      continue;
    }
    const r = syllable(k, system);
    if (r === undefined) return null;
    parts.push(r);
  }
  let out = '';
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i], after = parts.slice(i + 1).find((q) => q !== 'っ') || '';
    if (p === 'ん') {
      out += /^[aiueoy]/.test(after) ? "n'" : 'n';
    } else if (p === 'っ') {
      if (parts[i + 1] === undefined || !/^[bcdfghjkmpqrstvwyz]/.test(parts[i + 1])) out += 'xtsu';
      else if (parts[i + 1].startsWith('ch') && s.tsuBeforeCh) out += s.tsuBeforeCh;
      else out += parts[i + 1][0];
    } else {
      out += p;
    }
  }
  return out;
}

// ---- the words --------------------------------------------------------------------------------

function readings(file) {
  const text = new TextDecoder('euc-jp').decode(fs.readFileSync(file));
  const found = new Set();
  let nasi = false;
  for (const line of text.split('\n')) {
    if (line.startsWith(';; okuri-nasi entries.')) nasi = true;
    if (!nasi || !line || line[0] === ';') continue;
    const reading = line.slice(0, line.indexOf(' '));
    if (/^[\u3041-\u3096\u30fc]+$/.test(reading)) found.add(reading);
  }
  return [...found];
}

const capitalise = (w) => w.charAt(0).toUpperCase() + w.slice(1);

// ---- comparing ----------------------------------------------------------------------------------

function ours(words) {
  const out = execFileSync(converter, ['--convert'], {
    input: words.join('\n') + '\n', maxBuffer: 1 << 30, encoding: 'utf8',
  }).split('\n');
  return words.map((_, i) => out[i]);  // '' where kanatransl refuses the word
}

const hasRomaji = (s) => /[\x00-\x7f]/.test(s);
// The kinds of difference: each a rule of the key table or a decision, as a change to WanaKana's
// input or options or result that makes it give what the rule gives.
const KINDS = [
  {
    name: "the doubling mark: `'` is the small tsu before the syllable after it (`hon'ya` ほんっや)",
    // Every mark as WanaKana's xtu, of the case of what follows, but that a mark after an n may be
    // the n's own where no syllable follows it (hon' ほん): each such mark either way.
    inputs: (w) => {
      const pieces = w.split("'");
      let words = [pieces[0]];
      for (let i = 1; i < pieces.length; i++) {
        const tsu = /^[A-Z]/.test(pieces[i]) ? 'XTU' : 'xtu';
        const own = /[nN]$/.test(pieces[i - 1]) && words.length < 64;
        words = words.flatMap((v) => (own ? [v + tsu, v + "'"] : [v + tsu]).map((u) => u + pieces[i]));
      }
      return words;
    },
  },
  {
    name: 'the key table has `wi` `we` as ゐ ゑ (WanaKana: うぃ うぇ)',
    options: { useObsoleteKana: true },
  },
  {
    name: '`[` `]` give 「 」, as input methods have them (WanaKana 5: ［ ］)',
    result: (k) => k.replace(/［/g, '「').replace(/］/g, '」'),
  },
  {
    name: 'ゔ is not in JIS X 0208: ヴ (`vu` ヴ)',
    result: (k) => k.replace(/ゔ/g, 'ヴ'),
  },
  {
    name: 'each key of the table takes its own case: a capital N before a lower-case letter is ン (`Nara` ンあら)',
    inputs: (w) => [w.replace(/(n(?=[A-Z])|N(?=[a-z]))/g, '$1\u0001')],
    result: (k) => k.replace(/\u0001/g, ''),
  },
];

// What WanaKana gives for the word once the kinds are applied: one result for each way of changing
// its input that they give.
function convertWith(fn, word, kinds) {
  let words = [word];
  let options = {};
  for (const k of kinds) {
    if (k.inputs) words = words.flatMap(k.inputs);
    if (k.options) options = Object.assign(options, k.options);
  }
  return words.map((w) => {
    let r = fn(w, options);
    for (const k of kinds) if (k.result) r = k.result(r);
    return r;
  });
}

// The smallest set of kinds that explains the difference, or null.
function explain(fn, word, mine) {
  const n = KINDS.length;
  const sets = [];
  for (let m = 1; m < 1 << n; m++) sets.push(KINDS.filter((_, i) => m & (1 << i)));
  sets.sort((a, b) => a.length - b.length);
  for (const set of sets)
    if (convertWith(fn, word, set).includes(mine)) return set.map((k) => k.name);
  return null;
}

// The key table alone, as kanatransl converted before the spellings: the first key in table order
// at each position, the mark the small tsu of the case of the syllable after it; null where it
// refuses the word.
const TABLE = execFileSync(converter, ['--keys'], { encoding: 'utf8' }).trim().split('\n')
  .map((line) => line.split(' '));
function tableAlone(word) {
  let out = '', tsu = false;
  for (let pos = 0; pos < word.length;) {
    if (word[pos] === "'") {
      if (tsu) return null;
      tsu = true;
      pos++;
      continue;
    }
    const key = TABLE.find(([romaji]) => word.startsWith(romaji, pos));
    if (!key) return null;
    if (tsu) out += /[a-z]/.test(word[pos]) ? 'っ' : 'ッ';
    tsu = false;
    out += key[1];
    pos += key[0].length;
  }
  return tsu ? null : out;
}

function compare(title, words, fn) {
  const mine = ours(words);
  let agree = 0, table = 0, kept = 0, refused = 0, refusedAgree = 0;
  const kinds = new Map();
  const note = (name, example) => {
    if (!kinds.has(name)) kinds.set(name, { count: 0, example });
    kinds.get(name).count++;
  };
  let wrong = 0;
  words.forEach((word, i) => {
    const theirs = fn(word, {});
    const before = tableAlone(word);
    if (before !== null) {
      table++;
      if (before === mine[i]) kept++;
      else { wrong++; note('**the key table gives other kana**', `\`${word}\`: ${mine[i]}, the table ${before}`); }
    } else {
      refused++;
      if (theirs === mine[i]) refusedAgree++;
    }
    if (theirs === mine[i]) { agree++; return; }
    const example = `\`${word}\`: ${mine[i] || '(refused)'}, WanaKana ${theirs}`;
    const why = explain(fn, word, mine[i]);
    if (why) { note(why.join('; and '), example); return; }
    if (hasRomaji(theirs) || convertWith(fn, word, KINDS).some(hasRomaji)) {
      note(mine[i] ? 'WanaKana leaves romaji unconverted where kanatransl converts it (`tch` as Hepburn writes っch)'
                   : 'WanaKana leaves romaji unconverted; kanatransl refuses the word', example);
      return;
    }
    wrong++;
    note('**unexplained**', example);
  });
  const pct = (n, of) => (of ? (100 * n / of).toFixed(2) : '100.00') + ' %';
  console.log(`\n**${title}**: ${words.length} words, the same as WanaKana ${agree} (${pct(agree, words.length)}).`);
  console.log(`The key table alone converts ${table}, and kanatransl gives its kana for ${kept}; ` +
              `of the ${refused} it refuses, kanatransl gives WanaKana's kana for ${refusedAgree} ` +
              `(${pct(refusedAgree, refused)}).\n`);
  if (kinds.size) {
    console.log('| differences from WanaKana | words | for example |');
    console.log('|---|---|---|');
    for (const [name, k] of [...kinds].sort((a, b) => b[1].count - a[1].count))
      console.log(`| ${name} | ${k.count} | ${k.example} |`);
  }
  return wrong;
}

const toHiragana = (w, o) => wanakana.toHiragana(w, o);
const toKatakana = (w, o) => wanakana.toKatakana(w, o);
const toKana = (w, o) => wanakana.toKana(w, o);

console.log(`kanatransl against WanaKana ${wanakanaVersion} (default options)`);
let wrong = 0;

const keys = TABLE.map(([romaji]) => romaji);
for (const [half, fn, name] of [[keys.filter((k) => /[a-z]/.test(k)), toHiragana, 'toHiragana'],
                                 [keys.filter((k) => /[A-Z]/.test(k)), toKatakana, 'toKatakana']]) {
  const inputs = [];
  for (const a of half) {
    inputs.push(a, "'" + a);
    for (const b of half) inputs.push(a + b, a + "'" + b);
  }
  wrong += compare(`the key table's ${half.length} keys, alone, after the mark and in pairs, against ${name}`,
                         inputs, fn);
}

// The spellings: each alone, doubled where it begins with a consonant that doubles, after the
// mark, and every pair, in lower case and in upper case.
const spellings = execFileSync(converter, ['--spellings'], { encoding: 'utf8' }).trim().split('\n');
for (const [fn, name, cased] of [[toHiragana, 'toHiragana', (w) => w],
                                  [toKatakana, 'toKatakana', (w) => w.toUpperCase()]]) {
  const inputs = [];
  for (const a of spellings) {
    inputs.push(a, "'" + a);
    if (/^[ksthmrgzdbpvqfcywj]/.test(a)) inputs.push(a[0] + a);
    for (const b of spellings) inputs.push(a + b);
  }
  wrong += compare(`the ${spellings.length} spellings, alone, doubled, after the mark and in pairs, against ${name}`,
                         [...new Set(inputs.map(cased))], fn);
}

const read = readings(dictionary);
console.log(`\n${read.length} readings of ${path.basename(dictionary)}'s okuri-nasi part`);
for (const system of Object.keys(SYSTEMS)) {
  const words = [...new Set(read.map((r) => romanise(r, system)).filter((w) => w))];
  wrong += compare(`${system}, lower case, against toHiragana`, words, toHiragana);
  wrong += compare(`${system}, upper case, against toKatakana`, words.map((w) => w.toUpperCase()), toKatakana);
  if (system === 'hepburn')
    wrong += compare(`${system}, capitalised, against toKana`, words.map(capitalise), toKana);
}
process.exit(wrong ? 1 : 0);
