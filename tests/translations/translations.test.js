'use strict';
// The shell's translations are complete and say what the English says: every
// text of the sources has a finished translation in every .ts file (lupdate
// run over the sources into a copy finds nothing new), and each translation
// keeps the English text's places (%1, %2, ...) and its one shortcut letter.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const FOLDER = path.join(ROOT, 'resources', 'translations');
const SOURCES = ['app', 'bridge', 'client', 'window'];
const LUPDATE = ['/usr/lib/qt6/bin/lupdate', 'lupdate'].find((p) => {
  try { execFileSync(p, ['-version'], { stdio: 'ignore' }); return true; } catch (e) { return false; }
});

function unescape(text) {
  return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&#x([0-9a-f]+);/gi, (_, n) => String.fromCodePoint(parseInt(n, 16))).replace(/&amp;/g, '&');
}

function messages(file) {
  const xml = fs.readFileSync(file, 'utf8');
  return [...xml.matchAll(/<context>\s*<name>([^<]*)<\/name>([\s\S]*?)<\/context>/g)].flatMap(([, context, body]) =>
    [...body.matchAll(/<message[^>]*>[\s\S]*?<source>([\s\S]*?)<\/source>[\s\S]*?<translation([^>]*?)(?:\/>|>([\s\S]*?)<\/translation>)/g)]
      .map(([, source, attrs, translation]) => ({
        context, source: unescape(source), finished: !/type="(unfinished|vanished|obsolete)"/.test(attrs),
        translation: unescape(translation || ''),
      })));
}

const places = (text) => [...text.matchAll(/%(\d+)/g)].map((m) => m[1]).sort();
const shortcuts = (text) => text.replace(/&&/g, '').split('&').length - 1;

const files = fs.readdirSync(FOLDER).filter((f) => /^vantrel_.+\.ts$/.test(f));

test('there is a German translation', () => assert.ok(files.includes('vantrel_de.ts'), files.join(', ')));

for (const file of files) {
  test(`${file}: every text of the sources is translated`, { skip: !LUPDATE && 'lupdate not installed' }, () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-ts-'));
    try {
      const copy = path.join(dir, file);
      fs.copyFileSync(path.join(FOLDER, file), copy);
      execFileSync(LUPDATE, [...SOURCES, '-extensions', 'cpp,h', '-no-obsolete', '-locations', 'none', '-silent', '-ts', copy],
        { cwd: ROOT, stdio: 'pipe' });
      const open = messages(copy).filter((m) => !m.finished || m.translation === '');
      assert.deepEqual(open.map((m) => `${m.context}: ${m.source}`), [],
        `untranslated; run cmake --build build --target update_translations and translate them in ${file}`);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test(`${file}: each translation keeps its text's places and shortcut letter`, () => {
    for (const m of messages(path.join(FOLDER, file))) {
      const what = `${m.context}: ${JSON.stringify(m.source)} -> ${JSON.stringify(m.translation)}`;
      assert.deepEqual(places(m.translation), places(m.source), what);
      assert.equal(shortcuts(m.translation), shortcuts(m.source), what);
    }
  });
}
