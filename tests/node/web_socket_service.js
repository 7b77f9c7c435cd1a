'use strict';
// The hub's client link (web_socket_service_host) driven by real peers: socket.io-client 2.x on 2800 over
// one transport setting and ws on 2801.
//   node web_socket_service.js <web_socket_service_host> polling|websocket|upgrade
const { requireIsolation, request, once, delay, run } = require('./lib/harness');
const assert = require('assert');
const { spawn } = require('child_process');
const net = require('net');
const io = require('socket.io-client');
const WebSocket = require('ws');

requireIsolation();
const [binary, mode] = process.argv.slice(2);
const transports = { polling: ['polling'], websocket: ['websocket'], upgrade: ['polling', 'websocket'] }[mode];
if (!binary || !transports) {
  console.log('usage: node web_socket_service.js <web_socket_service_host> polling|websocket|upgrade');
  process.exit(2);
}

const VERSION = '2.4.1';
const SIO_PORT = 2800;
const WS_PORT = 2801;
const COCINA = '00:1b:a9:0c:0d:01';
const BARRA = '00:1b:a9:0c:0d:02';
const PROCESSING_ERROR = 'Error processing message from client: ';
const NO_CLIENT = 'LogService: No client connected, changing status';

// ---- the hub process: its output lines and commands ------------------------------------------------

const hub = { lines: [], waiters: [] };

function startHub() {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    hub.child = child;
    let buffer = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, newline);
        buffer = buffer.slice(newline + 1);
        hub.lines.push(line);
        hub.waiters = hub.waiters.filter((w) => !(w.test() && (w.resolve(), true)));
        if (line === 'ready') resolve();
        if (line.startsWith('FATAL')) reject(new Error(line));
      }
    });
    child.on('exit', (code) => {
      hub.exitCode = code;
      reject(new Error(`the hub exited with ${code} before it was ready`));
    });
  });
}
process.on('exit', () => { if (hub.child && hub.child.exitCode === null) hub.child.kill('SIGKILL'); });

const mark = () => hub.lines.length;
const linesSince = (from, predicate) => hub.lines.slice(from).filter(predicate);

// Resolves once `count` lines since `from` satisfy the predicate; fails after `ms`.
function waitForLines(from, predicate, count = 1, ms = 5000) {
  const test = () => linesSince(from, predicate).length >= count;
  if (test()) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const waiter = { test, resolve: () => { clearTimeout(timer); resolve(); } };
    const timer = setTimeout(() => {
      hub.waiters = hub.waiters.filter((w) => w !== waiter);
      reject(new Error(`the hub wrote ${linesSince(from, predicate).length} of ${count} expected lines ` +
        `within ${ms} ms; since then:\n${hub.lines.slice(from).join('\n')}`));
    }, ms);
    hub.waiters.push(waiter);
  });
}
const is = (text) => (line) => line === text;
const startsWith = (text) => (line) => line.startsWith(text);

function hubLine(prefix) {
  const line = hub.lines.find((l) => l.startsWith(prefix));
  assert.ok(line, `no "${prefix}" line`);
  return line.slice(prefix.length);
}

// One printer object of a printer list text, its keys in the order of the text.
const printer = (list, id) => JSON.parse(list).find((p) => p.deviceID === id);

// ---- clients that keep every message they receive, in order ----------------------------------------

// A queue of raw messages; take() gives the next one, waiting at most `ms`.
function inbox() {
  const box = { items: [], waiters: [] };
  box.push = (item) => {
    const waiter = box.waiters.shift();
    if (waiter) waiter(item); else box.items.push(item);
  };
  box.take = (ms = 5000) => {
    if (box.items.length) return Promise.resolve(box.items.shift());
    return new Promise((resolve, reject) => {
      const waiter = (item) => { clearTimeout(timer); resolve(item); };
      const timer = setTimeout(() => {
        box.waiters = box.waiters.filter((w) => w !== waiter);
        reject(new Error(`${box.name}: no message within ${ms} ms`));
      }, ms);
      box.waiters.push(waiter);
    });
  };
  return box;
}

const open = new Set();

// A Socket.IO client; its inbox holds each event exactly as the server framed it (the Socket.IO packet
// inside the Engine.IO message, e.g. 2["hubVersion","2.4.1"]).
async function sioClient(name) {
  const socket = io(`http://127.0.0.1:${SIO_PORT}`, { transports, reconnection: false, forceNew: true });
  const box = inbox();
  box.name = name;
  socket.io.engine.on('packet', (packet) => {
    if (packet.type === 'message' && typeof packet.data === 'string' && packet.data.startsWith('2'))
      box.push(packet.data);
  });
  const client = { name, kind: 'sio', socket, box };
  open.add(client);
  await once(socket, 'connect');
  if (mode === 'upgrade' && socket.io.engine.transport.name !== 'websocket')
    await once(socket.io.engine, 'upgrade');
  assert.strictEqual(socket.io.engine.transport.name, mode === 'polling' ? 'polling' : 'websocket');
  return client;
}

// A plain WebSocket client; its inbox holds each text frame, binary frames marked as such.
async function wsClient(name, path = '/') {
  const socket = new WebSocket(`ws://127.0.0.1:${WS_PORT}${path}`);
  const box = inbox();
  box.name = name;
  socket.on('message', (data, isBinary) => box.push(isBinary ? { binary: data } : data.toString('utf8')));
  const client = { name, kind: 'ws', socket, box };
  open.add(client);
  await once(socket, 'open');
  return client;
}

function close(client) {
  open.delete(client);
  client.socket.close();
}

// The exact bytes of one event of the hub in each framing.
const framed = {
  sio: (event, json) => (json === undefined ? `2["${event}"]` : `2["${event}",${json}]`),
  ws: (event, json) => `{"event":"${event}","data":${json === undefined ? 'null' : json}}`,
};

async function expectEach(clients, event, json) {
  for (const client of clients)
    assert.strictEqual(await client.box.take(), framed[client.kind](event, json), `${client.name}`);
}

// The printer update acknowledgement differs by server.
async function expectAcknowledgement(clients) {
  for (const client of clients) {
    const expected = client.kind === 'sio' ? '2["sendPrintingJob"]' : '{"event":"testPrintingJobResponse","data":null}';
    assert.strictEqual(await client.box.take(), expected, client.name);
  }
}

function send(client, event, ...args) {
  if (client.kind === 'sio') client.socket.emit(event, ...args);
  else client.socket.send(JSON.stringify(args.length ? { event, data: args[0] } : { event }));
}

// ---- the run ---------------------------------------------------------------------------------------

let orders;
let invoices;
let a;
let b;
let w1;
let w2;
const everyone = () => [a, b, w1, w2];

run([
  ['start the hub', async () => {
    await startHub();
    orders = hubLine('orders ');
    invoices = hubLine('invoices ');
    assert.ok(orders.includes('"Cocina ñandú 😀"') && orders.includes('"Barra \\"2\\""'), orders);
    assert.ok(invoices.includes(BARRA) && !invoices.includes(COCINA), invoices);
    assert.ok(hub.lines.includes('LogService: WebSocket server listening on port 2801'));
  }],

  ['the first Socket.IO client receives hubVersion and turns the flag on without a status line', async () => {
    const from = mark();
    a = await sioClient('A');
    assert.strictEqual(await a.box.take(), framed.sio('hubVersion', `"${VERSION}"`));
    const joined = `LogService: New socket.io client with id: ${a.socket.id} joined the room`;
    await waitForLines(from, is(joined));
    const lines = hub.lines.slice(from);
    assert.ok(lines.indexOf('isClientConnected true') >= 0 && lines.indexOf('isClientConnected true') < lines.indexOf(joined));
    assert.deepStrictEqual(linesSince(from, startsWith('isClientConnected')), ['isClientConnected true']);
  }],

  ['a second Socket.IO client makes the whole room receive hubVersion again', async () => {
    const from = mark();
    b = await sioClient('B');
    assert.strictEqual(await b.box.take(), framed.sio('hubVersion', `"${VERSION}"`));
    assert.strictEqual(await a.box.take(), framed.sio('hubVersion', `"${VERSION}"`));
    assert.deepStrictEqual(linesSince(from, startsWith('isClientConnected')), []);
  }],

  ['a WebSocket client on any path receives hubVersion alone', async () => {
    const from = mark();
    w1 = await wsClient('W1');
    assert.strictEqual(await w1.box.take(), framed.ws('hubVersion', `"${VERSION}"`));
    w2 = await wsClient('W2', '/caja/%C3%B1?token=%F0%9F%98%80');
    assert.strictEqual(await w2.box.take(), framed.ws('hubVersion', `"${VERSION}"`));
    await waitForLines(from, is('LogService: New standard WebSocket client joined the room'), 2);
    assert.deepStrictEqual(linesSince(from, startsWith('isClientConnected')), []);
  }],

  // The next message of every client is the response: no one received a stray hubVersion before it.
  ['orderPrintersRequest over WebSocket reaches every client of both servers', async () => {
    send(w1, 'orderPrintersRequest');
    await expectEach(everyone(), 'orderPrintersResponse', orders);
  }],

  ['printer list requests over Socket.IO, with and without an ignored payload', async () => {
    send(a, 'invoicePrintersRequest', { ignored: 'ü' });
    await expectEach(everyone(), 'invoicePrintersResponse', invoices);
    send(b, 'orderPrintersRequest');
    await expectEach(everyone(), 'orderPrintersResponse', orders);
    send(w2, 'invoicePrintersRequest', [1, 2]);
    await expectEach(everyone(), 'invoicePrintersResponse', invoices);
  }],

  ['the broadcast after a change sends the order list, then the invoice list', async () => {
    hub.child.stdin.write('sendPrinters\n');
    await expectEach(everyone(), 'orderPrintersResponse', orders);
    await expectEach(everyone(), 'invoicePrintersResponse', invoices);
  }],

  ['printerUpdate from either server is acknowledged to everyone in each framing', async () => {
    const cocina = printer(orders, COCINA);
    const updates = [
      [w2, [{ ...cocina, zoneIDs: ['salón', 'terraza 😀'] }]],
      [a, JSON.stringify([{ ...cocina, macAddress: 'ff:ff:ff:ff:ff:ff', address: '127.9.9.9' }])],
      [b, undefined],
      [w1, 'not a printer list'],
    ];
    for (const [client, payload] of updates) {
      if (payload === undefined) send(client, 'printerUpdate'); else send(client, 'printerUpdate', payload);
      await expectAcknowledgement(everyone());
    }
    // The update reached the printers controller.
    send(a, 'orderPrintersRequest');
    const response = await a.box.take();
    const list = JSON.parse(response.slice(1))[1];
    assert.deepStrictEqual(list.find((p) => p.deviceID === COCINA).zoneIDs, ['salón', 'terraza 😀']);
    orders = JSON.stringify(list); // key order of the printer JSON kept by JSON.parse
    assert.strictEqual(response, framed.sio('orderPrintersResponse', orders));
    await expectEach([b, w1, w2], 'orderPrintersResponse', orders);
  }],

  ['a job that fails on every attempt is reported to everyone with the failure notice', async () => {
    const cocina = printer(orders, COCINA);
    const barra = printer(orders, BARRA);
    const clientData = { mesa: [4, 'ü'], nota: null };
    send(a, 'orderPrintingJob', ['27,64,10', COCINA, null, false, 'pedido ñ 😀', clientData]);
    const notice = JSON.stringify(['27, 64, 10', cocina, false, 'pedido ñ 😀', clientData]);
    for (const client of everyone())
      assert.strictEqual(await client.box.take(10000), framed[client.kind]('failedPrintingJobNotification', notice), client.name);

    // A manual test job sent over WebSocket, to a printer holding both roles.
    send(w1, 'testPrintingJob', ['27,64', BARRA, null, true, 'ref "2"', 7]);
    const manual = JSON.stringify(['27, 64', barra, true, 'ref "2"', 7]);
    await expectEach(everyone(), 'failedPrintingJobNotification', manual);
  }],

  ['a failed job without client metadata fails silently', async () => {
    const from = mark();
    send(w2, 'invoicePrintingJob', ['27,64,10,13', BARRA, null, false]);
    await waitForLines(from, is('LogService: Printing failed on Barra "2"'), 4, 10000);
    send(w2, 'orderPrintersRequest');
    await expectEach(everyone(), 'orderPrintersResponse', orders);
  }],

  ['bad WebSocket frames are reported once each and the connection stays open', async () => {
    const frames = [
      ['a list', '[1,2]'],
      ['a binary frame', Buffer.from([0x7b, 0x7d])],
      ['text that is not JSON', '{"event":"orderPrintersRequest"'],
      ['a JSON text', '"orderPrintersRequest"'],
      ['no event', '{"data":{"a":1}}'],
      ['an event that is not a text', '{"event":5,"data":null}'],
      ['a null event', '{"event":null}'],
    ];
    for (const [label, frame] of frames) {
      const from = mark();
      w1.socket.send(frame);
      await waitForLines(from, startsWith(PROCESSING_ERROR));
      // The same connection still works; nothing else was sent to anyone.
      send(w1, 'invoicePrintersRequest');
      await expectEach(everyone(), 'invoicePrintersResponse', invoices);
      assert.strictEqual(linesSince(from, startsWith(PROCESSING_ERROR)).length, 1, label);
    }
  }],

  ['unknown event names are ignored without a log line', async () => {
    const from = mark();
    w2.socket.send('{"event":"ñandú 😀","data":{"x":1},"extra":true}');
    send(b, 'hubVersion', 'x');
    send(w2, 'orderPrintersRequest', { 'ü': '😀' });
    await expectEach(everyone(), 'orderPrintersResponse', orders);
    assert.deepStrictEqual(linesSince(from, startsWith(PROCESSING_ERROR)), []);
  }],

  ['a WebSocket client asking for a subprotocol is refused', async () => {
    const socket = new WebSocket(`ws://127.0.0.1:${WS_PORT}/`, ['tesmor']);
    const [error] = await once(socket, 'error');
    assert.match(String(error.message), /subprotocol/);
  }],

  ['a message over 10 MB closes that WebSocket with 1009 and is reported', async () => {
    const big = await wsClient('W3');
    assert.strictEqual(await big.box.take(), framed.ws('hubVersion', `"${VERSION}"`));
    const from = mark();
    big.socket.send(JSON.stringify({ event: 'orderPrintersRequest', data: 'ñ'.repeat(5_000_000) }));
    const [code] = await once(big.socket, 'close', 10000);
    open.delete(big);
    assert.strictEqual(code, 1009);
    await waitForLines(from, is('LogService: Disconnection event received from standard WebSocket client'));
    assert.strictEqual(linesSince(from, startsWith(PROCESSING_ERROR)).length, 1);
    // One byte under the bound is read.
    const fits = await wsClient('W4');
    assert.strictEqual(await fits.box.take(), framed.ws('hubVersion', `"${VERSION}"`));
    const padding = 'x'.repeat(10_000_000 - '{"event":"orderPrintersRequest","data":""}'.length);
    fits.socket.send(`{"event":"orderPrintersRequest","data":"${padding}"}`);
    await expectEach([...everyone(), fits], 'orderPrintersResponse', orders);
    close(fits);
    await waitForLines(from, is('LogService: Disconnection event received from standard WebSocket client'), 2);
  }],

  ['a plain HTTP request on 2801 gets 403 with an empty body and is closed', async () => {
    for (const head of ['GET / HTTP/1.1\r\nHost: hub\r\n\r\n', 'POST /print HTTP/1.1\r\nHost: hub\r\nContent-Length: 2\r\n\r\n{}']) {
      const response = await new Promise((resolve, reject) => {
        const socket = net.connect(WS_PORT, '127.0.0.1', () => socket.write(head));
        const chunks = [];
        const timer = setTimeout(() => { socket.destroy(); reject(new Error('the hub did not close the connection')); }, 5000);
        socket.on('data', (c) => chunks.push(c));
        socket.on('end', () => { clearTimeout(timer); socket.destroy(); resolve(Buffer.concat(chunks).toString('latin1')); });
        socket.on('error', reject);
      });
      const [statusLine, ...rest] = response.split('\r\n');
      assert.strictEqual(statusLine, 'HTTP/1.1 403 Forbidden');
      assert.ok(rest.some((h) => /^content-length: 0$/i.test(h)), response);
      assert.ok(response.endsWith('\r\n\r\n'), 'the body is empty');
    }
    const viaHttp = await request(WS_PORT, 'GET', '/socket.io/?EIO=3&transport=polling');
    assert.strictEqual(viaHttp.status, 403);
    assert.strictEqual(viaHttp.body.length, 0);
  }],

  ['WebSocket clients leave while Socket.IO clients stay: no status line', async () => {
    const from = mark();
    close(w1);
    close(w2);
    await waitForLines(from, is('LogService: Disconnection event received from standard WebSocket client'), 2);
    assert.deepStrictEqual(linesSince(from, (l) => l === NO_CLIENT || l.startsWith('isClientConnected')), []);
  }],

  ['one client on each server, the Socket.IO ones leave: no status line; the last one leaves: one line', async () => {
    const w = await wsClient('W5');
    assert.strictEqual(await w.box.take(), framed.ws('hubVersion', `"${VERSION}"`));
    let from = mark();
    const ids = [a.socket.id, b.socket.id];
    close(a);
    close(b);
    for (const id of ids)
      await waitForLines(from, is(`LogService: Disconnection event received from socket.io client ${id}`));
    assert.deepStrictEqual(linesSince(from, (l) => l === NO_CLIENT || l.startsWith('isClientConnected')), []);
    from = mark();
    close(w);
    await waitForLines(from, is('isClientConnected false'));
    assert.deepStrictEqual(linesSince(from, (l) => l === NO_CLIENT || l.startsWith('isClientConnected')),
      [NO_CLIENT, 'isClientConnected false']);
  }],

  ['the last Socket.IO client leaving turns the flag off with the status line', async () => {
    let from = mark();
    const c = await sioClient('C');
    assert.strictEqual(await c.box.take(), framed.sio('hubVersion', `"${VERSION}"`));
    await waitForLines(from, is('isClientConnected true'));
    from = mark();
    const id = c.socket.id;
    close(c);
    await waitForLines(from, is('isClientConnected false'));
    assert.deepStrictEqual(linesSince(from, (l) => l.includes(id) || l === NO_CLIENT || l.startsWith('isClientConnected')),
      [`LogService: Disconnection event received from socket.io client ${id}`, NO_CLIENT, 'isClientConnected false']);
  }],

  ['a client that vanishes in the middle of a poll is dropped at once', async () => {
    const handshake = await request(SIO_PORT, 'GET', '/socket.io/?EIO=3&transport=polling&b64=1');
    assert.strictEqual(handshake.status, 200);
    const sid = /"sid":"([^"]+)"/.exec(handshake.body.toString())[1];
    const first = await request(SIO_PORT, 'GET', `/socket.io/?EIO=3&transport=polling&b64=1&sid=${sid}`);
    assert.ok(first.body.toString().endsWith(`:4${framed.sio('hubVersion', `"${VERSION}"`)}`), first.body.toString());
    const from = mark();
    // The next poll is held by the hub until something is sent; the client goes away meanwhile.
    const held = request(SIO_PORT, 'GET', `/socket.io/?EIO=3&transport=polling&b64=1&sid=${sid}`, { timeout: 300 });
    await held.then(() => { throw new Error('the poll was answered'); }, () => {});
    await waitForLines(from, is(`LogService: Disconnection event received from socket.io client ${sid}`));
    await waitForLines(from, is(NO_CLIENT));
    // The hub still serves.
    const d = await sioClient('D');
    assert.strictEqual(await d.box.take(), framed.sio('hubVersion', `"${VERSION}"`));
    close(d);
  }],

  // Each request its own write, as a POS sends them. With Nagle's algorithm on the hub's sockets, an answer
  // written while an earlier one is unacknowledged waits for the client's delayed acknowledgement (about
  // 40 ms on Linux): the bound is generous, it tells the mechanism apart, not a fast hub from a slow one.
  // A hundred requests are only checked to be answered in full and in order: on a loaded machine the hub
  // may spend 20 ms or more on one read of them, which no bound on the pauses can tell from a held-back
  // answer. Whether the hub's sockets send at once is checked directly on the sockets by the C++ tests.
  ['requests written one after another are answered without waiting for acknowledgements', async () => {
    const burstClients = [await wsClient('burst W')];
    assert.strictEqual(await burstClients[0].box.take(), framed.ws('hubVersion', `"${VERSION}"`));
    if (mode !== 'polling') {
      const s = await sioClient('burst S');
      assert.strictEqual(await s.box.take(), framed.sio('hubVersion', `"${VERSION}"`));
      burstClients.push(s);
    }
    for (const sender of burstClients) {
      for (const size of [2, 10, 100]) {
        const timed = size <= 10;
        const times = [];
        for (let round = 0; round < (timed ? 9 : 1); ++round) {
          for (let i = 0; i < size; ++i) send(sender, 'orderPrintersRequest');
          let previous;
          let longestPause = 0;
          for (let i = 0; i < size; ++i) {
            assert.strictEqual(await sender.box.take(), framed[sender.kind]('orderPrintersResponse', orders));
            const now = process.hrtime.bigint();
            if (previous !== undefined) longestPause = Math.max(longestPause, Number(now - previous) / 1e6);
            previous = now;
          }
          times.push(longestPause);
          for (const other of burstClients.filter((c) => c !== sender))
            await expectEach(Array(size).fill(other), 'orderPrintersResponse', orders);
        }
        if (!timed) continue;
        times.sort((x, y) => x - y);
        const median = times[Math.floor(times.length / 2)];
        assert.ok(median < 20, `${sender.name}, ${size} requests: longest pause between answers ${times.map((t) => t.toFixed(1)).join(', ')} ms`);
      }
    }
    burstClients.forEach(close);
  }],

  ['the hub ends on request', async () => {
    hub.child.stdin.write('quit\n');
    await delay(0);
    if (hub.exitCode === undefined) await once(hub.child, 'exit', 5000);
    assert.strictEqual(hub.child.exitCode, 0);
  }],
], {
  limitMs: 80000,
  cleanup: () => {
    for (const client of open) client.socket.close();
    if (hub.child && hub.child.exitCode === null) hub.child.kill('SIGKILL');
  },
});
