// A WebSocket client for quorlhttp's integration tests, on Node's `ws` package (pinned in tests/e2e).
// Usage: node ws-client.js SCENARIO URL. It prints one JSON object per line for what happened
// ({"event":"open"}, {"event":"message",...}, {"event":"close","code":...}) and ends once the socket
// closed. The C++ test reads the lines; nothing here decides pass or fail. The script never calls
// process.exit(): that can cut off output still on its way into the pipe.
'use strict';
const path = require('path');
const WebSocket = require(path.join(process.env.QUORL_NODE_MODULES || path.join(__dirname, '../../e2e/node_modules'), 'ws'));

const [scenario, url] = process.argv.slice(2);
const print = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const ws = new WebSocket(url);

ws.on('unexpected-response', (request, response) => {
  print({ event: 'refused', status: response.statusCode });
  request.destroy();  // the server may keep the connection alive; we are done with it
});
ws.on('error', (error) => print({ event: 'error', message: error.message }));
ws.on('message', (data, isBinary) => {
  // Large messages by size only.
  const text = data.length > 64 ? undefined : isBinary ? data.toString('hex') : data.toString();
  print({ event: 'message', binary: isBinary, size: data.length, text });
});
// In the ping scenario: close once we had both the answer to our ping and a ping of the server's own.
let sawPing = false;
let sawPong = false;
const closeWhenPinged = () => {
  if (scenario === 'ping' && sawPing && sawPong) ws.close(1000);
};
ws.on('ping', () => {
  print({ event: 'ping' });
  sawPing = true;
  closeWhenPinged();
});
ws.on('pong', (data) => {
  print({ event: 'pong', text: data.toString() });
  sawPong = true;
  closeWhenPinged();
});
ws.on('close', (code, reason) => print({ event: 'close', code, reason: reason.toString() }));

const fragments = (count, size) => {
  for (let i = 0; i < count; i++) ws.send(Buffer.alloc(size, 0x61 + i), { binary: true, fin: i === count - 1 });
};

ws.on('open', () => {
  print({ event: 'open', extensions: ws.extensions });
  switch (scenario) {
    case 'echo':
      ws.send('hello');
      ws.send(Buffer.from([1, 2, 3]));
      ws.send('frag', { fin: false });
      ws.send('men', { fin: false });
      ws.send('ted', { fin: true });
      ws.send(Buffer.from([0xc0, 0xaf]), { binary: false });  // text that is not UTF-8
      ws.send('done');  // the server answers "done" by closing with 1000
      break;
    case 'frame-at-limit':
      ws.send(Buffer.alloc(16384, 0x62), { binary: true });
      ws.send('done');
      break;
    case 'frame-over-limit':
      ws.send(Buffer.alloc(16385, 0x62), { binary: true });
      break;
    case 'message-at-limit':
      fragments(4, 16384);
      ws.send('done');
      break;
    case 'message-over-limit':
      fragments(5, 13108);  // 65,540 bytes in frames each within the frame limit
      break;
    case 'ping':
      ws.ping('are you there');  // our ping: the server answers with a pong; its own pings come too
      break;
    case 'client-close':
      ws.close(4000, 'bye');
      break;
    case 'wait':
      break;  // the server decides when this ends
    default:
      print({ event: 'error', message: 'unknown scenario ' + scenario });
      process.exitCode = 2;
      ws.terminate();
  }
});
