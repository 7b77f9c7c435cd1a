'use strict';
// A real socket.io-client 2.x against socketio_test_server over one transport setting:
//   node socketio_transports.js <socketio_test_server> polling|websocket|upgrade
const { requireIsolation, startServer, request, once, run } = require('./lib/harness');
const assert = require('assert');
const io = require('socket.io-client');

requireIsolation();
const [binary, mode] = process.argv.slice(2);
const transports = { polling: ['polling'], websocket: ['websocket'], upgrade: ['polling', 'websocket'] }[mode];
if (!binary || !transports) {
  console.log('usage: node socketio_transports.js <socketio_test_server> polling|websocket|upgrade');
  process.exit(2);
}

let server;
const clients = [];

function connect(nsp = '/') {
  const client = io(`http://127.0.0.1:${server.port}${nsp}`, { transports, reconnection: false, forceNew: true });
  clients.push(client);
  return client;
}

// Connects and, in upgrade mode, waits until the connection has moved to WebSocket.
async function connected(client) {
  const welcome = once(client, 'welcome');
  await once(client, 'connect');
  if (mode === 'upgrade' && client.io.engine.transport.name !== 'websocket')
    await once(client.io.engine, 'upgrade');
  assert.strictEqual(client.io.engine.transport.name, mode === 'polling' ? 'polling' : 'websocket');
  return (await welcome)[0];
}

async function echo(client, event, ...args) {
  const reply = once(client, event);
  client.emit(event, ...args);
  return reply;
}

let main;

run([
  ['start server', async () => { server = await startServer(binary, ['25000', '60000']); }],

  ['connects, joins the room and receives "welcome" with its key order', async () => {
    main = connect();
    const welcome = await connected(main);
    assert.strictEqual(JSON.stringify(welcome), '{"z":1,"a":"first key stays first"}');
    await server.waitForLine(new RegExp(`^connect ${main.id}$`));
  }],

  ['text events with non-ASCII payloads come back unchanged', async () => {
    const payload = { 'ñ': 'ñandú 😀', sep: 'a\u2028b\u2029c', nested: [1, 'ü', null, true, { k: '"\\' }] };
    const [back] = await echo(main, 'hello', payload);
    assert.deepStrictEqual(back, payload);
    const [text] = await echo(main, 'plain', '日本語 🎉');
    assert.strictEqual(text, '日本語 🎉');
  }],

  ['an event without payload comes back without argument', async () => {
    const args = await echo(main, 'sendPrintingJob');
    assert.strictEqual(args.length, 0);
  }],

  ['binary attachments come back and the stream stays in step', async () => {
    const big = Buffer.alloc(70000, 7);
    const [back] = await echo(main, 'bin', { label: 'ñ', data: Buffer.from([0, 1, 255]), big });
    assert.strictEqual(back.label, 'ñ');
    assert.ok(Buffer.from(back.data).equals(Buffer.from([0, 1, 255])));
    assert.ok(Buffer.from(back.big).equals(big));
    const [after] = await echo(main, 'after', 'still in step');
    assert.strictEqual(after, 'still in step');
  }],

  ['a second client makes the room receive "welcome" again', async () => {
    const again = once(main, 'welcome');
    const second = connect();
    await connected(second);
    await again;
    const id = second.id;
    second.close();
    await server.waitForLine(new RegExp(`^disconnect ${id} (client namespace disconnect|transport close)$`));
  }],

  ['a namespace that exists connects, an unknown one gets "Invalid namespace"', async () => {
    const admin = connect('/admin');
    await once(admin, 'adminWelcome');
    const unknown = connect('/nope');
    const [error] = await once(unknown, 'error');
    assert.strictEqual(error, 'Invalid namespace');
    admin.close();
    unknown.close();
  }],

  ['polls after the upgrade are refused', async () => {
    if (mode !== 'upgrade') return;
    const reply = await request(server.port, 'GET', `/socket.io/?EIO=3&transport=polling&sid=${main.io.engine.id}`);
    assert.strictEqual(reply.status, 400);
    assert.strictEqual(reply.body.toString(), '{"code":3,"message":"Bad request"}');
  }],

  ['the server can close a connection from inside a handler', async () => {
    const id = main.id;
    const gone = once(main, 'disconnect');
    main.emit('disconnectMe');
    const [reason] = await gone;
    assert.strictEqual(reason, 'io server disconnect');
    await server.waitForLine(new RegExp(`^disconnect ${id} server namespace disconnect$`));
  }],
], {
  cleanup: () => {
    clients.forEach((c) => c.close());
    if (server) server.stop();
  },
});
