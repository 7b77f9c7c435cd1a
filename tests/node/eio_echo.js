'use strict';
// engine.io-client 3.x (the one socket.io-client 2.x brings) against eio_echo_server:
//   node eio_echo.js <eio_echo_server>
const { requireIsolation, startServer, once, delay, run } = require('./lib/harness');
const assert = require('assert');
const eio = require('engine.io-client');

requireIsolation();
const [binary] = process.argv.slice(2);
if (!binary) {
  console.log('usage: node eio_echo.js <eio_echo_server>');
  process.exit(2);
}

let server;
const sockets = [];

function open(transports) {
  const socket = eio(`ws://127.0.0.1:${server.port}`, { path: '/engine.io', transports });
  sockets.push(socket);
  return socket;
}

async function echo(socket, data) {
  const reply = once(socket, 'message');
  socket.send(data);
  return (await reply)[0];
}

const settings = [['polling', ['polling']], ['websocket', ['websocket']], ['upgrade', ['polling', 'websocket']]];

run([
  // Short heartbeat so that pings run during the cases.
  ['start server', async () => { server = await startServer(binary, ['0', '/engine.io', '200', '1000']); }],

  ...settings.map(([name, transports]) => [`${name}: text and binary messages come back`, async () => {
    const socket = open(transports);
    const [, handshake] = await Promise.all([once(socket, 'open'), once(socket, 'handshake')]);
    assert.strictEqual(handshake[0].pingInterval, 200);
    assert.deepStrictEqual(handshake[0].upgrades, name === 'websocket' ? [] : ['websocket']);
    if (name === 'upgrade') await once(socket, 'upgrade');
    assert.strictEqual(socket.transport.name, name === 'polling' ? 'polling' : 'websocket');

    assert.strictEqual(await echo(socket, 'ñandú 😀 \u2028'), 'ñandú 😀 \u2028');
    const bytes = Buffer.from([0, 1, 2, 253, 254, 255]);
    const back = await echo(socket, bytes);
    assert.ok(Buffer.from(back).equals(bytes), `got ${back}`);

    // Several heartbeats pass without the server dropping the session.
    let closed = false;
    socket.on('close', () => { closed = true; });
    let pongs = 0;
    socket.on('pong', () => { pongs += 1; });
    while (pongs < 3 && !closed) await delay(50);
    assert.strictEqual(closed, false);
    socket.close();
  }]),
], {
  cleanup: () => {
    sockets.forEach((s) => s.close());
    if (server) server.stop();
  },
});
