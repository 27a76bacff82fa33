// The real hub (hub-fixture) in a temporary data folder, and the device API as a phone reaches it:
// HTTPS with the hub's self-signed certificate pinned by its fingerprint.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { hubFixturePath } from './programs.mjs';

// `dir`: a data folder to reuse (kept at stop); `args`: further hub-fixture flags; `nofile`: the hub's
// descriptor limit (soft and hard, set by prlimit, which runs the hub in its own process).
export async function startHub({ dir: givenDir, args = [], nofile } = {}) {
    const dir = givenDir ?? mkdtempSync(join(tmpdir(), 'quorl-e2e-hub-'));
    const argv = [hubFixturePath(), '--dir', dir, ...args];
    if (nofile) argv.unshift('prlimit', `--nofile=${nofile}:${nofile}`);
    const child = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    const nextLine = async () => {
        const { value, done } = await lines.next();
        if (done) throw new Error(`hub-fixture ended early: ${JSON.stringify(await exited)}`);
        return JSON.parse(value);
    };
    const info = await nextLine();
    // One stdin command, answered by one JSON line.
    const command = async (line) => {
        child.stdin.write(`${line}\n`);
        return nextLine();
    };
    return {
        ...info,
        dir,
        pid: child.pid,
        adminURL: `http://127.0.0.1:${info.adminPort}`,
        command,
        async pairingToken() {
            return (await command('pairing-token')).pairingToken;
        },
        async stop() {
            child.stdin.end();
            const result = await exited;
            if (!givenDir) rmSync(dir, { recursive: true, force: true });
            return result;
        },
        // Sends a signal and waits for the fixture to end.
        async kill(signal) {
            child.kill(signal);
            const result = await exited;
            if (!givenDir) rmSync(dir, { recursive: true, force: true });
            return result;
        },
    };
}

// One request to the device API; resolves to { status, body } with the body as text.
export function deviceRequest(hub, method, path, { token, body } = {}) {
    const expected = hub.fingerprint.toLowerCase();
    return new Promise((resolve, reject) => {
        const request = https.request(
            {
                host: '127.0.0.1',
                port: hub.port,
                method,
                path,
                ca: hub.certificatePEM,
                // Trust is the pinned fingerprint, as on the phone, not the certificate's names.
                checkServerIdentity: (_host, certificate) => {
                    const actual = createHash('sha256').update(certificate.raw).digest('hex');
                    return actual === expected ? undefined : new Error(`fingerprint ${actual} is not ${expected}`);
                },
                headers: {
                    ...(token ? { Authorization: `Bearer ${token}` } : {}),
                    ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
                },
                agent: false,
            },
            (response) => collect(response, resolve),
        );
        request.on('error', reject);
        request.end(body === undefined ? undefined : JSON.stringify(body));
    });
}

// One request to the admin API with the write token; a string body is sent as it is, anything else as
// JSON. Resolves to { status, body } with the body as text.
export function adminRequest(hub, method, path, body) {
    return new Promise((resolve, reject) => {
        const request = http.request(
            {
                host: '127.0.0.1',
                port: hub.adminPort,
                method,
                path,
                agent: false,
                headers: {
                    Authorization: `Bearer ${hub.writeToken}`,
                    ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
                },
            },
            (response) => collect(response, resolve),
        );
        request.on('error', reject);
        request.end(body === undefined || typeof body === 'string' ? body : JSON.stringify(body));
    });
}

function collect(response, resolve) {
    let text = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => (text += chunk));
    response.on('end', () => resolve({ status: response.statusCode, body: text }));
}

// Pairs a phone through the device API; returns its session token.
export async function pairPhone(hub, deviceName) {
    const pairingToken = await hub.pairingToken();
    const { status, body } = await deviceRequest(hub, 'POST', '/pair', {
        body: { pairingToken, deviceId: `e2e-${deviceName}`, deviceName },
    });
    if (status !== 200) throw new Error(`pairing answered ${status}`);
    return JSON.parse(body).sessionToken;
}
