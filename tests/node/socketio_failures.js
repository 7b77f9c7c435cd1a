'use strict';
// Protocol errors, vanished clients, the heartbeat and the size bounds, against socketio_test_server:
//   node socketio_failures.js <socketio_test_server>
const { requireIsolation, startServer, request, once, delay, run } = require('./lib/harness');
const assert = require('assert');
const http = require('http');
const io = require('socket.io-client');
const WebSocket = require('ws');

requireIsolation();
const [binary] = process.argv.slice(2);
if (!binary) {
  console.log('usage: node socketio_failures.js <socketio_test_server>');
  process.exit(2);
}

const MAX_PAYLOAD = 10000000; // the server's default bound
let server; // default timings
let fast; // short heartbeat: ping interval 300 ms, ping timeout 200 ms
const clients = [];

const base = '/socket.io/?EIO=3';

async function handshake(port) {
  const reply = await request(port, 'GET', `${base}&transport=polling&b64=1`);
  assert.strictEqual(reply.status, 200);
  const sid = /"sid":"([^"]+)"/.exec(reply.body.toString())[1];
  await server.waitForLine(new RegExp(`^connect ${sid}$`)).catch(() => {});
  return sid;
}

function assertError(reply, code, message) {
  assert.strictEqual(reply.status, 400);
  assert.strictEqual(reply.headers['content-type'], 'application/json');
  assert.deepStrictEqual(JSON.parse(reply.body.toString()), { code, message });
}

run([
  ['start servers', async () => {
    server = await startServer(binary, ['25000', '60000']);
    fast = await startServer(binary, ['300', '200']);
  }],

  ['the handshake answers the open packet and the CONNECT of "/" in one payload', async () => {
    const reply = await request(server.port, 'GET', `${base}&transport=polling&t=x`, { headers: { origin: 'http://pos.example' } });
    assert.strictEqual(reply.status, 200);
    assert.strictEqual(reply.headers['access-control-allow-origin'], 'http://pos.example');
    assert.strictEqual(reply.headers['access-control-allow-credentials'], 'true');
    const body = reply.body.toString();
    const match = /^(\d+):(0\{"sid":"[\w-]{20}","upgrades":\["websocket"\],"pingInterval":25000,"pingTimeout":60000\})2:40$/.exec(body);
    assert.ok(match, body);
    assert.strictEqual(Number(match[1]), match[2].length);
  }],

  ['a preflight asking to reach a private network is allowed; other requests do not get the header', async () => {
    const sid = await handshake(server.port);
    const url = `${base}&transport=polling&sid=${sid}`;
    const asking = { 'access-control-request-private-network': 'true' };
    const cases = [
      ['a preflight asking', 'OPTIONS', asking, undefined, 'true'],
      ['a preflight not asking', 'OPTIONS', {}, undefined, undefined],
      ['a preflight saying false', 'OPTIONS', { 'access-control-request-private-network': 'false' }, undefined, undefined],
      ['a POST carrying the request header', 'POST', asking, '1:2', undefined],
    ];
    for (const [label, method, headers, body, expected] of cases) {
      const reply = await request(server.port, method, url, {
        body,
        headers: { origin: 'https://pos.example', 'access-control-request-method': 'POST', ...headers },
      });
      assert.strictEqual(reply.status, 200, label);
      assert.strictEqual(reply.headers['access-control-allow-origin'], 'https://pos.example', label);
      assert.strictEqual(reply.headers['access-control-allow-credentials'], 'true', label);
      assert.strictEqual(reply.headers['access-control-allow-private-network'], expected, label);
      if (method === 'OPTIONS') assert.strictEqual(reply.headers['access-control-allow-headers'], 'Content-Type', label);
    }
  }],

  ['errors are answered as the reference server answers them', async () => {
    assertError(await request(server.port, 'GET', `${base}&transport=carrier-pigeon`), 0, 'Transport unknown');
    assertError(await request(server.port, 'GET', `${base}&transport=polling&sid=unknown`), 1, 'Session ID unknown');
    assertError(await request(server.port, 'POST', `${base}&transport=polling`, { body: '1:2' }), 2, 'Bad handshake method');
    assertError(await request(server.port, 'GET', `${base}&transport=websocket`), 3, 'Bad request');
    const sid = await handshake(server.port);
    assertError(await request(server.port, 'GET', `${base}&transport=websocket&sid=${sid}`), 3, 'Bad request');
    // The session is still usable.
    const ok = await request(server.port, 'POST', `${base}&transport=polling&sid=${sid}`, { body: '1:2' });
    assert.strictEqual(ok.body.toString(), 'ok');
  }],

  ['a client that vanishes in the middle of a poll is disconnected at once', async () => {
    const sid = await handshake(server.port);
    await request(server.port, 'GET', `${base}&transport=polling&sid=${sid}`); // "welcome"
    const poll = http.request({ host: '127.0.0.1', port: server.port, path: `${base}&transport=polling&sid=${sid}`, agent: false });
    poll.on('error', () => {});
    poll.end();
    await delay(200);
    poll.destroy();
    // Long before the 85-second ping timeout of this server.
    await server.waitForLine(new RegExp(`^disconnect ${sid} transport error$`), 5000);
    assertError(await request(server.port, 'GET', `${base}&transport=polling&sid=${sid}`), 1, 'Session ID unknown');
  }],

  ['a second poll at the same time closes the session', async () => {
    const sid = await handshake(server.port);
    await request(server.port, 'GET', `${base}&transport=polling&sid=${sid}`);
    const first = request(server.port, 'GET', `${base}&transport=polling&sid=${sid}`);
    await delay(200);
    const second = await request(server.port, 'GET', `${base}&transport=polling&sid=${sid}`);
    assert.strictEqual(second.status, 500);
    assert.strictEqual((await first).body.toString(), '1:1');
    await server.waitForLine(new RegExp(`^disconnect ${sid} transport error$`));
  }],

  ['a malformed packet closes that session only', async () => {
    const other = await handshake(server.port);
    const sid = await handshake(server.port);
    await request(server.port, 'POST', `${base}&transport=polling&sid=${sid}`, { body: '4:42[x' });
    await server.waitForLine(new RegExp(`^disconnect ${sid} parse error$`));
    const ok = await request(server.port, 'POST', `${base}&transport=polling&sid=${other}`, { body: '1:2' });
    assert.strictEqual(ok.body.toString(), 'ok');
  }],

  ['a POST over the size bound gets 413 and ends the session, the server goes on', async () => {
    const sid = await handshake(server.port);
    const body = `${MAX_PAYLOAD}:4${'x'.repeat(MAX_PAYLOAD - 1)}`;
    const reply = await request(server.port, 'POST', `${base}&transport=polling&sid=${sid}`, { body, timeout: 20000 });
    assert.strictEqual(reply.status, 413);
    await server.waitForLine(new RegExp(`^disconnect ${sid} transport error$`));
    await handshake(server.port);
  }],

  ['a WebSocket message over the size bound is closed with 1009', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${server.port}${base}&transport=websocket`);
    clients.push(ws);
    const frames = [];
    ws.on('message', (data) => frames.push(data.toString()));
    await once(ws, 'open');
    while (frames.length < 2) await delay(20);
    assert.match(frames[0], /^0\{"sid":"[\w-]{20}","upgrades":\[\],"pingInterval":25000,"pingTimeout":60000\}$/);
    assert.strictEqual(frames[1], '40');
    const sid = JSON.parse(frames[0].slice(1)).sid;
    ws.send(`4${'x'.repeat(MAX_PAYLOAD)}`);
    const [code] = await once(ws, 'close', 20000);
    assert.strictEqual(code, 1009);
    await server.waitForLine(new RegExp(`^disconnect ${sid} transport error$`));
  }],

  ['a silent client is dropped after ping interval + ping timeout', async () => {
    const reply = await request(fast.port, 'GET', `${base}&transport=polling&b64=1`);
    const sid = /"sid":"([^"]+)"/.exec(reply.body.toString())[1];
    await fast.waitForLine(new RegExp(`^disconnect ${sid} ping timeout$`), 5000);
  }],

  ['a client that pings stays connected across many ping intervals', async () => {
    const client = io(`http://127.0.0.1:${fast.port}`, { transports: ['websocket'], reconnection: false, forceNew: true });
    clients.push(client);
    await once(client, 'connect');
    let pongs = 0;
    client.io.engine.on('pong', () => { pongs += 1; });
    let dropped = false;
    client.on('disconnect', () => { dropped = true; });
    while (pongs < 4 && !dropped) await delay(50);
    assert.strictEqual(dropped, false);
    const [back] = await (async () => { const r = once(client, 'still'); client.emit('still', 1); return r; })();
    assert.strictEqual(back, 1);
  }],
], {
  limitMs: 55000,
  cleanup: () => {
    clients.forEach((c) => (c.close ? c.close() : c.terminate()));
    if (server) server.stop();
    if (fast) fast.stop();
  },
});
