'use strict';
// The Debian package: the start page it is built with, what it holds, lintian,
// and its whole life on this machine: installed with apt-get, the installed
// launcher starting the installed shell under Xvfb, removed without a trace.
// Built into build-package/ and staged in temporary folders: build/ stays as
// the other tests use it.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../e2e/harness');

const ROOT = h.ROOT;
const NAME = 'vantrel';
// The release the package is built on is in its version: 0.1+deb12, 0.1+deb13.
const OS = Object.fromEntries(fs.readFileSync('/etc/os-release', 'utf8').split('\n')
  .map((l) => /^(\w+)="?([^"]*)"?$/.exec(l)).filter(Boolean).map((m) => [m[1], m[2]]));
const VERSION = /project\(Vantrel VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'))[1] +
  (OS.ID === 'debian' && /^\d+$/.test(OS.VERSION_ID || '') ? `+deb${OS.VERSION_ID}` : '');
const ICON_SIZES = fs.readdirSync(path.join(ROOT, 'resources', 'icons'))
  .map((f) => /^vantrel-(\d+)\.png$/.exec(f)).filter(Boolean).map((m) => Number(m[1]));
const DEMO_PAGE = path.join(ROOT, 'resources', 'Multi-partyVideo');
const SHELL_DIR = `/usr/lib/${NAME}`;
const INSTALLED_LAUNCHER = '/usr/bin/vantrel-launch';
const ICON_CACHE = '/usr/share/icons/hicolor/icon-theme.cache';
const APT = ['-y', '-q', '-o', 'DPkg::Lock::Timeout=300'];

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-package-'));
let deb = null;         // the package built by tools/package.sh
let weInstalled = false;

after(async () => {
  await h.cleanupAll();
  h.stopDisplay();
  if (weInstalled && installed()) run('apt-get', ['remove', '--purge', ...APT, NAME]);
  fs.rmSync(tmp, { recursive: true, force: true });
});

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, {
    cwd: ROOT, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024,
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, ...opts,
  });
  if (r.error) throw r.error;
  return r;
}

function ok(cmd, args, opts) {
  const r = run(cmd, args, opts);
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')} failed (${r.status}):\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

function installed() {
  const r = run('dpkg-query', ['-W', '-f=${Status}', NAME]);
  return r.status === 0 && /install ok installed/.test(r.stdout);
}

// Every file and folder below dir, relative, with content and mode.
function tree(dir) {
  const out = {};
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const r = path.join(rel, e.name);
      const st = fs.statSync(path.join(dir, r));
      if (e.isDirectory()) { out[r + '/'] = { mode: st.mode & 0o7777 }; walk(r); } else {
        out[r] = { mode: st.mode & 0o7777, data: fs.readFileSync(path.join(dir, r)).toString('base64') };
      }
    }
  };
  walk('');
  return out;
}

function contentOf(t) {
  return Object.fromEntries(Object.entries(t).map(([k, v]) => [k, v.data]));
}

function configure(dir, pageDir) {
  return run('cmake', ['-S', ROOT, '-B', dir, '-DVANTREL_BUILD_SHELL=OFF', '-DVANTREL_BUILD_TESTS=OFF',
    `-DVANTREL_START_PAGE_DIR=${pageDir}`]);
}

function writeFiles(dir, files) {
  for (const [name, [data, mode]] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), data);
    fs.chmodSync(path.join(dir, name), mode);
  }
  return dir;
}

test('a start page folder without video.html stops the configuration with a message that says so', () => {
  const empty = fs.mkdtempSync(path.join(tmp, 'empty-'));
  const htmlDir = fs.mkdtempSync(path.join(tmp, 'dir-'));
  fs.mkdirSync(path.join(htmlDir, 'video.html'));
  const cases = [
    { what: 'a folder that does not exist', dir: path.join(tmp, 'missing'), want: /is not a folder/ },
    { what: 'a folder without video.html', dir: writeFiles(empty, { 'index.html': ['x', 0o644] }), want: /has no video\.html/ },
    { what: 'video.html that is a folder', dir: htmlDir, want: /has no video\.html/ },
  ];
  for (const c of cases) {
    const r = configure(fs.mkdtempSync(path.join(tmp, 'cfg-')), c.dir);
    assert.notEqual(r.status, 0, c.what);
    const message = r.stderr.replace(/\s+/g, ' ');
    assert.match(message, /VANTREL_START_PAGE_DIR/, c.what);
    assert.match(message, c.want, `${c.what}:\n${r.stderr}`);
    assert.ok(message.includes(c.dir), `${c.what}: the message names the folder:\n${r.stderr}`);
  }
});

test('the chosen start page, and only it, is the build folder\'s Multi-partyVideo/ and the installed one', () => {
  const first = writeFiles(path.join(tmp, 'page-one'), {
    'video.html': ['<!doctype html><title>one</title>', 0o644],
    'img/logo.svg': ['<svg/>', 0o755],       // an executable bit from where it came from
    'js/app.js': ['// one', 0o600],
  });
  const second = writeFiles(path.join(tmp, 'page-two'), { 'video.html': ['<!doctype html><title>two</title>', 0o644] });
  const build = path.join(tmp, 'build-page');
  ok('cmake', ['-S', ROOT, '-B', build, '-DVANTREL_BUILD_SHELL=OFF', '-DVANTREL_BUILD_TESTS=OFF', `-DVANTREL_START_PAGE_DIR=${first}`]);
  ok('cmake', ['--build', build]);
  assert.deepEqual(contentOf(tree(path.join(build, 'Multi-partyVideo'))), contentOf(tree(first)));

  const stage = path.join(tmp, 'stage');
  ok('cmake', ['--install', build, '--prefix', stage]);
  const page = tree(path.join(stage, 'lib', NAME, 'Multi-partyVideo'));
  assert.deepEqual(contentOf(page), contentOf(tree(first)));
  for (const [name, { mode }] of Object.entries(page)) {
    assert.equal(mode.toString(8), name.endsWith('/') ? '755' : '644', `mode of ${name}`);
  }

  // Another folder replaces the copy whole: nothing of the first page stays.
  ok('cmake', ['-S', ROOT, '-B', build, `-DVANTREL_START_PAGE_DIR=${second}`]);
  ok('cmake', ['--build', build]);
  assert.deepEqual(contentOf(tree(path.join(build, 'Multi-partyVideo'))), contentOf(tree(second)));
});

test('the launcher starts the shell beside it (build folder), else the installed one in ../lib/vantrel/', () => {
  // A stand-in shell that says where it runs from: the lookup needs no engine.
  const fake = '#!/bin/sh\necho "stand-in shell at $0"\n';
  const layout = (name, files) => {
    const dir = path.join(tmp, 'layout-' + name);
    fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
    fs.copyFileSync(path.join(h.BUILD, 'vantrel-launch'), path.join(dir, 'bin', 'vantrel-launch'));
    fs.chmodSync(path.join(dir, 'bin', 'vantrel-launch'), 0o755);
    writeFiles(dir, Object.fromEntries(files.map((f) => [f, [fake, 0o755]])));
    return dir;
  };
  const cases = [
    { name: 'installed', files: ['lib/vantrel/vantrel'], want: 'lib/vantrel/vantrel' },
    { name: 'build', files: ['bin/vantrel', 'lib/vantrel/vantrel'], want: 'bin/vantrel' },
    { name: 'none', files: [], want: null },
  ];
  for (const c of cases) {
    const dir = layout(c.name, c.files);
    const r = run(path.join(dir, 'bin', 'vantrel-launch'), ['--no-event', 'room', 'user']);
    if (c.want) {
      assert.equal(r.status, 0, `${c.name}: ${r.stdout}${r.stderr}`);
      assert.match(r.stdout, new RegExp(`^stand-in shell at ${fs.realpathSync(path.join(dir, c.want))}$`, 'm'), c.name);
    } else {
      assert.equal(r.status, 1, `${c.name}: ${r.stdout}${r.stderr}`);
      assert.match(r.stderr, new RegExp(`cannot start shell ${path.join(dir, 'bin', 'vantrel')}: No such file`), c.name);
    }
  }
});

// `dpkg-deb -c`: path -> { mode, owner, type }.
function listing(file) {
  const out = {};
  for (const line of ok('dpkg-deb', ['-c', file]).split('\n').filter(Boolean)) {
    const m = /^(\S+)\s+(\S+)\s+\d+\s+\S+\s+\S+\s+\.(\/.*?)(?: -> .*)?$/.exec(line);
    assert.ok(m, 'unreadable listing line: ' + line);
    const p = m[3].replace(/\/$/, '');
    if (p) out[p] = { mode: m[1], owner: m[2], type: m[1][0] };
  }
  return out;
}

function expectedFiles() {
  const files = {
    [INSTALLED_LAUNCHER]: '-rwxr-xr-x',
    [`${SHELL_DIR}/vantrel`]: '-rwxr-xr-x',
    [`/usr/share/applications/${NAME}.desktop`]: '-rw-r--r--',
    [`/usr/share/icons/hicolor/scalable/apps/${NAME}.svg`]: '-rw-r--r--',
    [`/usr/share/doc/${NAME}/copyright`]: '-rw-r--r--',
    [`/usr/share/doc/${NAME}/changelog.gz`]: '-rw-r--r--',
    '/usr/share/man/man1/vantrel-launch.1.gz': '-rw-r--r--',
  };
  for (const n of ICON_SIZES) files[`/usr/share/icons/hicolor/${n}x${n}/apps/${NAME}.png`] = '-rw-r--r--';
  // The spelling dictionaries of the build machine, in the engine's format.
  const hunspell = '/usr/share/hunspell';
  for (const dic of fs.existsSync(hunspell) ? fs.readdirSync(hunspell).filter((f) => f.endsWith('.dic')) : []) {
    const stem = dic.slice(0, -4);
    if (fs.lstatSync(path.join(hunspell, dic)).isSymbolicLink() || !fs.existsSync(path.join(hunspell, `${stem}.aff`))) continue;
    files[`${SHELL_DIR}/qtwebengine_dictionaries/${stem.replace(/_/g, '-')}.bdic`] = '-rw-r--r--';
  }
  for (const name of Object.keys(tree(DEMO_PAGE)).filter((k) => !k.endsWith('/'))) {
    files[`${SHELL_DIR}/Multi-partyVideo/${name}`] = '-rw-r--r--';
  }
  return files;
}

function desktopEntry(text) {
  const entry = {};
  for (const line of text.split('\n')) {
    const m = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (m) entry[m[1]] = m[2];
  }
  return entry;
}

// The packages that `depends` pull in, recursively (hard dependencies only).
function closure(depends) {
  const out = ok('apt-cache', ['depends', '--recurse', '--no-recommends', '--no-suggests', '--no-conflicts',
    '--no-breaks', '--no-replaces', '--no-enhances', ...depends]);
  return new Set(out.split('\n').filter((l) => /^\S/.test(l)).map((l) => l.trim().replace(/:amd64$/, '')));
}

function owner(file) {
  return ok('dpkg-query', ['-S', file]).split('\n')[0].split(':')[0].trim();
}

test('tools/package.sh builds the package: its files, their modes, its control fields, lintian', () => {
  const r = run(path.join(ROOT, 'tools', 'package.sh'), []);
  assert.equal(r.status, 0, `package.sh failed:\n${r.stdout}\n${r.stderr.slice(-4000)}`);
  deb = r.stdout.trim().split('\n').pop();
  const arch = ok('dpkg', ['--print-architecture']).trim();
  assert.equal(path.basename(deb), `${NAME}_${VERSION}_${arch}.deb`);
  assert.ok(fs.statSync(deb).isFile(), deb);

  const list = listing(deb);
  const want = expectedFiles();
  const files = Object.keys(list).filter((p) => list[p].type !== 'd').sort();
  assert.deepEqual(files, Object.keys(want).sort(), 'the package holds exactly these files');
  for (const [p, e] of Object.entries(list)) {
    assert.equal(e.owner, 'root/root', p);
    assert.equal(e.mode, e.type === 'd' ? 'drwxr-xr-x' : want[p], p);
  }

  const x = path.join(tmp, 'extracted');
  ok('dpkg-deb', ['-x', deb, x]);
  for (const bin of [INSTALLED_LAUNCHER, `${SHELL_DIR}/vantrel`]) {
    assert.match(ok('file', ['-b', path.join(x, bin)]), /ELF .*, stripped/, bin);
  }
  for (const n of ICON_SIZES) {
    const icon = path.join(x, `usr/share/icons/hicolor/${n}x${n}/apps/${NAME}.png`);
    assert.match(ok('file', ['-b', icon]), new RegExp(`PNG image data, ${n} x ${n},`), icon);
    assert.ok(fs.readFileSync(icon).equals(fs.readFileSync(path.join(ROOT, 'resources', 'icons', `vantrel-${n}.png`))), icon);
  }
  assert.deepEqual(contentOf(tree(path.join(x, SHELL_DIR, 'Multi-partyVideo'))), contentOf(tree(DEMO_PAGE)),
    'the default start page is the bundled demo page');

  const desktop = path.join(x, `usr/share/applications/${NAME}.desktop`);
  const validate = run('desktop-file-validate', [desktop]);
  assert.equal(validate.status, 0, validate.stdout + validate.stderr);
  assert.equal(validate.stdout + validate.stderr, '', 'desktop-file-validate has nothing to say');
  const entry = desktopEntry(fs.readFileSync(desktop, 'utf8'));
  assert.equal(entry.Type, 'Application');
  assert.ok(entry.Name);
  assert.equal(entry.Icon, NAME);
  assert.equal(entry.StartupWMClass, NAME);
  assert.equal(entry.NoDisplay, 'true');
  assert.ok(list[entry.Exec.split(' ')[0]], `Exec names a program of the package: ${entry.Exec}`);

  const field = (f) => ok('dpkg-deb', ['-f', deb, f]).trim();
  assert.equal(field('Package'), NAME);
  assert.equal(field('Version'), VERSION);
  assert.equal(field('Architecture'), arch);
  assert.match(field('Maintainer'), /^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$/);
  const depends = field('Depends').split(',').map((d) => d.trim().split(/[\s(]/)[0]);
  for (const lib of ['libqt6webenginewidgets6', 'libqt6webenginecore6', 'libqt6widgets6', 'libqt6gui6']) {
    assert.ok(depends.includes(lib), `Depends names ${lib}: ${field('Depends')}`);
  }
  // What the engine needs beyond the libraries the shell links: its helper
  // process, its resources and locales, and the X11 and Wayland platform plugins.
  const deps = closure(depends);
  for (const file of ['*/qt6/libexec/QtWebEngineProcess', '*/qt6/resources/qtwebengine_resources.pak',
    '*/qtwebengine_locales/en-US.pak', '*/qt6/plugins/platforms/libqxcb.so',
    '*/qt6/plugins/platforms/libqwayland-generic.so']) {
    const pkg = owner(file);
    assert.ok(deps.has(pkg), `${file} comes with ${pkg}, which the package's dependencies bring`);
  }
  assert.ok(depends.includes(owner('*/qt6/libexec/QtWebEngineProcess')), 'the helper process is a direct dependency');

  const lint = run('lintian', ['--pedantic', deb]);
  const tags = lint.stdout.split('\n').filter((l) => /^[EWXP]: /.test(l));
  assert.deepEqual(tags, [], 'lintian reports no error and no warning:\n' + lint.stdout);
});

test('installed with apt-get, the installed launcher runs the installed shell; removed, nothing is left', {
  skip: process.getuid() !== 0 && 'installing a package needs root',
}, async () => {
  assert.ok(deb, 'the package was built');
  assert.ok(!installed(), `a ${NAME} package is installed already: remove it first (apt-get remove --purge ${NAME})`);
  const paths = Object.keys(listing(deb));
  const before = new Map(paths.map((p) => [p, fs.existsSync(p)]));
  const iconCacheHas = () => fs.existsSync(ICON_CACHE) && fs.readFileSync(ICON_CACHE).includes(NAME);
  assert.ok(!iconCacheHas(), 'the icon cache knows no vantrel icon before');

  weInstalled = true;
  ok('apt-get', ['install', ...APT, '--no-install-recommends', deb]);
  assert.ok(installed());
  for (const p of paths) assert.ok(fs.existsSync(p), p);
  if (fs.existsSync(ICON_CACHE)) assert.ok(iconCacheHas(), 'the icon cache picks the icon up');

  const user = h.uniqueId('pkg');
  const shellRun = await h.launch({ staged: null, launcher: INSTALLED_LAUNCHER, room: 'pkg-room', user });
  const pid = await shellRun.shellPid();
  assert.equal(fs.readlinkSync(`/proc/${pid}/exe`), `${SHELL_DIR}/vantrel`);
  const page = await shellRun.page();
  await page.waitForFunction(() => document.readyState === 'complete' && typeof window.TY === 'object');
  const url = new URL(page.url());
  assert.equal(url.pathname, `${SHELL_DIR}/Multi-partyVideo/video.html`);
  assert.equal(url.search, `?convId=pkg-room&userId=${user}&appId=${h.APP_ID}`);
  assert.equal(await page.$eval('#user-id', (e) => e.textContent), user, 'the installed demo page ran');
  const win = await shellRun.window();
  const wmClass = /WM_CLASS\(STRING\) = "(.*)", "(.*)"/.exec(h.xprop(win, 'WM_CLASS'));
  assert.ok(wmClass, 'the window has a class');
  assert.equal(wmClass[2], NAME, 'the window\'s class is the desktop entry\'s StartupWMClass');

  page.click('#leave-call').catch(() => {});  // the page goes with the shell
  const r = await shellRun.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
  assert.equal(r.launcherCode, 0, r.stdout);
  assert.deepEqual(h.processTree(pid), []);

  ok('apt-get', ['remove', '--purge', ...APT, NAME]);
  assert.ok(!installed());
  const left = paths.filter((p) => fs.existsSync(p) !== before.get(p));
  assert.deepEqual(left, [], 'every path of the package is as it was before');
  assert.ok(!iconCacheHas(), 'the icon cache forgets the icon');
  assert.deepEqual(fs.readdirSync('/var/lib/dpkg/info').filter((f) => f.startsWith(`${NAME}.`)), []);
  assert.ok(!fs.existsSync(SHELL_DIR));
});
