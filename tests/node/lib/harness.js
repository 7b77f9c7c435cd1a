'use strict';
// Shared plumbing of the conformance scripts: isolation check, server process, raw HTTP, bounded waits.
const { spawn } = require('child_process');
const http = require('http');
const os = require('os');

const SKIP = 77;

for (const name of ['socket.io-client', 'ws']) {
  try {
    require.resolve(name);
  } catch (error) {
    console.log(`FAIL: the Node module "${name}" is missing: run "npm ci" in tests/node (scripts/test.sh does)`);
    process.exit(1);
  }
}

// Servers started here never outlive the script, however it ends.
const children = new Set();
process.on('exit', () => children.forEach((child) => child.kill('SIGKILL')));
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));

// Servers are started only inside a private network namespace (ctest runs under unshare --net).
function requireIsolation() {
  const external = Object.entries(os.networkInterfaces())
    .filter(([, addresses]) => addresses.some((a) => !a.internal));
  if (external.length > 0) {
    console.log(`SKIP: network interfaces besides loopback (${external.map(([n]) => n).join(', ')}); run under unshare -n`);
    process.exit(SKIP);
  }
}

// Starts a server program that prints "listening on <port>"; every later stdout line is kept.
function startServer(binary, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    children.add(child);
    const server = { child, lines: [], waiters: [], port: 0 };
    let buffer = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, newline);
        buffer = buffer.slice(newline + 1);
        const match = /^listening on (\d+)$/.exec(line);
        if (match && !server.port) {
          server.port = Number(match[1]);
          resolve(server);
          continue;
        }
        server.lines.push(line);
        server.waiters = server.waiters.filter((w) => !(w.pattern.test(line) && (w.resolve(line), true)));
      }
    });
    child.on('exit', (code) => {
      children.delete(child);
      if (!server.port) reject(new Error(`${binary} exited with ${code} before listening`));
    });
    // A line that already arrived, or the next one to match; fails after `ms`.
    server.waitForLine = (pattern, ms = 5000) => {
      const seen = server.lines.find((l) => pattern.test(l));
      if (seen) return Promise.resolve(seen);
      return new Promise((res, rej) => {
        const waiter = { pattern, resolve: (line) => { clearTimeout(timer); res(line); } };
        const timer = setTimeout(() => {
          server.waiters = server.waiters.filter((w) => w !== waiter);
          rej(new Error(`no server line matching ${pattern} within ${ms} ms; got:\n${server.lines.join('\n')}`));
        }, ms);
        server.waiters.push(waiter);
      });
    };
    server.stop = () => { if (child.exitCode === null) child.kill('SIGTERM'); };
  });
}

// One HTTP request to 127.0.0.1; resolves with { status, headers, body (Buffer) }.
function request(port, method, path, { body, headers = {}, timeout = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.setTimeout(timeout, () => req.destroy(new Error(`${method} ${path} timed out`)));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Resolves with the arguments of the next `event` of `emitter`; fails after `ms`.
function once(emitter, event, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${event}" within ${ms} ms`)), ms);
    emitter.once(event, (...args) => { clearTimeout(timer); resolve(args); });
  });
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs the named cases in order and prints the totals; the whole run is bounded by `limitMs`.
async function run(cases, { limitMs = 50000, cleanup = () => {} } = {}) {
  const guard = setTimeout(() => {
    console.log(`FAIL: the run exceeded ${limitMs} ms`);
    cleanup();
    process.exit(1);
  }, limitMs);
  let passed = 0;
  let failed = 0;
  for (const [name, body] of cases) {
    try {
      await body();
      passed += 1;
      console.log(`PASS ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}: ${error && error.stack ? error.stack : error}`);
    }
  }
  clearTimeout(guard);
  cleanup();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

module.exports = { requireIsolation, startServer, request, once, delay, run };
