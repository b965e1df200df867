'use strict';
// The plant overview: every board from the event stream (/events), kept
// here and drawn again when it changes; durations count on in the page
// between updates. Without the stream it asks /api/plant every few seconds.
(function () {
  const boards = new Map();    // prefix -> board as /api/plant gives it
  let receivedAt = Date.now(); // when the figures in `boards` were true
  let connected = false;
  const callsOnly = location.pathname === '/calls';
  document.body.classList.toggle('calls-only', callsOnly);
  document.getElementById(callsOnly ? 'nav-calls' : 'nav-overview').classList.add('current');

  const STATUS = { work: 'praca', failure: 'awaria', setup: 'przezbrojenie', planned_stop: 'postój planowany' };
  const CALL = { help: 'pomoc', technical_help: 'pomoc techniczna' };

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function duration(s) {
    s = Math.max(0, Math.floor(s));
    const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
    const two = (n) => (n < 10 ? '0' : '') + n;
    return (h > 0 ? h + ':' + two(m) : m) + ':' + two(r);
  }
  function age(s) {
    if (s < 90) return Math.floor(s) + ' s';
    if (s < 5400) return Math.floor(s / 60) + ' min';
    if (s < 172800) return Math.floor(s / 3600) + ' h';
    return Math.floor(s / 86400) + ' dni';
  }
  const elapsed = () => (Date.now() - receivedAt) / 1000;

  function tile(st) {
    const call = st.andon && st.andon !== 'none' ? st.andon : null;
    const t = el('div', 'tile ' + st.status + (call ? ' calling ' + call : ''));
    t.title = st.name + ' – ' + (STATUS[st.status] || st.status);
    t.appendChild(el('div', 'short', st.short || String(st.station)));
    const oee = st.oee && typeof st.oee.oee === 'number' ? 'OEE ' + Math.round(st.oee.oee * 100) + ' %' : 'OEE –';
    t.appendChild(el('div', 'oee', oee));
    if (call) {
      const c = el('div', 'call', duration((st.call_open_s || 0) + elapsed()));
      c.dataset.open = st.call_open_s || 0;
      t.appendChild(c);
    }
    return t;
  }

  function boardRow(b) {
    const row = el('div', 'board ' + (b.online ? 'online' : 'offline'));
    row.dataset.board = b.board;
    const who = el('div', 'who');
    who.appendChild(el('div', 'name', b.name));
    who.appendChild(el('div', 'prefix', b.board));
    const since = b.since_s === null ? '' : ' od ' + age(b.since_s + elapsed()) + (b.since ? ' (' + b.since.substring(11, 19) + ')' : '');
    let text = (b.online ? 'online' : 'offline') + since;
    if (!b.online && b.state_age_s !== null) text += ', ostatni stan sprzed ' + age(b.state_age_s + elapsed());
    who.appendChild(el('div', 'state ' + (b.online ? 'online' : 'offline'), text));
    row.appendChild(who);
    const tiles = el('div', 'tiles');
    for (const st of b.stations) tiles.appendChild(tile(st));
    row.appendChild(tiles);
    return row;
  }

  function drawCalls() {
    const calls = [];
    for (const b of boards.values())
      for (const st of b.stations)
        if (st.andon && st.andon !== 'none')
          calls.push({ b, st, open: (st.call_open_s || 0) + elapsed() });
    calls.sort((x, y) => y.open - x.open);
    const body = document.querySelector('#calls tbody');
    body.replaceChildren();
    for (const c of calls) {
      const tr = el('tr', c.b.online ? '' : 'offline');
      tr.appendChild(el('td', 'time', duration(c.open)));
      tr.appendChild(el('td', '', c.b.name + (c.b.online ? '' : ' (offline)')));
      tr.appendChild(el('td', '', c.st.short + ' – ' + c.st.name));
      tr.appendChild(el('td', '', CALL[c.st.andon] || c.st.andon));
      body.appendChild(tr);
    }
    document.getElementById('calls-count').textContent = calls.length ? '(' + calls.length + ')' : '';
    document.getElementById('no-calls').hidden = calls.length > 0;
    document.getElementById('calls').hidden = calls.length === 0;
  }

  function draw() {
    const list = document.getElementById('boards');
    const rows = [...boards.values()].sort((a, b) => a.board.localeCompare(b.board)).map(boardRow);
    list.replaceChildren(...rows);
    drawCalls();
    let online = 0;
    for (const b of boards.values()) if (b.online) online++;
    document.getElementById('summary').textContent = 'tablic: ' + boards.size + ', online: ' + online;
    const link = document.getElementById('link');
    link.textContent = connected ? 'broker połączony' : 'brak połączenia z brokerem';
    link.className = 'link ' + (connected ? 'ok' : 'bad');
  }

  // Figures move on with the time since the last update.
  function rebase(update) {
    const e = elapsed();
    for (const b of boards.values()) {
      if (b.since_s !== null) b.since_s += e;
      if (b.state_age_s !== null) b.state_age_s += e;
      for (const st of b.stations) if (st.call_open_s !== null) st.call_open_s += e;
    }
    receivedAt = Date.now();
    if (update.full) boards.clear();
    for (const b of update.boards) boards.set(b.board, b);
    connected = update.broker_connected;
  }

  function apply(update) {
    rebase(update);
    draw();
  }

  let polling = null;
  function poll() {
    fetch('/api/plant', { cache: 'no-store' })
      .then((r) => r.json())
      .then((p) => apply({ full: true, boards: p.boards, broker_connected: p.broker_connected }))
      .catch(() => {});
  }
  function startPolling() {
    if (polling) return;
    poll();
    polling = setInterval(poll, 5000);
  }

  if (window.EventSource) {
    const source = new EventSource('/events');
    let failures = 0;
    source.onmessage = (e) => {
      failures = 0;
      if (polling) { clearInterval(polling); polling = null; }
      apply(JSON.parse(e.data));
    };
    source.onerror = () => { if (++failures >= 3) startPolling(); };
  } else {
    startPolling();
  }
  // Calls and ages count on between updates.
  setInterval(draw, 1000);
})();
