'use strict';
// The reference that bench/client_link measures the hub against: the same events on Socket.IO 2.x and a
// plain WebSocket server, with the same settings, answering the printer lists from memory.
//   node reference_server.js <socket.io port> <websocket port> [lists file]
// The lists file (JSON) gives "version", "orderPrinters" and "invoicePrinters"; without it the version is
// 1.0.0 and both lists are empty.
// Prints "listening" once both servers listen; ends when its standard input closes.
const http = require('http');
const socketIo = require('socket.io');
const fs = require('fs');
const WebSocket = require('ws');

const [ioPort, wsPort] = process.argv.slice(2, 4).map(Number);
if (!ioPort || !wsPort) {
  console.error('usage: node reference_server.js <socket.io port> <websocket port> [lists file]');
  process.exit(2);
}
const lists = process.argv[4]
  ? JSON.parse(fs.readFileSync(process.argv[4], 'utf8'))
  : { version: '1.0.0', orderPrinters: [], invoicePrinters: [] };

const VERSION = lists.version;
const ROOM = 'printingRoom';
const wsClients = [];

const io = socketIo({
  path: '/socket.io',
  transports: ['polling', 'websocket'],
  allowUpgrades: true,
  pingInterval: 25000,
  pingTimeout: 60000,
  upgradeTimeout: 10000,
  serveClient: false,
  cookie: false,
});

function payloadOf(event, data) {
  if (event === 'orderPrintersResponse') return lists.orderPrinters;
  if (event === 'invoicePrintersResponse') return lists.invoicePrinters;
  return data;
}

function emit(event, data) {
  const payload = payloadOf(event, data);
  if (event === 'testPrintingJobResponse' && payload === undefined) io.to(ROOM).emit('sendPrintingJob');
  else if (payload === undefined) io.to(ROOM).emit(event);
  else io.to(ROOM).emit(event, payload);
  const text = JSON.stringify({ event, data: payload === undefined ? null : payload });
  for (const client of wsClients) client.send(text);
}

function dispatch(event) {
  switch (event) {
    case 'invoicePrintersRequest': emit('invoicePrintersResponse'); break;
    case 'orderPrintersRequest': emit('orderPrintersResponse'); break;
    case 'invoicePrintingJob': case 'orderPrintingJob': case 'testPrintingJob': break;
    case 'printerUpdate': emit('testPrintingJobResponse'); break;
    default: break;
  }
}

io.on('connection', (socket) => {
  socket.join(ROOM);
  console.log(`New socket.io client with id: ${socket.id} joined the room`);
  io.to(ROOM).emit('hubVersion', VERSION);
  for (const event of ['invoicePrintersRequest', 'orderPrintersRequest', 'invoicePrintingJob', 'orderPrintingJob',
    'testPrintingJob', 'printerUpdate'])
    socket.on(event, () => dispatch(event));
  socket.on('disconnect', () => console.log(`Disconnection event received from socket.io client ${socket.id}`));
});

const plain = http.createServer((req, res) => {
  res.writeHead(403, { 'Content-Length': 0 });
  res.end();
  req.socket.end();
});
const wss = new WebSocket.Server({ server: plain, perMessageDeflate: false });
wss.on('connection', (socket) => {
  wsClients.push(socket);
  console.log('New standard WebSocket client joined the room');
  socket.send(JSON.stringify({ event: 'hubVersion', data: VERSION }));
  socket.on('message', (data, isBinary) => {
    try {
      if (isBinary) throw new Error('binary messages are not accepted');
      const message = JSON.parse(data.toString('utf8'));
      if (typeof message.event !== 'string') throw new Error('"event" is missing or not a text');
      dispatch(message.event);
    } catch (error) {
      console.log(`Error processing message from client: ${error.message}`);
    }
  });
  socket.on('close', () => {
    console.log('Disconnection event received from standard WebSocket client');
    wsClients.splice(wsClients.indexOf(socket), 1);
  });
});

let listening = 0;
const ready = () => { if (++listening === 2) console.log('listening'); };
io.listen(ioPort).httpServer.on('listening', ready);
plain.listen(wsPort, '0.0.0.0', ready);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
