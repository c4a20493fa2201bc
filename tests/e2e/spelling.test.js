'use strict';
// Spell checking in a chat box, in the user's language: misspelled words get
// suggestions and "Add to dictionary" at the top of the context menu; a
// suggestion replaces the word; an added word counts as right for the rest
// of the call. A language without a dictionary gets none of it.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const PAGE = '<!doctype html><title>Chat</title><div id="chat" contenteditable style="font-size:28px;width:900px;min-height:200px;border:1px solid"></div>';
const ADD = '&Add to dictionary';

function xdotool(...args) { execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } }); }

async function chat(lang) {
  const run = await h.launch({
    staged: h.stageShell({ page: PAGE }),
    env: {
      LANG: lang, LC_ALL: lang, LANGUAGE: '',
      QTWEBENGINE_DICTIONARIES_PATH: path.join(h.BUILD, 'qtwebengine_dictionaries'),
      QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.client.debug=true',
    },
  });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const main = await run.window();
  await page.focus('#chat');
  return { run, page, main };
}

function type(main, text) {
  xdotool('windowfocus', '--sync', main);
  // At the end, wherever a right click left the caret.
  xdotool('key', 'ctrl+End');
  xdotool('type', '--delay', '10', text);
}

// The middle of the n-th occurrence of `word` in the chat box (typing may
// leave its text in several nodes).
function wordAt(page, word, n = 0) {
  return page.evaluate((w, k) => {
    const walker = document.createTreeWalker(document.getElementById('chat'), NodeFilter.SHOW_TEXT);
    let seen = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let at = node.textContent.indexOf(w); at >= 0; at = node.textContent.indexOf(w, at + 1)) {
        if (seen++ < k) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + w.length);
        const r = range.getBoundingClientRect();
        return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
      }
    }
    throw new Error(`no "${w}" #${k} in ${document.getElementById('chat').textContent}`);
  }, word, n);
}

// The entries of the context menu the user opens on the word (it stays open).
async function menuOn(run, page, main, word, n = 0) {
  const [x, y] = await wordAt(page, word, n);
  const before = run.stderr.length;
  xdotool('mousemove', '--window', main, String(x), String(y), 'click', '3');
  const line = await h.waitFor(() => /context menu: (.*)/.exec(run.stderr.slice(before)), { what: 'the context menu' });
  return line[1].split('|');
}

// Opens the menu on the word until the spell checker has looked at it.
async function spellMenu(run, page, main, word, n = 0) {
  let entries;
  await h.waitFor(async () => {
    entries = await menuOn(run, page, main, word, n);
    if (entries.includes(ADD)) return true;
    xdotool('key', 'Escape');
    await h.sleep(300);
    return false;
  }, { timeoutMs: 15000, intervalMs: 0, what: `spelling entries for "${word}"` }).catch((e) => { throw new Error(`${e.message}: ${entries}`); });
  return entries;
}

const text = (page) => page.$eval('#chat', (e) => e.textContent.replace(/\u00a0/g, ' '));

test('a misspelled word: suggestions first, then "Add to dictionary"; a suggestion replaces it', async () => {
  const { run, page, main } = await chat('en_US.UTF-8');
  type(main, 'We meet in teh call ');
  const entries = await spellMenu(run, page, main, 'teh');
  const add = entries.indexOf(ADD);
  assert.ok(add >= 1 && entries.slice(0, add).includes('the'), entries.join('|'));
  assert.equal(new Set(entries).size, entries.length, `each entry once: ${entries.join('|')}`);
  // The engine's own entries and the developer tools follow.
  assert.ok(entries.indexOf('&Show DevTools') > add, entries.join('|'));
  // The first entry, by keyboard.
  xdotool('key', 'Down', 'Return');
  const first = entries[0];
  await h.waitFor(async () => (await text(page)) === `We meet in ${first} call `, { what: `"teh" replaced by "${first}"` });
  await run.kill();
});

test('a word added to the dictionary counts as right for the rest of the call, and only in that call', async () => {
  let { run, page, main } = await chat('en_US.UTF-8');
  type(main, 'Join vantrelish now ');
  await spellMenu(run, page, main, 'vantrelish');
  xdotool('key', 'a');
  // Typed again after a word that stays wrong: once that one is marked, the
  // added one would be too if it were still wrong.
  await h.sleep(1500);
  type(main, 'zorblaxx vantrelish ');
  await spellMenu(run, page, main, 'zorblaxx');
  xdotool('key', 'Escape');
  const entries = await menuOn(run, page, main, 'vantrelish', 1);
  assert.ok(!entries.includes(ADD), entries.join('|'));
  xdotool('key', 'Escape');
  await run.kill();
  // A new call has its own dictionary.
  ({ run, page, main } = await chat('en_US.UTF-8'));
  type(main, 'Join vantrelish now ');
  await spellMenu(run, page, main, 'vantrelish');
  xdotool('key', 'Escape');
  await run.kill();
});

test('a language without a dictionary: no spelling entries', async () => {
  const { run, page, main } = await chat('de_DE.UTF-8');
  type(main, 'Wir treffen teh Anruf ');
  await h.sleep(3000);
  const entries = await menuOn(run, page, main, 'teh');
  assert.ok(!entries.includes(ADD) && !entries.includes('the'), entries.join('|'));
  xdotool('key', 'Escape');
  await run.kill();
});
