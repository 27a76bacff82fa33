// The hub under hostile load from the LAN and from local processes, each attack bounded in count and
// time, against hub-fixture on loopback with a lowered descriptor limit. Every attack checks that a
// legitimate request is still served and that nothing acknowledged is lost; the figures (connections
// the attacker still holds, the hub's resident size before and after, the legitimate request's
// latency) are printed for the record and never asserted.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Duplex } from 'node:stream';
import tls from 'node:tls';
import { after, before, describe, test } from 'node:test';
import { callTool, connectClient } from './support/mcpClient.mjs';
import { adminRequest, deviceRequest, pairPhone, startHub } from './support/hub.mjs';

const kNoFile = 256;

const residentKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const openDescriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// Whether the hub still holds a descriptor for its end of the IPv4 TCP connection from `clientPort`
// (once it closes it, the kernel may keep the socket a while, but no longer as one of the hub's).
function holdsConnectionFrom(pid, clientPort) {
    const sockets = new Set();
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
        try {
            const inode = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
            if (inode) sockets.add(inode[1]);
        } catch {
            // closed between the listing and the look
        }
    }
    // Lines of /proc/PID/net/tcp: sl local_address rem_address st ... uid timeout inode
    return readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1).some((line) => {
        const fields = line.trim().split(/\s+/);
        return fields.length > 9 && parseInt(fields[2].split(':')[1], 16) === clientPort && sockets.has(fields[9]);
    });
}

function report(attack, figures) {
    console.log(`reliability figures: ${attack}: ${JSON.stringify(figures)}`);
}

async function timed(run) {
    const start = process.hrtime.bigint();
    const result = await run();
    return { result, ms: Number(process.hrtime.bigint() - start) / 1e6 };
}

async function publish(hub, name, html = '<p>legit</p>') {
    const { status, body } = await adminRequest(hub, 'POST', '/admin/publish', { name, html });
    assert.equal(status, 200, `publish ${name}`);
    return JSON.parse(body).id;
}

// Opens `count` raw TCP connections from the given source addresses in turn. Silent ones never send a
// byte (an unfinished TLS handshake on the device port, a request never begun on the admin port) and
// resolve once connected (accepted or waiting in the hub's backlog) or refused; with `request` each
// sends it once and then sits idle, resolving once the answer's head has arrived or the connection
// ended. `closed()` counts those the hub has closed so far.
async function holdConnections(port, count, { sources = ['127.0.0.1'], request } = {}) {
    const sockets = [];
    let closed = 0;
    await Promise.all(
        Array.from({ length: count }, (_, i) => {
            const socket = net.connect({ host: '127.0.0.1', port, localAddress: sources[i % sources.length] });
            sockets.push(socket);
            socket.on('error', () => {});
            socket.once('close', () => (closed += 1));
            return new Promise((resolve) => {
                socket.once('close', resolve);
                if (!request) return socket.once('connect', resolve);
                socket.once('connect', () => socket.write(request));
                let received = '';
                socket.on('data', (chunk) => {
                    received += chunk.toString('latin1');
                    if (received.includes('\r\n\r\n')) resolve();
                });
            });
        }),
    );
    return { close: () => sockets.forEach((socket) => socket.destroy()), closed: () => closed };
}

// A TLS connection from `localAddress` that can keep back the last byte of what it sends: while
// `withholding`, every write leaves its final byte of TLS records behind (sent ahead of the next write,
// so the stream stays in order), and `release()` sends it. The peer then has begun a record and not
// finished it; `holding` says the rest is with the hub's kernel. `onAnswer` is told of each answer head.
function withholdingClient(port, localAddress) {
    const raw = net.connect({ host: '127.0.0.1', port, localAddress });
    let held = Buffer.alloc(0);
    const client = { withholding: false, holding: false, closed: false, onAnswer: () => {} };
    const carrier = new Duplex({
        write(chunk, _encoding, done) {
            const bytes = Buffer.concat([held, chunk]);
            held = client.withholding ? bytes.subarray(bytes.length - 1) : Buffer.alloc(0);
            raw.write(bytes.subarray(0, bytes.length - held.length), () => {
                client.holding = held.length > 0;
                done();
            });
        },
        read() {},
    });
    raw.on('data', (data) => carrier.push(data));
    raw.on('end', () => carrier.push(null));
    raw.on('error', () => carrier.destroy());
    raw.on('close', () => carrier.destroy());
    const socket = tls.connect({ socket: carrier, rejectUnauthorized: false });
    socket.on('error', () => {});
    let received = '';
    socket.on('data', (chunk) => {
        received += chunk.toString('latin1');
        for (let end = received.indexOf('\r\n\r\n'); end >= 0; end = received.indexOf('\r\n\r\n')) {
            received = received.slice(end + 4);
            client.onAnswer();
        }
    });
    socket.once('close', () => (client.closed = true));
    client.connected = new Promise((resolve) => {
        socket.once('secureConnect', resolve);
        socket.once('close', resolve);
    });
    client.write = (bytes) => socket.write(bytes);
    client.release = () => {
        client.withholding = false;
        client.holding = false;
        raw.write(held);
        held = Buffer.alloc(0);
    };
    client.destroy = () => {
        socket.destroy();
        raw.destroy();
    };
    return client;
}

// Resolves when `condition()` holds; checked again whenever the event loop is free.
async function until(condition) {
    while (!condition()) await new Promise((resolve) => setTimeout(resolve, 20));
}

describe('the hub under hostile load', { concurrency: false }, () => {
    test('a thousand connections to both ports shed, the legitimate requests are served, and a kill -9 loses nothing acknowledged', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'quorl-reliability-'));
        let hub;
        try {
            hub = await startHub({ dir, nofile: kNoFile });
            const rssBefore = residentKiB(hub.pid);
            const idleDescriptors = openDescriptors(hub.pid);
            const session = await pairPhone(hub, 'before');

            // The LAN attacker uses eleven addresses (127.0.0.2 and on), so the listener's own cap is
            // reached, not only one address's; the legitimate phone is 127.0.0.1.
            const attackers = Array.from({ length: 11 }, (_, i) => `127.0.0.${i + 2}`);
            const device = await holdConnections(hub.port, 700, { sources: attackers });
            // The local attacker asks once without the token (401) and then sits idle, as a keep-alive
            // client pool larger than the cap would; a publish goes on while it floods.
            const flooding = holdConnections(hub.adminPort, 300, { request: 'GET /admin/list HTTP/1.1\r\nHost: t\r\n\r\n' });
            const duringFlood = await timed(() => publish(hub, 'during the flood'));
            const admin = await flooding;
            const descriptorsDuring = openDescriptors(hub.pid);

            // The silent LAN connections hold every place until they pass the grace a connection gets to
            // send its first request; then the hub turns away those it had no place for and keeps its cap
            // full of silent ones past the grace, which make room at once from then on.
            const caps = await hub.command('caps');
            await until(() => admin.closed() >= 300 - caps.admin && device.closed() >= 700 - caps.device);

            // Legitimate work during the attack: an admin publish (saved to widgets.json), a new phone's
            // pairing (saved to pairings.json) and a read by the paired phone.
            const published = await timed(() => publish(hub, 'during the storm'));
            const paired = await timed(() => pairPhone(hub, 'during'));
            const read = await timed(() => deviceRequest(hub, 'GET', '/widgets', { token: session }));
            assert.equal(read.result.status, 200);
            assert.ok(JSON.parse(read.result.body).widgets.some((w) => w.id === published.result));

            report('descriptor exhaustion', {
                descriptorLimit: kNoFile,
                attemptedConnections: 1000,
                connectionsHeldByTheHub: descriptorsDuring - idleDescriptors,
                rssKiBBefore: rssBefore,
                rssKiBDuring: residentKiB(hub.pid),
                publishDuringTheAdminFloodMs: duringFlood.ms,
                publishMs: published.ms,
                pairMs: paired.ms,
                phoneReadMs: read.ms,
            });
            assert.ok(descriptorsDuring < kNoFile, 'the hub kept descriptors in reserve');
            device.close();
            admin.close();

            // Everything acknowledged is on disk: a kill -9 and a restart keep it.
            await hub.kill('SIGKILL');
            hub = await startHub({ dir, nofile: kNoFile });
            const list = JSON.parse((await adminRequest(hub, 'GET', '/admin/list')).body);
            for (const id of [duringFlood.result, published.result]) assert.ok(list.widgets.some((w) => w.id === id));
            for (const token of [session, paired.result]) {
                assert.equal((await deviceRequest(hub, 'GET', '/widgets', { token })).status, 200);
            }
        } finally {
            await hub?.stop();
            rmSync(dir, { recursive: true, force: true });
        }
    });

    test('peers that keep the last byte of a TLS record back, and send it only to begin the next, hold no place', async () => {
        let hub;
        const peers = [];
        let refresh;
        try {
            hub = await startHub({ nofile: kNoFile });
            const session = await pairPhone(hub, 'withheld');
            const caps = await hub.command('caps');

            // Four addresses fill the device port's cap. Each peer asks once (401), then sends its next
            // request less the last byte of its record; in turns it sends that byte and, once answered,
            // the next request less its last byte again. After a second and a half of turns (every
            // connection past the grace it had from its handshake) each keeps its record unfinished.
            const request = 'GET /widgets HTTP/1.1\r\nHost: hub\r\n\r\n';
            const addresses = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5'];
            let turns = 0;
            for (let i = 0; i < caps.device; ++i) peers.push(withholdingClient(hub.port, addresses[i % addresses.length]));
            await Promise.all(peers.map(async (peer) => {
                await peer.connected;
                const answered = new Promise((resolve) => (peer.onAnswer = resolve));
                peer.write(request);
                await answered;
                peer.onAnswer = () => {
                    turns += 1;
                    peer.withholding = true;
                    peer.write(request);
                };
                peer.withholding = true;
                peer.write(request);
            }));
            refresh = setInterval(() => peers.forEach((peer) => peer.closed || peer.release()), 250);
            await until(() => turns >= 6 * peers.length);
            clearInterval(refresh);
            await until(() => peers.every((peer) => peer.closed || peer.holding));

            // A phone that was paired before. Should a peer keep its place, the phone waits until the
            // failsafe ends the attack, well before the hub's idle limit would.
            let attackEnded = false;
            const failsafe = setTimeout(() => {
                attackEnded = true;
                peers.forEach((peer) => peer.destroy());
            }, 60_000);
            const read = await timed(() => deviceRequest(hub, 'GET', '/widgets', { token: session }));
            clearTimeout(failsafe);
            assert.equal(read.result.status, 200);
            assert.ok(!attackEnded, 'the phone was answered only once the peers gave up');
            report('withheld TLS records', {
                descriptorLimit: kNoFile,
                peers: peers.length,
                turns,
                phoneReadMs: read.ms,
            });
        } finally {
            clearInterval(refresh);
            peers.forEach((peer) => peer.destroy());
            await hub?.stop();
        }
    });

    describe('with short time limits', () => {
        let hub;
        before(async () => {
            hub = await startHub({
                nofile: kNoFile,
                args: ['--request-ms', '1500', '--write-stall-ms', '1500', '--idle-ms', '3000'],
            });
        });
        after(async () => hub.stop());

        test('a request body dripped a byte at a time is cut off by the whole-request deadline', async () => {
            const rssBefore = residentKiB(hub.pid);
            const socket = tls.connect({ host: '127.0.0.1', port: hub.port, rejectUnauthorized: false });
            socket.on('error', () => {});
            await new Promise((resolve) => socket.once('secureConnect', resolve));
            const closed = new Promise((resolve) => socket.once('close', resolve));
            socket.write('POST /pair HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\n' +
                'Content-Length: 1048576\r\n\r\n{');
            const drip = setInterval(() => socket.write(' '), 100);
            const legit = await timed(() => pairPhone(hub, 'drip'));
            await closed;
            clearInterval(drip);
            report('dripped body', { rssKiBBefore: rssBefore, rssKiBAfter: residentKiB(hub.pid), pairMs: legit.ms });
        });

        test('a peer that pipelines requests and never reads is closed once writing makes no progress', async () => {
            const session = await pairPhone(hub, 'pipeline');
            const id = await publish(hub, 'large', `<p>${'x'.repeat(500_000)}</p>`);
            const socket = tls.connect({ host: '127.0.0.1', port: hub.port, rejectUnauthorized: false });
            socket.on('error', () => {});
            await new Promise((resolve) => socket.once('secureConnect', resolve));
            assert.ok(holdsConnectionFrom(hub.pid, socket.localPort), 'the hub holds the connection it accepted');
            socket.pause();
            const count = 100;
            const request = `GET /widget/${id} HTTP/1.1\r\nHost: hub\r\nAuthorization: Bearer ${session}\r\n\r\n`;
            socket.write(request.repeat(count));
            const rssDuring = residentKiB(hub.pid);
            const legit = await timed(() => deviceRequest(hub, 'GET', '/widgets', { token: session }));
            assert.equal(legit.result.status, 200);
            // The hub closes the stalled connection...
            await until(() => !holdsConnectionFrom(hub.pid, socket.localPort));
            // ...without having written every answer.
            let received = 0;
            socket.on('data', (chunk) => (received += chunk.length));
            const closed = new Promise((resolve) => socket.once('close', resolve));
            socket.resume();
            await closed;
            assert.ok(received < count * 500_000, `received ${received} bytes`);
            report('pipelined, never read', {
                answersAsked: '100 x 500 KB',
                bytesReceivedAfterTheStall: received,
                rssKiBDuring: rssDuring,
                rssKiBAfter: residentKiB(hub.pid),
                phoneReadMs: legit.ms,
            });
        });
    });

    test('live data for made-up ids stays bounded in memory and on disk', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'quorl-reliability-'));
        let hub;
        try {
            hub = await startHub({ dir, nofile: kNoFile });
            const rssBefore = residentKiB(hub.pid);
            const session = await pairPhone(hub, 'data');
            const value = JSON.stringify({ blob: 'y'.repeat(1_000_000) });
            let slowestPushMs = 0;
            for (let i = 0; i < 40; ++i) {
                const push = await timed(() => adminRequest(hub, 'POST', `/admin/data/made-up-${i}`, value));
                assert.equal(push.result.status, 200);
                slowestPushMs = Math.max(slowestPushMs, push.ms);
            }
            const read = await timed(() => deviceRequest(hub, 'GET', '/widgets', { token: session }));
            assert.equal(read.result.status, 200);
            // The newest is kept, the oldest dropped.
            assert.equal((await deviceRequest(hub, 'GET', '/api/data/made-up-39', { token: session })).status, 200);
            assert.equal((await deviceRequest(hub, 'GET', '/api/data/made-up-0', { token: session })).status, 404);
            const rssAfter = residentKiB(hub.pid);
            // A graceful stop writes the pending data, within the bound.
            const stopped = await hub.stop();
            hub = undefined;
            assert.equal(stopped.code, 0);
            const dataBytes = statSync(join(dir, 'data.json')).size;
            assert.ok(dataBytes <= 9 * 1024 * 1024, `data.json is ${dataBytes} bytes`);
            assert.match(readFileSync(join(dir, 'data.json'), 'utf8'), /"made-up-39"/);
            report('live data for made-up ids', {
                pushes: '40 x 1 MB',
                dataJsonBytes: dataBytes,
                rssKiBBefore: rssBefore,
                rssKiBAfter: rssAfter,
                slowestPushMs,
                phoneReadMs: read.ms,
            });
        } finally {
            await hub?.stop();
            rmSync(dir, { recursive: true, force: true });
        }
    });

    test('a state file that is a FIFO or a link to /dev/zero is set aside and the hub starts', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'quorl-reliability-'));
        let hub;
        try {
            execFileSync('mkfifo', [join(dir, 'widgets.json')]);
            symlinkSync('/dev/zero', join(dir, 'pairings.json'));
            hub = await startHub({ dir, nofile: kNoFile });
            const names = readdirSync(dir);
            assert.ok(names.some((name) => name.startsWith('widgets.json.corrupt-')), names.join());
            assert.ok(names.some((name) => name.startsWith('pairings.json.corrupt-')), names.join());
            const id = await publish(hub, 'after');
            assert.ok(statSync(join(dir, 'widgets.json')).isFile());
            report('hostile state files', { rssKiB: residentKiB(hub.pid), published: Boolean(id) });
        } finally {
            await hub?.stop();
            rmSync(dir, { recursive: true, force: true });
        }
    });

    test('quorl-mcp facing an endless answer on the admin port answers an error', async () => {
        // Endless as far as quorl-mcp can tell: 64 MiB, eight times its cap, so one that kept reading
        // fails the test instead of growing until it is stopped.
        const squatter = http.createServer((request, response) => {
            response.writeHead(200, { 'Content-Type': 'application/json' });
            const block = Buffer.alloc(1 << 16, 'a');
            let blocks = 1024;
            const pump = () => {
                while (blocks > 0) {
                    blocks -= 1;
                    if (blocks === 0) return response.end(block);
                    if (!response.write(block)) return;
                }
            };
            response.on('drain', pump);
            response.on('close', () => response.off('drain', pump));
            pump();
        });
        await new Promise((resolve) => squatter.listen(0, '127.0.0.1', resolve));
        try {
            const { client, transport } = await connectClient({
                QUORL_URL: `http://127.0.0.1:${squatter.address().port}`,
                QUORL_TOKEN: 'token',
            });
            const call = await timed(() => callTool(client, 'list_widgets'));
            const rss = residentKiB(transport.pid);
            await client.close();
            report('endless answer to quorl-mcp', { toolMs: call.ms, mcpRssKiBAfter: rss });
            assert.equal(call.result.isError, true);
            assert.match(call.result.text, /larger than/);
        } finally {
            squatter.closeAllConnections();
            squatter.close();
        }
    });

    test('memory is given back after a storm of connections', async () => {
        const hub = await startHub({ nofile: 1024 });
        try {
            const rssBefore = residentKiB(hub.pid);
            const descriptorsBefore = openDescriptors(hub.pid);
            let rssPeak = rssBefore;
            for (let round = 0; round < 10; ++round) {
                const sockets = await Promise.all(
                    Array.from({ length: 200 }, () => new Promise((resolve) => {
                        const socket = tls.connect({ host: '127.0.0.1', port: hub.port, rejectUnauthorized: false });
                        socket.on('error', () => {});
                        socket.once('close', () => resolve(socket));
                        socket.once('secureConnect', () => resolve(socket));
                    })),
                );
                rssPeak = Math.max(rssPeak, residentKiB(hub.pid));
                await Promise.all(sockets.map((socket) => new Promise((resolve) => {
                    if (socket.closed) return resolve();
                    socket.once('close', resolve);
                    socket.destroy();
                })));
            }
            // The storm is over once the hub has closed its side of every connection: until then the
            // storm's address is at its cap with connections younger than the grace, and a newcomer from
            // it is turned away.
            await until(() => openDescriptors(hub.pid) <= descriptorsBefore);
            const session = await pairPhone(hub, 'after the storm');
            const read = await timed(() => deviceRequest(hub, 'GET', '/widgets', { token: session }));
            assert.equal(read.result.status, 200);
            report('2,000 TLS connections opened and closed', {
                rssKiBBefore: rssBefore,
                rssKiBPeak: rssPeak,
                rssKiBAfter: residentKiB(hub.pid),
                hubDescriptorsBefore: descriptorsBefore,
                phoneReadMs: read.ms,
            });
        } finally {
            await hub.stop();
        }
    });
});
