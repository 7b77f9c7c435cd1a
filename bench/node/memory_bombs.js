'use strict';
// Peak resident memory of a server under two memory bombs (figures for the README, not a test):
//   (cd bench/node && node memory_bombs.js ../../build/tests/socketio/socketio_test_server)   (root, under unshare -n)
// 1. a binary event announcing 999,999 attachments, then 1 KiB attachments for 3 s over WebSocket;
// 2. a POST announcing 200 MB, body sent in full.
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const WebSocket = require('ws');

const [binary] = process.argv.slice(2);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const kib = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

async function start() {
  const child = spawn(binary, ['25000', '60000'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => child.stdout.on('data', (d) => {
    const m = /listening on (\d+)/.exec(d.toString());
    if (m) resolve(Number(m[1]));
  }));
  await delay(300);
  return { child, port };
}

async function attachments() {
  const { child, port } = await start();
  const idle = kib(child.pid, 'VmRSS');
  const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=3&transport=websocket`);
  await new Promise((r) => ws.on('open', r));
  ws.on('error', () => {});
  await delay(100);
  ws.send('45999999-["bomb",{"_placeholder":true,"num":0}]');
  const chunk = Buffer.alloc(1024, 7);
  chunk[0] = 4;
  const until = Date.now() + 3000;
  while (Date.now() < until && ws.readyState === WebSocket.OPEN) {
    for (let i = 0; i < 200; i++) ws.send(chunk);
    await delay(1);
  }
  await delay(300);
  const peak = kib(child.pid, 'VmHWM');
  child.kill();
  console.log(`attachment bomb: idle ${idle} KiB, peak ${peak} KiB (+${peak - idle} KiB), connection ${ws.readyState === WebSocket.OPEN ? 'kept' : 'closed'}`);
}

async function post() {
  const { child, port } = await start();
  const idle = kib(child.pid, 'VmRSS');
  const hs = await new Promise((resolve) => http.get(`http://127.0.0.1:${port}/socket.io/?EIO=3&transport=polling&b64=1`, (res) => {
    let body = ''; res.on('data', (d) => (body += d)); res.on('end', () => resolve(body));
  }));
  const sid = /"sid":"([^"]+)"/.exec(hs)[1];
  const size = 200_000_000;
  const status = await new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: `/socket.io/?EIO=3&transport=polling&sid=${sid}`, headers: { 'content-length': size } }, (res) => resolve(res.statusCode));
    req.on('error', (e) => resolve(e.code));
    const chunk = Buffer.alloc(1 << 20, 0x78);
    let sent = 0;
    const pump = () => {
      while (sent < size) {
        sent += chunk.length;
        if (!req.write(chunk)) return req.once('drain', pump);
      }
      req.end();
    };
    pump();
  });
  await delay(300);
  const peak = kib(child.pid, 'VmHWM');
  child.kill();
  console.log(`200 MB POST: answered ${status}; idle ${idle} KiB, peak ${peak} KiB (+${peak - idle} KiB)`);
}

(async () => {
  await attachments();
  await post();
  process.exit(0);
})();
