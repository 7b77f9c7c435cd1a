'use strict';
// A point-of-sale web page in a real browser against the real hub: headless Chromium (puppeteer-core,
// Debian's binary) opens a page served here from another origin, which loads the browser build of
// socket.io-client 2 and talks to the hub on 2800 (polling then upgrade, polling only, WebSocket only) and
// with the browser's own WebSocket on 2801. Jobs go to a fake printer on 127.0.0.3:9100; jobs for the
// printer on 127.0.0.4, where nothing listens, fail.
//   node browser_pos_page.js <Tesmor_Printers> <chromium> <hub version>
// TESMOR_TIME_SCALE (the checked build: 3) stretches every wait.
const { requireIsolation, request, delay, run } = require('./lib/harness');
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');

requireIsolation();
const [hubBinary, chromiumBinary, VERSION] = process.argv.slice(2);
if (!hubBinary || !chromiumBinary || !VERSION) {
  console.log('usage: node browser_pos_page.js <Tesmor_Printers> <chromium> <hub version>');
  process.exit(2);
}
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (error) {
  console.log('FAIL: the Node module "puppeteer-core" is missing: run "npm ci" in tests/node (scripts/test.sh does)');
  process.exit(1);
}

const scale = Math.max(1, Number(process.env.TESMOR_TIME_SCALE) || 1);
const ms = (base) => base * scale;

const KITCHEN = '00:1b:a9:0c:0e:01';
const BAR = '00:1b:a9:0c:0e:02';
const PRINTER_ADDRESS = '127.0.0.3';
const DEAD_PRINTER_ADDRESS = '127.0.0.4';
const PAGE_ADDRESS = '127.0.0.2';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tesmor-browser-'));
const folder = (name) => {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dir;
};

// ---- the hub's stored printers ---------------------------------------------------------------------

function printerJson(mac, name, address, role) {
  return JSON.stringify({
    deviceID: mac, deviceName: `TM-m30 ${name}`, address, macAddress: mac, port: 9100, vendorId: null,
    productId: null, typePrinter: 'network', isBle: false, paperSize: 80, role, zoneIDs: [], name,
  });
}

// The preferences file as QSettings writes a string list: quoted items, backslash escapes.
function writePreferences(configHome) {
  const list = (items) => items.map((s) => `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`).join(', ');
  const kitchen = printerJson(KITCHEN, 'Kitchen', PRINTER_ADDRESS, 'orders');
  const bar = printerJson(BAR, 'Bar', DEAD_PRINTER_ADDRESS, 'both');
  fs.mkdirSync(path.join(configHome, 'Tesmor'), { recursive: true });
  fs.writeFileSync(path.join(configHome, 'Tesmor', 'Tesmor Printers.conf'),
    `[General]\norderPrinters=${list([kitchen, bar])}\ninvoicePrinters=${list([bar])}\n`);
}

// ---- the fake printer: every connection's bytes --------------------------------------------------

const printer = { connections: [] };

function startPrinter() {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => {
      const connection = { bytes: Buffer.alloc(0) };
      printer.connections.push(connection);
      socket.on('data', (chunk) => { connection.bytes = Buffer.concat([connection.bytes, chunk]); });
      socket.on('error', () => {});
    });
    server.on('error', reject);
    server.listen(9100, PRINTER_ADDRESS, () => { printer.server = server; resolve(); });
  });
}

// What the hub sends after every job's own bytes: feed and cut.
const FEED_AND_CUT = Buffer.from('1b64020a0a0a0a0a1d5630', 'hex');

// Waits (bounded) for the connection that carried `job`, exactly as sent; after it the hub may only feed
// and cut, then ask for the printer's status (DLE EOT n).
async function expectPrinted(job) {
  const deadline = Date.now() + ms(10000);
  let found;
  while (!(found = printer.connections.find((c) => c.bytes.subarray(0, job.length).equals(job)))) {
    if (Date.now() > deadline) {
      const seen = printer.connections.map((c) => c.bytes.toString('hex')).join('\n');
      throw new Error(`the printer did not receive ${job.toString('hex')}; it received:\n${seen}`);
    }
    await delay(20);
  }
  const after = found.bytes.subarray(job.length);
  assert.ok(after.subarray(0, FEED_AND_CUT.length).equals(FEED_AND_CUT), `after the job: ${after.toString('hex')}`);
  const rest = after.subarray(FEED_AND_CUT.length);
  for (let i = 0; i < rest.length; i += 3)
    assert.ok(rest[i] === 0x10 && rest[i + 1] === 0x04, `after the job: ${after.toString('hex')}`);
}

// ---- the hub process --------------------------------------------------------------------------------

const hub = { lines: [] };

function startHub() {
  const home = folder('hub-home');
  const configHome = folder('hub-config');
  writePreferences(configHome);
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_HOME: folder('hub-data'),
    XDG_CACHE_HOME: folder('hub-cache'),
    XDG_RUNTIME_DIR: folder('hub-runtime'),
    QT_QPA_PLATFORM: 'offscreen',
    LANG: 'C.UTF-8',
  };
  hub.child = spawn(hubBinary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  for (const stream of [hub.child.stdout, hub.child.stderr]) {
    let buffer = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      buffer += chunk;
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        hub.lines.push(buffer.slice(0, newline));
        buffer = buffer.slice(newline + 1);
      }
    });
  }
  // After its output has been read to the end.
  hub.exited = new Promise((resolve) => hub.child.on('close', (code, signal) => resolve({ code, signal })));
}

// Polls (bounded) until both servers answer.
async function waitUntilHubServes() {
  const deadline = Date.now() + ms(40000);
  for (;;) {
    if (hub.child.exitCode !== null) throw new Error(`the hub ended:\n${hub.lines.join('\n')}`);
    const listening = hub.lines.includes('LogService: WebSocket server listening on port 2801');
    // An unknown transport is refused without opening a session that would linger.
    const answers = listening && await request(2800, 'GET', '/socket.io/?EIO=3&transport=none', { timeout: ms(2000) })
      .then((reply) => reply.status === 400, () => false);
    if (answers) return;
    if (Date.now() > deadline) throw new Error(`the hub did not serve in time:\n${hub.lines.join('\n')}`);
    await delay(100);
  }
}

// ---- the page and its server on another origin ----------------------------------------------------

const socketIoBrowserBuild = fs.readFileSync(require.resolve('socket.io-client/dist/socket.io.js'));

// The page keeps each client's messages in order: Socket.IO events as [name, ...arguments], plain
// WebSocket messages as the text received.
const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>POS</title><script src="/socket.io.js"></script>
<script>
'use strict';
const clients = {};
function client(name) {
  const c = { items: [], waiters: [] };
  c.push = (item) => { const w = c.waiters.shift(); if (w) w(item); else c.items.push(item); };
  clients[name] = c;
  return c;
}
window.take = (name, ms) => {
  const c = clients[name];
  if (c.items.length) return Promise.resolve(c.items.shift());
  return new Promise((resolve, reject) => {
    const waiter = (item) => { clearTimeout(timer); resolve(item); };
    const timer = setTimeout(() => {
      c.waiters = c.waiters.filter((w) => w !== waiter);
      reject(new Error(name + ': no message within ' + ms + ' ms'));
    }, ms);
    c.waiters.push(waiter);
  });
};
window.openSocketIo = (name, url, transports, ms) => new Promise((resolve, reject) => {
  const c = client(name);
  const socket = io(url, { transports, reconnection: false, forceNew: true });
  c.socket = socket;
  const onevent = socket.onevent;
  socket.onevent = function (packet) { c.push(packet.data); onevent.call(this, packet); };
  const timer = setTimeout(() => reject(new Error(name + ': not connected within ' + ms + ' ms')), ms);
  const ready = () => { clearTimeout(timer); resolve(socket.io.engine.transport.name); };
  socket.on('connect_error', (e) => { clearTimeout(timer); reject(new Error(name + ': ' + e)); });
  socket.on('connect', () => {
    if (transports.length > 1 && socket.io.engine.transport.name !== 'websocket')
      socket.io.engine.once('upgrade', ready);
    else
      ready();
  });
});
window.emitSocketIo = (name, event, ...args) => clients[name].socket.emit(event, ...args);
window.openWebSocket = (name, url, ms) => new Promise((resolve, reject) => {
  const c = client(name);
  const socket = new WebSocket(url);
  c.socket = socket;
  socket.onmessage = (e) => c.push(e.data);
  const timer = setTimeout(() => reject(new Error(name + ': not open within ' + ms + ' ms')), ms);
  socket.onopen = () => { clearTimeout(timer); resolve(socket.protocol); };
  socket.onerror = () => { clearTimeout(timer); reject(new Error(name + ': WebSocket error')); };
});
window.sendWebSocket = (name, text) => clients[name].socket.send(text);
window.closeClient = (name) => clients[name].socket.close();
</script></head><body>POS</body></html>`;

function startPageServer(port = 0) {
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      if (req.url === '/socket.io.js') {
        res.writeHead(200, { 'Content-Type': 'application/javascript' });
        res.end(socketIoBrowserBuild);
      } else if (req.url === '/') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(PAGE);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    server.on('error', reject);
    server.listen(port, PAGE_ADDRESS, () => resolve(server));
  });
}

// ---- the browser ------------------------------------------------------------------------------------

// Nothing in the browser may reach out: no updates, reports, sync, lookups, proxies, and every host name
// resolves to nothing but the hub's and the page's addresses.
const CHROMIUM_FLAGS = [
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-default-apps', '--disable-extensions', '--disable-domain-reliability', '--disable-breakpad',
  '--disable-crash-reporter', '--disable-client-side-phishing-detection', '--metrics-recording-only',
  '--no-first-run', '--no-default-browser-check', '--no-pings', '--no-proxy-server',
  `--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE ${PAGE_ADDRESS}`, '--dns-prefetch-disable',
  '--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,AutofillServerCommunication,CertificateTransparencyComponentUpdater',
  '--disable-gpu', '--disable-dev-shm-usage', '--mute-audio', '--password-store=basic', '--use-mock-keychain',
];

async function launchBrowser() {
  const home = folder('browser-home');
  const args = [...CHROMIUM_FLAGS];
  // As root Chromium's sandbox cannot start; the page is our own.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: chromiumBinary,
    headless: true,
    pipe: true,
    userDataDir: folder('browser-profile'),
    args,
    timeout: ms(30000),
    protocolTimeout: ms(30000),
    env: {
      PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8',
      XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
    },
  });
}

// ---- the run ----------------------------------------------------------------------------------------

const SIO_URL = 'http://127.0.0.1:2800';
const WS_URL = 'ws://127.0.0.1:2801/';
let browser;
let page;
let pageServer;
let pageOrigin;
let orders;
let invoices;
let jobNumber = 0;

const take = (name, wait = 5000) => page.evaluate((n, w) => window.take(n, w), name, ms(wait));

// A job no earlier one repeats (repeated jobs are dropped): its bytes and the text the client sends.
function nextJob(label) {
  jobNumber += 1;
  const bytes = Buffer.from([0x1b, 0x40, ...Buffer.from(`${label} #${jobNumber} ñ`), 0x00, 0xff, 0x0a, 0x1d, 0x56, 0x00]);
  return { bytes, text: [...bytes].join(','), ref: `${label} ${jobNumber}` };
}

const printerIds = (list) => list.map((p) => p.deviceID);

// The failure notice, one list: the job's bytes, the printer, manual or not, the client's reference and data.
function assertFailureNotice(notice, job, clientData) {
  assert.strictEqual(notice.length, 5, JSON.stringify(notice));
  const [bytes, target, manual, ref, data] = notice;
  assert.strictEqual(bytes, [...job.bytes].join(', '));
  assert.strictEqual(target.deviceID, BAR);
  assert.strictEqual(manual, false);
  assert.strictEqual(ref, job.ref);
  assert.deepStrictEqual(data, clientData);
}

async function socketIoSession(name, transports, expectedTransport) {
  const transport = await page.evaluate((n, url, t, w) => window.openSocketIo(n, url, t, w),
    name, SIO_URL, transports, ms(10000));
  assert.strictEqual(transport, expectedTransport);
  assert.deepStrictEqual(await take(name), ['hubVersion', VERSION]);

  const emit = (event, ...args) => page.evaluate((n, e, a) => window.emitSocketIo(n, e, ...a), name, event, args);
  await emit('orderPrintersRequest');
  const [event, list] = await take(name);
  assert.strictEqual(event, 'orderPrintersResponse');
  if (orders) assert.deepStrictEqual(list, orders);
  orders = list;
  assert.deepStrictEqual(printerIds(orders).sort(), [BAR, KITCHEN].sort());
  await emit('invoicePrintersRequest');
  const [invoiceEvent, invoiceList] = await take(name);
  assert.strictEqual(invoiceEvent, 'invoicePrintersResponse');
  assert.deepStrictEqual(printerIds(invoiceList), [BAR]);
  invoices = invoiceList;

  const job = nextJob(name);
  await emit('orderPrintingJob', [job.text, KITCHEN, null, false, job.ref, { table: 4 }]);
  await expectPrinted(job.bytes);

  const failing = nextJob(name);
  const clientData = { table: [7, 'ñ'], note: null };
  await emit('orderPrintingJob', [failing.text, BAR, null, false, failing.ref, clientData]);
  const failure = await take(name, 20000);
  assert.strictEqual(failure.length, 2, JSON.stringify(failure));
  assert.strictEqual(failure[0], 'failedPrintingJobNotification');
  assertFailureNotice(failure[1], failing, clientData);

  await page.evaluate((n) => window.closeClient(n), name);
}

const originLines = () => hub.lines.filter((l) => l.startsWith('LogService: Web client connected from '));

run([
  ['start the fake printer, the hub, the page server and the browser', async () => {
    await startPrinter();
    startHub();
    await waitUntilHubServes();
    pageServer = await startPageServer();
    pageOrigin = `http://${PAGE_ADDRESS}:${pageServer.address().port}`;
    browser = await launchBrowser();
    page = await browser.newPage();
    const response = await page.goto(`${pageOrigin}/`, { timeout: ms(15000) });
    assert.strictEqual(response.status(), 200);
    assert.strictEqual(await page.evaluate(() => typeof io), 'function');
  }],

  ['Socket.IO polling then upgrade: version, printer lists, a printed job, a failed job', async () => {
    await socketIoSession('upgrade', ['polling', 'websocket'], 'websocket');
  }],

  ['Socket.IO polling only', async () => {
    await socketIoSession('polling', ['polling'], 'polling');
  }],

  ['Socket.IO WebSocket only', async () => {
    await socketIoSession('websocket', ['websocket'], 'websocket');
  }],

  ["the browser's own WebSocket on 2801 with the JSON envelope", async () => {
    const name = 'plain';
    assert.strictEqual(await page.evaluate((n, url, w) => window.openWebSocket(n, url, w), name, WS_URL, ms(10000)), '');
    assert.strictEqual(await take(name), JSON.stringify({ event: 'hubVersion', data: VERSION }));
    const send = (message) => page.evaluate((n, text) => window.sendWebSocket(n, text), name, JSON.stringify(message));

    await send({ event: 'orderPrintersRequest' });
    const ordersText = await take(name);
    assert.deepStrictEqual(JSON.parse(ordersText), { event: 'orderPrintersResponse', data: orders });
    assert.ok(ordersText.startsWith('{"event":"orderPrintersResponse","data":['), ordersText);
    await send({ event: 'invoicePrintersRequest' });
    assert.deepStrictEqual(JSON.parse(await take(name)), { event: 'invoicePrintersResponse', data: invoices });

    const job = nextJob(name);
    await send({ event: 'orderPrintingJob', data: [job.text, KITCHEN, null, false, job.ref, { table: 9 }] });
    await expectPrinted(job.bytes);

    const failing = nextJob(name);
    const clientData = { table: 'terraza 😀' };
    await send({ event: 'orderPrintingJob', data: [failing.text, BAR, null, false, failing.ref, clientData] });
    const notice = JSON.parse(await take(name, 20000));
    assert.deepStrictEqual(Object.keys(notice), ['event', 'data']);
    assert.strictEqual(notice.event, 'failedPrintingJobNotification');
    assertFailureNotice(notice.data, failing, clientData);
    await page.evaluate((n) => window.closeClient(n), name);
  }],

  ['the page\'s origin is logged once for all its connections to both servers; another origin once more', async () => {
    assert.deepStrictEqual(originLines(), [`LogService: Web client connected from ${pageOrigin}`]);
    const other = await startPageServer();
    const otherOrigin = `http://${PAGE_ADDRESS}:${other.address().port}`;
    const second = await browser.newPage();
    await second.goto(`${otherOrigin}/`, { timeout: ms(15000) });
    for (const name of ['again-sio', 'again-ws']) {
      if (name === 'again-sio')
        await second.evaluate((n, url, w) => window.openSocketIo(n, url, ['websocket'], w), name, SIO_URL, ms(10000));
      else
        await second.evaluate((n, url, w) => window.openWebSocket(n, url, w), name, WS_URL, ms(10000));
      await second.evaluate((n, w) => window.take(n, w), name, ms(5000)); // hubVersion
    }
    // The same page connecting again adds nothing.
    await page.evaluate((n, url, w) => window.openWebSocket(n, url, w), 'plain-again', WS_URL, ms(10000));
    await take('plain-again');
    const deadline = Date.now() + ms(5000);
    while (originLines().length < 2 && Date.now() < deadline) await delay(20);
    assert.deepStrictEqual(originLines(), [
      `LogService: Web client connected from ${pageOrigin}`,
      `LogService: Web client connected from ${otherOrigin}`,
    ]);
    await second.close();
    other.close();
  }],

  ['the browser closes and the hub ends cleanly on TERM', async () => {
    await browser.close();
    browser = undefined;
    hub.child.kill('SIGTERM');
    const timeout = delay(ms(15000)).then(() => ({ timeout: true }));
    const ended = await Promise.race([hub.exited, timeout]);
    assert.ok(!ended.timeout, 'the hub did not end within the time');
    assert.deepStrictEqual(ended, { code: 0, signal: null }, hub.lines.slice(-20).join('\n'));
    // Nothing more came late: one line per origin.
    assert.strictEqual(originLines().length, 2, originLines().join('\n'));
  }],
], {
  limitMs: ms(150000),
  cleanup: () => {
    if (browser) browser.process()?.kill('SIGKILL');
    if (hub.child && hub.child.exitCode === null) hub.child.kill('SIGKILL');
    if (printer.server) printer.server.close();
    if (pageServer) pageServer.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  },
});
