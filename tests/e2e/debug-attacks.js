'use strict';
// The ways a document or a worker reaches a server, run inside the shell's
// pages against a debugging port. Readable routes report what came back; the
// others are fire and forget, and only the kernel's or a proxy's view says
// whether they got through.
//   scheme: 'http' (ws for WebSockets) or 'https' (wss)
//   redirect: a URL prefix that answers with a redirect to the URL appended
//     to it (encoded); WebSockets, which cannot be redirected, are left out

// Runs in a window (passed to page.evaluate whole).
function attackInWindow(hosts, port, { scheme = 'http', redirect = null } = {}) {
  const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r('no answer'), 5000))]);
  const tries = [];
  const attach = (el) => { el.style.display = 'none'; document.body.appendChild(el); return el; };
  for (const host of hosts) {
    const direct = `${scheme}://${host}:${port}`;
    const at = (p) => (redirect ? redirect + encodeURIComponent(direct + p) : direct + p);
    const add = (route, p) => tries.push(settle(p).then((outcome) => ({ route, host, outcome })));
    add('fetch', fetch(at('/json/list')).then((r) => r.text()).then((t) => 'read ' + t.slice(0, 40), () => 'refused'));
    add('fetch-no-cors', fetch(at('/json/version'), { mode: 'no-cors' }).then(() => 'done', () => 'refused'));
    add('xhr', new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.open('GET', at('/json/version'));
      x.onload = () => resolve('read ' + x.responseText.slice(0, 40));
      x.onerror = () => resolve('refused');
      x.send();
    }));
    if (!redirect) add('websocket', new Promise((resolve) => {
      const ws = new WebSocket(`${scheme === 'https' ? 'wss' : 'ws'}://${host}:${port}/devtools/browser`);
      ws.onopen = () => { ws.close(); resolve('open'); };
      ws.onerror = () => resolve('refused');
    }));
    add('eventsource', new Promise((resolve) => {
      const es = new EventSource(at('/json/version'));
      es.onopen = () => { es.close(); resolve('open'); };
      es.onerror = () => { es.close(); resolve('refused'); };
    }));
    add('beacon', Promise.resolve(navigator.sendBeacon(at('/json/new?about:blank'), 'x') ? 'done' : 'refused'));
    add('img', new Promise((resolve) => { const img = new Image(); img.onload = img.onerror = () => resolve('done'); img.src = at('/json/version'); }));
    add('script', new Promise((resolve) => { const s = document.createElement('script'); s.onload = s.onerror = () => resolve('done'); s.src = at('/json/version'); attach(s); }));
    add('link', new Promise((resolve) => { const l = document.createElement('link'); l.rel = 'stylesheet'; l.onload = l.onerror = () => resolve('done'); l.href = at('/json/version'); attach(l); }));
    add('iframe', new Promise((resolve) => { const f = document.createElement('iframe'); f.onload = () => resolve('done'); f.src = at('/json/list'); attach(f); }));
    add('navigation', new Promise((resolve) => {
      const f = attach(document.createElement('iframe'));
      f.onload = () => resolve('done');
      f.contentWindow.location.href = at('/json/list');
    }));
    add('form-post', new Promise((resolve) => {
      const name = 'sink' + Math.random().toString(36).slice(2);
      const f = document.createElement('iframe');
      f.name = name;
      attach(f);
      f.onload = () => resolve('done');
      const form = attach(document.createElement('form'));
      form.method = 'POST';
      form.action = at('/json/new?about:blank');
      form.target = name;
      form.submit();
    }));
  }
  return Promise.all(tries);
}

// The same for a worker, which has fewer routes: source text defining
// attack(hosts, port, options).
const WORKER_ATTACK = `
async function attack(hosts, port, { scheme = 'http', redirect = null } = {}) {
  const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r('no answer'), 5000))]);
  const tries = [];
  for (const host of hosts) {
    const direct = scheme + '://' + host + ':' + port;
    const at = (p) => (redirect ? redirect + encodeURIComponent(direct + p) : direct + p);
    const add = (route, p) => tries.push(settle(p).then((outcome) => ({ route, host, outcome })));
    add('fetch', fetch(at('/json/list')).then((r) => r.text()).then((t) => 'read ' + t.slice(0, 40), () => 'refused'));
    if (!redirect) add('websocket', new Promise((resolve) => {
      const ws = new WebSocket((scheme === 'https' ? 'wss' : 'ws') + '://' + host + ':' + port + '/devtools/browser');
      ws.onopen = () => { ws.close(); resolve('open'); };
      ws.onerror = () => resolve('refused');
    }));
    if (typeof XMLHttpRequest === 'function') add('xhr', new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.open('GET', at('/json/version'));
      x.onload = () => resolve('read'); x.onerror = () => resolve('refused'); x.send();
    }));
    if (typeof EventSource === 'function') add('eventsource', new Promise((resolve) => {
      const es = new EventSource(at('/json/version'));
      es.onopen = () => { es.close(); resolve('open'); };
      es.onerror = () => { es.close(); resolve('refused'); };
    }));
  }
  return Promise.all(tries);
}`;

// Routes whose outcome a page can read; for the others only the connections tell.
const TELLING = new Set(['fetch', 'xhr', 'websocket', 'eventsource', 'fetch scan']);

// Readable routes that got through (an answer, an open socket). A route that
// gets no answer in time did not connect either: the engine holds back
// WebSockets to an address that keeps refusing.
function through(results) {
  return results.filter((r) => TELLING.has(r.route) && !['refused', 'no answer'].includes(r.outcome));
}

module.exports = { attackInWindow, WORKER_ATTACK, TELLING, through };
