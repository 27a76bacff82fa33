// The application under a paired phone that misbehaves: it pulses as fast as pipelined keep-alive TLS
// connections allow. The program must go on serving, its window must go on answering, and it must end
// cleanly afterwards. And the picture of its window, which shows a live pairing code, is for its user
// alone. Runs in a network namespace of its own (app-netns), like app.test.mjs.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import { test } from 'node:test';
import tls from 'node:tls';
import { decodeQr, nextWrite, phoneRequest, startApp } from './support/app.mjs';
import { quorlPath } from './support/programs.mjs';

if (!process.env.QUORL_LAN_ADDRESS) throw new Error('run this test through tests/e2e/app-netns');

// A paired phone of a freshly started program: { app, hub, sessionToken }.
async function startPaired() {
    const app = await startApp(quorlPath());
    const payload = JSON.parse(await decodeQr(app.screenshot));
    const hub = { host: payload.host, port: payload.port, fingerprint: payload.certFingerprint };
    const body = { pairingToken: payload.pairingToken, deviceId: 'flood-phone', deviceName: 'Flood Phone' };
    const paired = await phoneRequest(hub, 'POST', '/pair', { body });
    assert.equal(paired.status, 200);
    return { app, hub, sessionToken: JSON.parse(paired.body).sessionToken };
}

// Sends `count` pulses on one TLS connection pinned to the hub's certificate, keeping up to `window`
// requests in flight, and resolves to the number of answers of each status once all are in.
// `onAnswers(n)` is told of every `n` answers as they come.
function pulseFlood(hub, sessionToken, count, onAnswers = () => {}, window = 512) {
    const request =
        `POST /api/pulse HTTP/1.1\r\nHost: ${hub.host}\r\nAuthorization: Bearer ${sessionToken}\r\n` +
        'Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}';
    return new Promise((resolve, reject) => {
        const socket = tls.connect({ host: hub.host, port: hub.port, rejectUnauthorized: false });
        const statuses = {};
        let sent = 0;
        let answered = 0;
        let pending = '';
        const sendMore = () => {
            const batch = Math.min(count - sent, window - (sent - answered));
            if (batch > 0) {
                socket.write(request.repeat(batch));
                sent += batch;
            }
        };
        socket.once('secureConnect', () => {
            const fingerprint = createHash('sha256').update(socket.getPeerCertificate().raw).digest('hex');
            if (fingerprint !== hub.fingerprint) return reject(new Error('pinning failed'));
            sendMore();
        });
        socket.setEncoding('latin1');
        socket.on('data', (chunk) => {
            // The answers carry no body: each ends with its head.
            const answers = (pending + chunk).split('\r\n\r\n');
            pending = answers.pop();
            for (const answer of answers) {
                const status = answer.slice(9, 12);
                statuses[status] = (statuses[status] ?? 0) + 1;
            }
            answered += answers.length;
            onAnswers(answers.length);
            if (answered === count) {
                socket.end();
                resolve(statuses);
            } else {
                sendMore();
            }
        });
        socket.on('error', reject);
        socket.on('close', () => {
            if (answered !== count) reject(new Error(`connection closed after ${answered} of ${count} answers`));
        });
    });
}

// Processor time the program's main thread has used, in seconds.
function mainThreadSeconds(pid) {
    const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;  // utime and stime, in clock ticks
}

// Calls a method of the program's object on the session bus; resolves to how long the answer took in
// milliseconds. The object lives on the main thread, which answers every call made to it, the
// introspection too.
function callProgram(method) {
    const started = process.hrtime.bigint();
    const call = ['--session', '--print-reply', '--dest=org.quorl.Quorl', '/org/quorl/Quorl', method];
    return new Promise((resolve, reject) => {
        execFile('dbus-send', call, (error, _stdout, stderr) => {
            if (error) return reject(new Error(`${method} failed: ${stderr}`));
            resolve(Number(process.hrtime.bigint() - started) / 1e6);
        });
    });
}

// Asks the window to show itself, as a second launch does; it then draws a new picture.
const showWindow = () => callProgram('org.quorl.Quorl.Application.ShowWindow');
// A question the main thread answers with no side effect.
const askMainThread = () => callProgram('org.freedesktop.DBus.Introspectable.Introspect');

test('a flood of pulses from a paired phone leaves the window answering and the hub serving', async () => {
    const { app, hub, sessionToken } = await startPaired();
    try {
        const connections = 4;
        const perConnection = 15_000;
        // For the figures: how long the window takes to answer with no flood.
        const quiet = [];
        for (let call = 0; call < 5; call += 1) quiet.push(await askMainThread());
        // The window is asked once every 5,000 answers while the flood lasts: eleven questions, each
        // put while pulses are still coming, however fast or slow the flood goes.
        const pulses = connections * perConnection;
        const askEvery = 5_000;
        const asks = [];
        let answered = 0;
        const askAsTheFloodGoes = (n) => {
            const before = answered;
            answered += n;
            for (let mark = Math.floor(before / askEvery) + 1; mark * askEvery <= answered; mark += 1) {
                if (mark * askEvery >= pulses) break;
                const ask = askMainThread();
                ask.catch(() => {});  // awaited below, with the others
                asks.push(ask);
            }
        };
        const started = process.hrtime.bigint();
        const mainThreadBefore = mainThreadSeconds(app.pid);
        const floods = await Promise.all(
            Array.from({ length: connections }, () =>
                pulseFlood(hub, sessionToken, perConnection, askAsTheFloodGoes)),
        );
        const seconds = Number(process.hrtime.bigint() - started) / 1e9;
        const mainThreadBusy = (mainThreadSeconds(app.pid) - mainThreadBefore) / seconds;
        const answerTimes = await Promise.all(asks);

        for (const statuses of floods) assert.deepEqual(statuses, { 202: perConnection });
        assert.equal(answerTimes.length, pulses / askEvery - 1);
        // After the flood: the window comes forward when asked, and the phone is still served.
        answerTimes.push(await showWindow());
        const widgets = await phoneRequest(hub, 'GET', '/widgets', { token: sessionToken });
        assert.equal(widgets.status, 200);

        const rate = Math.round(pulses / seconds);
        console.log(
            `pulse flood figures: ${pulses} pulses in ${seconds.toFixed(1)} s (${rate}/s), ` +
                `window answered ${answerTimes.length} calls, worst ${Math.max(...answerTimes).toFixed(0)} ms ` +
                `(${Math.max(...quiet).toFixed(0)} ms without the flood), ` +
                `main thread busy ${(100 * mainThreadBusy).toFixed(0)} % of the time`,
        );
        assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
    } finally {
        await app.stop('SIGKILL');
    }
});

test('the picture of the window, which shows the pairing code, is readable by its user alone', async () => {
    const app = await startApp(quorlPath());
    try {
        assert.equal(statSync(app.screenshot).mode & 0o777, 0o600);
        // Written again when the window is shown: still 0600.
        const drawn = nextWrite(app.screenshot);
        await showWindow();
        await drawn;
        assert.equal(statSync(app.screenshot).mode & 0o777, 0o600);
        assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
    } finally {
        await app.stop('SIGKILL');
    }
});
