// The real application (quorl) as a person runs it, headless: offscreen, with a home
// and XDG folders of its own, on the session bus and Secret Service the test runs in. It writes pictures
// of its window to `screenshot` (QUORL_SCREENSHOT); the first one appears once it serves and shows its
// pairing code. And a phone's side of the device API: HTTPS pinned to the certificate's fingerprint.
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync, watch } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import tls from 'node:tls';

// Resolves at the next time `file` is replaced (the program renames a finished picture over it). An
// abort `signal` stops the watching (the promise then never settles).
export function nextWrite(file, signal) {
    return new Promise((resolve, reject) => {
        const watcher = watch(dirname(file), { signal }, (event, name) => {
            if (name === basename(file) && existsSync(file)) {
                watcher.close();
                resolve();
            }
        });
        watcher.on('error', reject);
    });
}

// Resolves once `file` exists: at once, or at its first write.
export function written(file, signal) {
    const next = nextWrite(file, signal);
    return existsSync(file) ? Promise.resolve() : next;
}

// The program's environment: a home and XDG folders inside `home`, offscreen, pictures to home/window.png.
export function appEnvironment(home) {
    const env = {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        QT_QPA_PLATFORM: 'offscreen',
        QUORL_SCREENSHOT: join(home, 'window.png'),
    };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return env;
}

// Starts `program` and resolves once it serves (its first screenshot is written). `stop(signal)`
// resolves to { code, signal } once it has ended and removes its folders; `launchAgain()` runs a second
// launch to its end. Options: `home`, a folder kept across starts (the caller removes it); `env`,
// variables to set on top (undefined removes one); `captureStderr`, standard error kept for `stderr()`
// instead of shown.
export async function startApp(program, { home: keptHome, env: overrides = {}, captureStderr = false } = {}) {
    const home = keptHome ?? mkdtempSync(join(tmpdir(), 'quorl-e2e-app-'));
    const env = appEnvironment(home);
    for (const [name, value] of Object.entries(overrides)) {
        if (value === undefined) delete env[name];
        else env[name] = value;
    }
    const screenshot = env.QUORL_SCREENSHOT;
    rmSync(screenshot, { force: true });  // an earlier run's picture in a kept home
    // A program that ends before its first picture must not leave the watch keeping Node running.
    const watching = new AbortController();
    const firstPicture = written(screenshot, watching.signal);
    const child = spawn(program, [], { env, stdio: ['ignore', 'inherit', captureStderr ? 'pipe' : 'inherit'] });
    let stderr = '';
    child.stderr?.setEncoding('utf8').on('data', (chunk) => (stderr += chunk));
    const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    const early = exited.then((end) => {
        throw new Error(`${basename(program)} ended before it served: ${JSON.stringify(end)}`);
    });
    await Promise.race([firstPicture, early]).finally(() => watching.abort());
    early.catch(() => {});
    return {
        home,
        env,
        screenshot,
        pid: child.pid,
        exited,
        stderr: () => stderr,
        launchAgain: () => runToEnd(program, env),
        // Sends the signal unless the program has ended already; resolves to how it ended.
        async stop(signal) {
            if (child.exitCode === null && child.signalCode === null) child.kill(signal);
            const end = await exited;
            if (!keptHome) rmSync(home, { recursive: true, force: true });
            return end;
        },
    };
}

// Runs a program to its end; resolves to { code, signal, stderr }.
export function runToEnd(program, env, args = []) {
    return new Promise((resolve) => {
        const child = execFile(program, args, { env }, (error, _stdout, stderr) => {
            resolve({ code: child.exitCode, signal: child.signalCode, stderr });
        });
    });
}

// The text of the QR code in a picture, as zbarimg reads it.
export function decodeQr(file) {
    return new Promise((resolve, reject) => {
        // QR codes only: with every symbology on, zbarimg now and then also reads a linear barcode.
        execFile('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', file], (error, stdout, stderr) => {
            if (error) return reject(new Error(`zbarimg found no code in ${file}: ${stderr}`));
            resolve(stdout.replace(/\n$/, ''));
        });
    });
}

const fingerprintOf = (socket) => createHash('sha256').update(socket.getPeerCertificate().raw).digest('hex');

// A TLS connection whose peer certificate must have this SHA-256 fingerprint (hex, any case); with no
// fingerprint, any certificate is taken and its fingerprint reported. Resolves to { socket, fingerprint }.
function pinnedSocket(host, port, fingerprint) {
    return new Promise((resolve, reject) => {
        const socket = tls.connect({ host, port, rejectUnauthorized: false });
        socket.once('error', reject);
        socket.once('secureConnect', () => {
            const actual = fingerprintOf(socket);
            if (fingerprint && actual !== fingerprint.toLowerCase()) {
                socket.destroy();
                return reject(new Error(`pinning failed: the certificate is ${actual}`));
            }
            resolve({ socket, fingerprint: actual });
        });
    });
}

// One device API request as the phone makes it: nothing is sent before the certificate matched the pin.
// Resolves to { status, body, fingerprint }.
// A failure names the request.
export async function phoneRequest(hub, method, path, options = {}) {
    try {
        return await pinnedRequest(hub, method, path, options);
    } catch (error) {
        throw new Error(`${method} ${path} on ${hub.host}:${hub.port}: ${error.message}`, { cause: error });
    }
}

async function pinnedRequest({ host, port, fingerprint }, method, path, { token, body }) {
    const connection = await pinnedSocket(host, port, fingerprint);
    return new Promise((resolve, reject) => {
        // Plain HTTP framing over the TLS connection made above; with no agent the request takes it.
        const request = http.request(
            {
                host,
                port,
                method,
                path,
                createConnection: () => connection.socket,
                headers: {
                    Connection: 'close',
                    ...(token ? { Authorization: `Bearer ${token}` } : {}),
                    ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
                },
            },
            (response) => {
                let text = '';
                response.setEncoding('utf8');
                response.on('data', (chunk) => (text += chunk));
                response.on('end', () =>
                    resolve({ status: response.statusCode, body: text, fingerprint: connection.fingerprint }),
                );
            },
        );
        request.on('error', reject);
        request.end(body === undefined ? undefined : JSON.stringify(body));
    });
}

// One plain HTTP request to the loopback admin API, with the write token if one is given; resolves to
// its status.
export function adminStatus(port, path, token) {
    return new Promise((resolve, reject) => {
        const authorization = token ? `Authorization: Bearer ${token}\r\n` : '';
        const socket = net.connect(port, '127.0.0.1', () => {
            socket.end(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n${authorization}Connection: close\r\n\r\n`);
        });
        let text = '';
        socket.setEncoding('utf8');
        socket.on('data', (chunk) => (text += chunk));
        socket.on('end', () => resolve(Number(text.match(/^HTTP\/1\.1 (\d{3})/)?.[1])));
        socket.on('error', reject);
    });
}

// Whether a listener can bind the address and port now (it is closed again at once).
export function canListen(port, host) {
    return new Promise((resolve) => {
        const server = net.createServer();
        server.once('error', () => resolve(false));
        server.listen(port, host, () => server.close(() => resolve(true)));
    });
}


// avahi-browse escapes names in its parsable output: "\DDD" for a byte in decimal, "\X" for X.
function unescapeName(text) {
    const bytes = [];
    for (let i = 0; i < text.length; i += 1) {
        if (text[i] === '\\' && /^\d{3}$/.test(text.slice(i + 1, i + 4))) {
            bytes.push(Number(text.slice(i + 1, i + 4)));
            i += 3;
        } else {
            if (text[i] === '\\') i += 1;
            bytes.push(...Buffer.from(text[i], 'utf8'));
        }
    }
    return Buffer.from(bytes).toString('utf8');
}

// Browses "_quorl._tcp" for as long as it runs (also before the daemon is up). `sighting(predicate)`
// resolves to the first line, past or future, that the predicate takes: { event: "+" found, "=" resolved,
// "-" removed; protocol, name, address, port }.
export function browseQuorl() {
    const child = spawn('avahi-browse', ['-f', '-r', '-p', '_quorl._tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const seen = [];
    const waiting = [];
    createInterface({ input: child.stdout }).on('line', (line) => {
        const [event, , protocol, name, , , , address, port] = line.split(';');
        const sighting = { event, protocol, name: unescapeName(name ?? ''), address, port };
        seen.push(sighting);
        for (const waiter of [...waiting]) {
            if (waiter.predicate(sighting)) {
                waiting.splice(waiting.indexOf(waiter), 1);
                waiter.resolve(sighting);
            }
        }
    });
    return {
        sighting(predicate) {
            const earlier = seen.find(predicate);
            return earlier ? Promise.resolve(earlier) : new Promise((resolve) => waiting.push({ predicate, resolve }));
        },
        stop: () => child.kill(),
    };
}
