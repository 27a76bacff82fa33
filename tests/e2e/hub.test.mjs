// The hub end to end: hub-fixture driven over loopback by curl, openssl s_client, Node's ws and an
// event-stream reader, the way the phone, scripts and quorl-mcp reach it.
import { execFile, spawn } from 'node:child_process';
import { createHash, createHmac, X509Certificate } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { deviceRequest, pairPhone, startHub } from './support/hub.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'quorl-e2e-hub-test-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// Resolves once `predicate` holds, checking every 20 ms; fails after `limit` ms.
async function waitFor(predicate, what, limit = 20_000) {
    const deadline = Date.now() + limit;
    for (;;) {
        if (await predicate()) return;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

// curl with the given arguments; resolves to { status, reason, headers, body, verbose }.
function curl(args) {
    return new Promise((resolve, reject) => {
        execFile('curl', ['-s', '-i', '-v', '--max-time', '20', ...args], { maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
            if (error) return reject(new Error(`curl failed: ${error.message}\n${stderr}`));
            // With "-i" a 100 Continue head comes first; the final head is the last one.
            const heads = stdout.split('\r\n\r\n');
            let index = 0;
            while (heads[index].startsWith('HTTP/1.1 100')) index += 1;
            const [statusLine, ...fields] = heads[index].split('\r\n');
            const [, status, reason] = statusLine.match(/^HTTP\/1\.1 (\d{3}) (.*)$/);
            const headers = Object.fromEntries(fields.map((f) => [f.slice(0, f.indexOf(':')).toLowerCase(), f.slice(f.indexOf(':') + 2)]));
            resolve({ status: Number(status), reason, headers, body: heads.slice(index + 1).join('\r\n\r\n'), verbose: stderr });
        });
    });
}

function adminCurl(hub, method, path, { token = hub.writeToken, body, headers = [] } = {}) {
    const args = ['-X', method, `${hub.adminURL}${path}`, ...headers.flatMap((h) => ['-H', h])];
    if (token !== null) args.push('-H', `Authorization: Bearer ${token}`);
    if (body !== undefined) {
        const file = join(scratch, `body-${Math.random().toString(36).slice(2)}`);
        writeFileSync(file, body);
        args.push('--data-binary', `@${file}`, '-H', 'Content-Type: application/json');
    }
    return curl(args);
}

// A POST to the admin API from this process (cheaper than a curl per request in loops).
function adminPost(hub, path, body) {
    return new Promise((resolve, reject) => {
        const request = http.request(
            `${hub.adminURL}${path}`,
            { method: 'POST', headers: { Authorization: `Bearer ${hub.writeToken}`, 'Content-Type': 'application/json' } },
            (response) => {
                response.resume();
                response.on('end', () => resolve(response.statusCode));
            },
        );
        request.on('error', reject);
        request.end(body);
    });
}

async function publish(hub, name) {
    const response = await adminCurl(hub, 'POST', '/admin/publish', { body: JSON.stringify({ name, html: `<p>${name}</p>` }) });
    assert.equal(response.status, 200);
    return JSON.parse(response.body).id;
}

// A control-channel client: frames arrive in `next()` order; `closed` resolves with the close code.
function openControl(hub) {
    const ws = new WebSocket(`wss://127.0.0.1:${hub.port}/control`, {
        ca: hub.certificatePEM,
        checkServerIdentity: () => undefined,
    });
    const frames = [];
    const waiters = [];
    ws.on('message', (data, isBinary) => {
        frames.push(isBinary ? data : JSON.parse(data.toString()));
        for (const wake of waiters.splice(0)) wake();
    });
    const closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
    const opened = new Promise((resolve, reject) => {
        ws.on('open', resolve);
        ws.on('error', reject);
    });
    return {
        ws,
        opened,
        closed,
        async next(limit = 5000) {
            const deadline = Date.now() + limit;
            while (frames.length === 0) {
                if (Date.now() > deadline) throw new Error('no frame arrived');
                await Promise.race([new Promise((resolve) => waiters.push(resolve)), closed, new Promise((r) => setTimeout(r, 50))]);
            }
            return frames.shift();
        },
        pending: () => frames.length,
    };
}

const mac = (sessionToken, nonce) => createHmac('sha256', sessionToken).update(nonce).digest('hex');

// Answers the challenge; resolves to the verdict frame.
async function authenticate(control, deviceId, sessionToken, { upperCase = false } = {}) {
    await control.opened;
    const challenge = await control.next();
    assert.equal(challenge.type, 'challenge');
    assert.equal(challenge.nonce.length, 43);
    const answer = mac(sessionToken, challenge.nonce);
    control.ws.send(JSON.stringify({ type: 'response', deviceId, mac: upperCase ? answer.toUpperCase() : answer }));
    return control.next();
}

// An event-stream reader of one widget.
function openStream(hub, widgetId, token) {
    let text = '';
    let response;
    const request = https.get({
        host: '127.0.0.1',
        port: hub.port,
        path: `/api/data/${encodeURIComponent(widgetId)}/stream`,
        ca: hub.certificatePEM,
        checkServerIdentity: () => undefined,
        headers: { Authorization: `Bearer ${token}`, Accept: 'text/event-stream' },
        agent: false,
    });
    const headed = new Promise((resolve, reject) => {
        request.on('response', (res) => {
            response = res;
            res.setEncoding('utf8');
            res.on('data', (chunk) => (text += chunk));
            resolve(res);
        });
        request.on('error', reject);
    });
    const ended = headed.then((res) => new Promise((resolve) => { res.on('end', resolve); res.on('close', resolve); }));
    return {
        headed,
        ended,
        text: () => text,
        frames: () => text.split('\n\n').filter((part) => part.startsWith('data: ')).map((part) => JSON.parse(part.slice(6))),
        destroy: () => request.destroy(),
        pause: () => { response.pause(); response.socket.pause(); },
    };
}

describe('admin API over loopback HTTP', () => {
    let hub;
    before(async () => (hub = await startHub()));
    after(() => hub.stop());

    test('answers errors with the status, its reason phrase and Content-Length 0', async () => {
        const cases = [
            ['GET', '/admin/list', { token: null }, 401, 'Unauthorized'],
            ['GET', '/admin/list', { token: 'wrong' }, 401, 'Unauthorized'],
            ['POST', '/admin/register-action', { body: '{}' }, 404, 'Not Found'],
            ['POST', '/admin/publish', { body: '{"name":1}' }, 400, 'Bad Request'],
            ['POST', '/admin/update', { body: '{"id":"nope","html":"x"}' }, 404, 'Not Found'],
            ['POST', '/admin/data/w', { body: '{"a":' }, 422, 'Unprocessable Content'],
        ];
        for (const [method, path, options, status, reason] of cases) {
            const response = await adminCurl(hub, method, path, options);
            assert.equal(response.status, status, `${method} ${path}`);
            assert.equal(response.reason, reason);
            assert.equal(response.headers['content-length'], '0');
            assert.equal(response.body, '');
        }
    });

    test('reads a body of exactly 1 MiB and refuses one byte more with 413', async () => {
        const exact = JSON.stringify('x'.repeat(1_048_576 - 2));
        const accepted = await adminCurl(hub, 'POST', '/admin/data/big', { body: exact });
        assert.equal(accepted.status, 200);
        const refused = await adminCurl(hub, 'POST', '/admin/data/big', { body: `${exact} ` });
        assert.equal(refused.status, 413);
        assert.equal(refused.reason, 'Content Too Large');
    });

    test('checks the token before "100 Continue", so a wrong token never gets to send its body', async () => {
        const body = JSON.stringify({ name: 'w', html: 'x'.repeat(200_000) });
        const refused = await adminCurl(hub, 'POST', '/admin/publish', { token: 'wrong', body, headers: ['Expect: 100-continue'] });
        assert.equal(refused.status, 401);
        assert.doesNotMatch(refused.verbose, /HTTP\/1\.1 100 Continue/);
        const accepted = await adminCurl(hub, 'POST', '/admin/publish', { body, headers: ['Expect: 100-continue'] });
        assert.equal(accepted.status, 200);
        assert.match(accepted.verbose, /HTTP\/1\.1 100 Continue/);
        assert.equal(accepted.headers['content-type'], 'application/json');
    });
});

describe('device API over TLS', () => {
    let hub;
    before(async () => (hub = await startHub({ args: ['--control-timeout-ms', '300'] })));
    after(() => hub.stop());

    test('serves the certificate whose DER SHA-256 is the fingerprint', async () => {
        const output = await new Promise((resolve, reject) => {
            const child = spawn('openssl', ['s_client', '-connect', `127.0.0.1:${hub.port}`, '-servername', 'localhost'], {
                stdio: ['ignore', 'pipe', 'ignore'],
            });
            let text = '';
            child.stdout.on('data', (chunk) => (text += chunk));
            child.on('close', () => resolve(text));
            child.on('error', reject);
        });
        const pem = output.match(/-----BEGIN CERTIFICATE-----[\s\S]*?-----END CERTIFICATE-----/)[0];
        const digest = createHash('sha256').update(new X509Certificate(pem).raw).digest('hex');
        assert.equal(digest, hub.fingerprint);
    });

    test('pairing is single use and pairing again ends the old session', async () => {
        const pairingToken = await hub.pairingToken();
        const body = { pairingToken, deviceId: 'lifecycle', deviceName: 'Phone' };
        const first = await deviceRequest(hub, 'POST', '/pair', { body });
        assert.equal(first.status, 200);
        assert.equal((await deviceRequest(hub, 'POST', '/pair', { body })).status, 401);
        const oldSession = JSON.parse(first.body).sessionToken;
        assert.equal((await deviceRequest(hub, 'GET', '/widgets', { token: oldSession })).status, 200);

        const newSession = await pairPhone(hub, 'lifecycle-again');
        const again = await deviceRequest(hub, 'POST', '/pair', {
            body: { pairingToken: await hub.pairingToken(), deviceId: 'lifecycle', deviceName: 'Phone' },
        });
        assert.equal(again.status, 200);
        assert.equal((await deviceRequest(hub, 'GET', '/widgets', { token: oldSession })).status, 401);
        assert.equal((await deviceRequest(hub, 'GET', '/widgets', { token: JSON.parse(again.body).sessionToken })).status, 200);
        assert.equal((await deviceRequest(hub, 'GET', '/widgets', { token: newSession })).status, 200);
    });

    test('an accepted phone gets the state in order, then every broadcast', async () => {
        const session = await pairPhone(hub, 'state');
        const active = await publish(hub, 'Active');
        await hub.command('appearance dark');
        await hub.command('capability notifications granted');
        const connected = (await hub.command('connected-count')).connectedCount;
        const control = openControl(hub);
        assert.deepEqual(await authenticate(control, 'e2e-state', session), { type: 'accepted' });
        assert.deepEqual(await control.next(), { type: 'setActiveWidget', id: active });
        assert.deepEqual(await control.next(), { type: 'appearance', dark: true });
        assert.deepEqual(await control.next(), { type: 'capability', name: 'notifications', status: 'granted' });
        // The hub subscribes the phone just after the state went out: broadcast only once it counts.
        await waitFor(async () => (await hub.command('connected-count')).connectedCount === connected + 1, 'subscribed');
        const update = await adminCurl(hub, 'POST', '/admin/update', { body: JSON.stringify({ id: active, html: 'new' }) });
        assert.equal(update.status, 200);
        assert.deepEqual(await control.next(), { type: 'reload', widgetId: active });
        control.ws.close();
        await control.closed;
    });

    test('two phones each receive A, B, C in order and count as connected while open', async () => {
        const phones = [];
        for (const name of ['one', 'two']) {
            const session = await pairPhone(hub, name);
            const control = openControl(hub);
            assert.equal((await authenticate(control, `e2e-${name}`, session, { upperCase: name === 'two' })).type, 'accepted');
            phones.push(control);
        }
        await waitFor(async () => (await hub.command('connected-count')).connectedCount === 2, 'two connected');
        const pairStatus = await adminCurl(hub, 'GET', '/admin/pair-status');
        assert.equal(JSON.parse(pairStatus.body).connected, true);
        const ids = [];
        for (const name of ['A', 'B', 'C']) ids.push(await publish(hub, name));
        for (const control of phones) {
            const seen = [];
            while (seen.length < 3) {
                const frame = await control.next();
                if (frame.type === 'setActiveWidget' && ids.includes(frame.id)) seen.push(frame.id);
            }
            assert.deepEqual(seen, ids);
        }
        for (const control of phones) control.ws.close();
        await Promise.all(phones.map((control) => control.closed));
        await waitFor(async () => (await hub.command('connected-count')).connectedCount === 0, 'none connected');
        assert.equal(JSON.parse((await adminCurl(hub, 'GET', '/admin/pair-status')).body).connected, false);
    });

    test('every refused handshake gets "rejected" and the connection closes', async () => {
        const session = await pairPhone(hub, 'refusals');
        const cases = [
            ['a wrong mac', (ws) => ws.send(JSON.stringify({ type: 'response', deviceId: 'e2e-refusals', mac: '00'.repeat(32) }))],
            ['an unknown device', (ws, nonce) => ws.send(JSON.stringify({ type: 'response', deviceId: 'nobody', mac: mac(session, nonce) }))],
            ['a binary first frame', (ws) => ws.send(Buffer.from('{"type":"response"}'))],
            ['text that is not JSON', (ws) => ws.send('hello')],
            ["the phone's own challenge", (ws) => ws.send(JSON.stringify({ type: 'challenge', nonce: 'x' }))],
            ['a mac over another nonce', (ws) => ws.send(JSON.stringify({ type: 'response', deviceId: 'e2e-refusals', mac: mac(session, 'other') }))],
        ];
        for (const [name, send] of cases) {
            const control = openControl(hub);
            await control.opened;
            const challenge = await control.next();
            send(control.ws, challenge.nonce);
            assert.deepEqual(await control.next(), { type: 'rejected' }, name);
            await control.closed;
        }
    });

    test('a first message of 65,536 bytes is read, one of 65,537 ends the connection with 1009 and no verdict', async () => {
        for (const [size, verdict, code] of [[65_536, 'rejected', 1008], [65_537, undefined, 1009]]) {
            const control = openControl(hub);
            await control.opened;
            assert.equal((await control.next()).type, 'challenge');
            // Fragments within the 16 KiB frame limit, adding up to `size`.
            const piece = 'x'.repeat(16_000);
            let sent = 0;
            while (size - sent > piece.length) {
                control.ws.send(piece, { fin: false });
                sent += piece.length;
            }
            control.ws.send('x'.repeat(size - sent), { fin: true });
            assert.equal(await control.closed, code, `${size} bytes`);
            assert.equal(control.pending() ? (await control.next()).type : undefined, verdict, `${size} bytes`);
        }
    });

    test('a client that never answers the challenge is rejected after the time-out', async () => {
        const control = openControl(hub);
        await control.opened;
        assert.equal((await control.next()).type, 'challenge');
        assert.deepEqual(await control.next(), { type: 'rejected' });
        await control.closed;
    });

    test('a phone that pairs again loses its old control channel and event streams at once', async () => {
        const session = await pairPhone(hub, 'revoked');
        const control = openControl(hub);
        assert.equal((await authenticate(control, 'e2e-revoked', session)).type, 'accepted');
        const stream = openStream(hub, 'anything', session);
        assert.equal((await stream.headed).statusCode, 200);
        await waitFor(async () => (await hub.command('stream-count')).streamCount >= 1, 'stream open');

        const again = await deviceRequest(hub, 'POST', '/pair', {
            body: { pairingToken: await hub.pairingToken(), deviceId: 'e2e-revoked', deviceName: 'Phone' },
        });
        assert.equal(again.status, 200);
        await control.closed;
        await stream.ended;
    });
});

describe('event stream', () => {
    let hub;
    let session;
    before(async () => {
        hub = await startHub({ args: ['--heartbeat-ms', '150'] });
        session = await pairPhone(hub, 'stream');
    });
    after(() => hub.stop());

    const push = (id, data) => adminCurl(hub, 'POST', `/admin/data/${encodeURIComponent(id)}`, { body: JSON.stringify(data) });

    test('starts with the stored envelope, then carries only its own widget, in order', async () => {
        await push('meter', { v: 1 });
        const stream = openStream(hub, 'meter', session);
        const response = await stream.headed;
        assert.equal(response.statusCode, 200);
        assert.equal(response.headers['content-type'], 'text/event-stream');
        assert.equal(response.headers['cache-control'], 'no-cache');
        await waitFor(() => stream.frames().length === 1, 'stored frame');
        assert.match(stream.text(), /^data: \{"widgetId":"meter","data":\{"v":1\},"ts":[0-9.]+\}\n\n/);

        await push('meter', { v: 2, text: 'line\nbreak' });
        await push('other', { v: 99 });
        await push('meter', { v: 3 });
        await waitFor(() => stream.frames().length === 3, 'two updates');
        assert.deepEqual(stream.frames().map((frame) => frame.data.v), [1, 2, 3]);
        assert.ok(stream.frames().every((frame) => frame.widgetId === 'meter'));
        stream.destroy();
        await waitFor(async () => (await hub.command('stream-count')).streamCount === 0, 'stream closed');
    });

    test('sends a heartbeat to an idle stream and notices a phone that went away', async () => {
        const stream = openStream(hub, 'silent', session);
        await stream.headed;
        await waitFor(() => stream.text().includes(': ping\n\n'), 'heartbeat');
        assert.ok(stream.text().startsWith(': ping\n\n'));
        assert.equal((await hub.command('stream-count')).streamCount, 1);
        stream.destroy();
        await waitFor(async () => (await hub.command('stream-count')).streamCount === 0, 'stream closed');
    });

    test('refuses the write token and unknown sessions', async () => {
        for (const token of [hub.writeToken, 'nope']) {
            const stream = openStream(hub, 'meter', token);
            assert.equal((await stream.headed).statusCode, 401);
            stream.destroy();
        }
    });

    test('drops a phone that stops reading instead of buffering without end', async () => {
        const stream = openStream(hub, 'flood', session);
        await stream.headed;
        stream.pause();
        // 512 KiB a push: the 8 MiB backlog bound plus what the kernel buffers fill within a few dozen.
        const body = JSON.stringify({ blob: 'z'.repeat(512 * 1024) });
        let dropped = false;
        for (let i = 0; i < 200 && !dropped; i += 1) {
            assert.equal(await adminPost(hub, '/admin/data/flood', body), 200);
            dropped = (await hub.command('stream-count')).streamCount === 0;
        }
        assert.ok(dropped, 'the stalled stream was never dropped');
        stream.destroy();
    });
});

// What one request of a burst came to: its status, or the error that ended it (ECONNRESET, ...).
function outcome(options) {
    return new Promise((resolve) => {
        const request = http.request({ ...options, agent: false }, (response) => {
            response.resume();
            response.on('end', () => resolve(String(response.statusCode)));
        });
        request.on('error', (error) => resolve(error.code ?? error.message));
        request.end();
    });
}

// How often each outcome came: { "200": 1000 } when every request was answered 200.
function tally(outcomes) {
    const counts = {};
    for (const result of outcomes) counts[result] = (counts[result] ?? 0) + 1;
    return counts;
}

// `count` GETs of `url` at once by one curl from `source`, each on a connection of its own; resolves to
// their status codes ("000" for a transfer that failed). curl does the TLS handshakes in C, so the
// client keeps up with the hub even on a busy machine.
function curlBurst(url, count, source, args) {
    const transfers = Array.from({ length: count }, () => ['-o', '/dev/null', url]).flat();
    return new Promise((resolve) => {
        execFile('curl', ['-s', '--max-time', '240', '--parallel', '--parallel-immediate', '--parallel-max', String(count),
            '--interface', source, '-w', '%{http_code}\n', ...args, ...transfers], (_error, stdout) => {
            resolve(stdout.split('\n').filter(Boolean));
        });
    });
}

describe('bursts of requests', () => {
    // With 1,024 descriptors the admin listener holds about 120 connections, so a burst of 1,000 is
    // answered whole only if the connections past the cap wait for a place instead of being reset.
    test('1,000 parallel admin requests are all answered 200, also past the cap', async () => {
        const hub = await startHub({ nofile: 1024 });
        try {
            const options = { host: '127.0.0.1', port: hub.adminPort, path: '/admin/list',
                headers: { Authorization: `Bearer ${hub.writeToken}` } };
            const counts = tally(await Promise.all(Array.from({ length: 1000 }, () => outcome(options))));
            assert.deepEqual(counts, { 200: 1000 });
        } finally {
            await hub.stop();
        }
    });

    // With a usual descriptor limit the LAN listener holds thousands; each address stays below its cap.
    // A thousand TLS handshakes at once take a loaded two-core machine longer than the 10 s a LAN peer
    // is given for one, so the hub here allows two minutes: what is tested is a place for each, not speed.
    test('1,000 parallel device requests from 20 addresses are all answered 200', async () => {
        const hub = await startHub({ nofile: 16384, args: ['--handshake-ms', '120000'] });
        try {
            const session = await pairPhone(hub, 'burst');
            const ca = join(scratch, 'burst-ca.pem');
            writeFileSync(ca, hub.certificatePEM);
            const args = ['--cacert', ca, '-H', `Authorization: Bearer ${session}`];
            const bursts = Array.from({ length: 20 }, (_, i) =>
                curlBurst(`https://127.0.0.1:${hub.port}/widgets`, 50, `127.0.0.${i + 2}`, args));
            const counts = tally((await Promise.all(bursts)).flat());
            assert.deepEqual(counts, { 200: 1000 });
        } finally {
            await hub.stop();
        }
    });
});

// One request on a connection of its own, which then stays open and idle, as a keep-alive client that
// asked once: resolves once it is answered (or ended) to { outcome, socket }; `socket.closedByHub` turns
// true when the hub closes it afterwards.
function askOnceAndStay(port, path, token) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: '127.0.0.1', port });
        let received = '';
        let answered = false;
        const settle = (outcome) => {
            if (answered) return;
            answered = true;
            resolve({ outcome, socket });
        };
        socket.on('connect', () => socket.write(`GET ${path} HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer ${token}\r\n\r\n`));
        socket.on('data', (chunk) => {
            received += chunk.toString('latin1');
            const end = received.indexOf('\r\n\r\n');
            const length = /content-length: (\d+)/i.exec(received);
            if (end >= 0 && length && received.length >= end + 4 + Number(length[1])) {
                settle(received.slice(9, 12));
            }
        });
        socket.on('error', (error) => settle(error.code ?? error.message));
        socket.on('close', () => {
            socket.closedByHub = answered;
            settle('closed before an answer');
        });
    });
}

// Rejects when `promise` has not settled within `ms`: a generous bound, so a request that waits for
// a grace of an hour fails the test instead of hanging it.
function within(ms, promise, what) {
    let timer;
    const expiry = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`${what} not answered within ${ms} ms`)), ms);
    });
    return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

// Connections that asked once and sit idle give their places up at once. The hubs here give a
// connection that has not yet sent a whole request an hour before it may be closed, so a request that
// had to wait for such a grace would never be answered.
describe('floods of connections that asked once', () => {
    const noGrace = ['--shed-grace-ms', '3600000'];
    const list = (hub) => ({ host: '127.0.0.1', port: hub.adminPort, path: '/admin/list',
        headers: { Authorization: `Bearer ${hub.writeToken}` } });

    test('600 idle connections on the admin port: every one answered, then a new request at once', async () => {
        const hub = await startHub({ nofile: 1024, args: noGrace });
        try {
            const { admin } = await hub.command('caps');
            assert.ok(admin < 300, `the admin cap (${admin}) is well below the flood`);
            const flood = await within(120_000,
                Promise.all(Array.from({ length: 600 }, () => askOnceAndStay(hub.adminPort, '/admin/list', hub.writeToken))),
                'the flood');
            assert.deepEqual(tally(flood.map((f) => f.outcome)), { 200: 600 });
            assert.equal(await within(60_000, outcome(list(hub)), 'the request after the flood'), '200');
            await waitFor(() => flood.filter((f) => !f.socket.closedByHub).length <= admin, 'the hub to hold no more than its cap');
            flood.forEach((f) => f.socket.destroy());
        } finally {
            await hub.stop();
        }
    });

    test('while new one-request connections keep coming, other requests are answered at once', async () => {
        const hub = await startHub({ nofile: 1024, args: noGrace });
        const outcomes = [];
        // `count` new connections, 40 at a time, each asking once and staying.
        const flood = (count) => {
            let started = 0;
            return Promise.all(Array.from({ length: Math.min(40, count) }, async () => {
                while (started < count) {
                    started += 1;
                    const { outcome: result, socket } = await askOnceAndStay(hub.adminPort, '/admin/list', hub.writeToken);
                    outcomes.push(result);
                    if (result !== '200') socket.destroy();
                }
            }));
        };
        try {
            const { admin } = await hub.command('caps');
            // The flood passes the cap three times over before the first request, and 40 more connections
            // come with each request, so every request is sent while new ones keep coming.
            await within(120_000, flood(3 * admin), 'the flood past the cap');
            for (let i = 0; i < 20; i += 1) {
                const [answer] = await Promise.all([
                    within(60_000, outcome(list(hub)), `request ${i}`),
                    within(60_000, flood(40), `the 40 connections alongside request ${i}`),
                ]);
                assert.equal(answer, '200');
            }
            assert.deepEqual(tally(outcomes), { 200: 3 * admin + 20 * 40 });
        } finally {
            await hub.stop();
        }
    });

    test('keep-alive clients under the cap are never reset between their requests', async () => {
        const hub = await startHub({ nofile: 1024 });
        const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
        try {
            const options = { ...list(hub), agent };
            const results = [];
            for (let round = 0; round < 5; round += 1) {
                // Each round reuses the idle connections of the one before.
                results.push(...await Promise.all(Array.from({ length: 100 }, () => keptAlive(options))));
            }
            assert.deepEqual(tally(results), { 200: 500 });
        } finally {
            agent.destroy();
            await hub.stop();
        }
    });
});

// A request through the given keep-alive agent: its status, or the error that ended it.
function keptAlive(options) {
    return new Promise((resolve) => {
        const request = http.request(options, (response) => {
            response.resume();
            response.on('end', () => resolve(String(response.statusCode)));
        });
        request.on('error', (error) => resolve(error.code ?? error.message));
        request.end();
    });
}

describe('restart and shutdown', () => {
    test('a restart on the same folder keeps widgets, order, active widget, data and pairings', async () => {
        const dir = mkdtempSync(join(scratch, 'data-'));
        const first = await startHub({ dir });
        const a = await publish(first, 'A');
        const b = await publish(first, 'B');
        const session = await pairPhone(first, 'keeper');
        assert.equal((await deviceRequest(first, 'POST', '/api/widgets/order', { token: session, body: [b, a] })).status, 200);
        assert.equal((await deviceRequest(first, 'POST', `/api/active/${a}`, { token: session })).status, 200);
        assert.equal((await adminCurl(first, 'POST', `/admin/data/${a}`, { body: '{"kept":true}' })).status, 200);
        const listBefore = (await adminCurl(first, 'GET', '/admin/list')).body;
        assert.deepEqual(await first.stop(), { code: 0, signal: null });

        const second = await startHub({ dir });
        assert.equal((await adminCurl(second, 'GET', '/admin/list')).body, listBefore);
        const listed = JSON.parse(listBefore);
        assert.deepEqual(listed.widgets.map((w) => w.id), [b, a]);
        assert.equal(listed.activeWidgetId, a);
        const data = await deviceRequest(second, 'GET', `/api/data/${a}`, { token: session });
        assert.equal(data.status, 200);
        assert.deepEqual(JSON.parse(data.body).data, { kept: true });
        assert.equal((await deviceRequest(second, 'GET', '/active', { token: session })).status, 200);
        await second.stop();
    });

    test('SIGTERM stops the hub gracefully with exit status 0', async () => {
        const hub = await startHub();
        const session = await pairPhone(hub, 'term');
        const stream = openStream(hub, 'x', session);
        await stream.headed;
        assert.deepEqual(await hub.kill('SIGTERM'), { code: 0, signal: null });
        await stream.ended;
    });
});
