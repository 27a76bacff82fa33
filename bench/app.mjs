// The driver of bench/app, run inside tests/e2e/app-netns and scripts/with-secret-service: starts the
// real quorl (argv[2]) offscreen in a home of its own, times starts until both ports answer, then
// watches it idle. Node built-ins and the end-to-end tests' app helpers; python3-dbus reads the write
// token.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { appEnvironment, written } from '../tests/e2e/support/app.mjs';

const program = process.argv[2];
const starts = Number(process.env.BENCH_STARTS ?? 5);
const idleSeconds = Number(process.env.BENCH_IDLE_SECONDS ?? 60);
const settleSeconds = Number(process.env.BENCH_SETTLE_SECONDS ?? 5);
const ticksPerSecond = 100; // USER_HZ, the unit of /proc/PID/stat on Linux
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const home = mkdtempSync(join(tmpdir(), 'quorl-bench-app-'));
const env = appEnvironment(home);

let running = null;
process.on('exit', () => {
    if (running) running.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(130));

function start() {
    const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
    child.ended = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    running = child;
    return child;
}

async function stop(child) {
    child.kill('SIGTERM');
    const end = await child.ended;
    running = null;
    if (end.code !== 0) throw new Error(`quorl ended with ${JSON.stringify(end)}`);
}

// Resolves once the program has written its first picture: it serves and shows its pairing code.
function served(child) {
    rmSync(env.QUORL_SCREENSHOT, { force: true });
    const ended = child.ended.then((end) => {
        throw new Error(`quorl ended before it served: ${JSON.stringify(end)}`);
    });
    return Promise.race([written(env.QUORL_SCREENSHOT), ended]);
}

function accepts(port, host) {
    return new Promise((resolve) => {
        const socket = net.connect(port, host);
        socket.once('connect', () => {
            socket.destroy();
            resolve(true);
        });
        socket.once('error', () => resolve(false));
    });
}

// Milliseconds from spawning the program to both ports accepting connections (tried every 2 ms).
async function timeStart() {
    const begun = process.hrtime.bigint();
    const child = start();
    const answered = { lan: false, admin: false };
    while (!answered.lan || !answered.admin) {
        answered.lan ||= await accepts(8443, process.env.QUORL_LAN_ADDRESS);
        answered.admin ||= await accepts(8444, '127.0.0.1');
        if (!answered.lan || !answered.admin) await sleep(2);
    }
    const ms = Number(process.hrtime.bigint() - begun) / 1e6;
    await stop(child);
    return ms;
}

// The write token from the Secret Service item the program stored, read over a plain session (which
// lives as long as the connection that opened it, hence one small python3-dbus script).
const readWriteToken = `
import dbus
service = dbus.Interface(dbus.SessionBus().get_object('org.freedesktop.secrets', '/org/freedesktop/secrets'),
                         'org.freedesktop.Secret.Service')
_, session = service.OpenSession('plain', dbus.String('', variant_level=1))
items, _ = service.SearchItems({'service': 'org.quorl.Quorl', 'account': 'write-token'})
print(bytes(service.GetSecrets(items, session)[items[0]][2]).decode(), end='')
`;

function writeToken() {
    return new Promise((resolve, reject) => {
        execFile('/usr/bin/python3', ['-c', readWriteToken], (error, stdout, stderr) =>
            error ? reject(new Error(`cannot read the write token: ${stderr}`)) : resolve(stdout),
        );
    });
}

function admin(token, method, path, body) {
    return new Promise((resolve, reject) => {
        const request = http.request(
            { host: '127.0.0.1', port: 8444, method, path, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } },
            (response) => {
                let text = '';
                response.on('data', (chunk) => (text += chunk));
                response.on('end', () => (response.statusCode === 200 ? resolve(text) : reject(new Error(`${path}: ${response.statusCode}`))));
            },
        );
        request.on('error', reject);
        request.end(body === undefined ? undefined : JSON.stringify(body));
    });
}

// Widgets for the three feeds, and a rate-limit file for the usage feed to read.
async function prepareFeeds(token) {
    for (const name of ['CPU', 'System', 'Claude Code']) {
        await admin(token, 'POST', '/admin/publish', { name, html: `<p>${name}</p>` });
    }
    mkdirSync(join(home, '.claude'), { recursive: true });
    const now = Date.now() / 1000;
    writeFileSync(join(home, '.claude', 'quorl-rate-limits.json'), JSON.stringify({
        five_hour: { used_percentage: 42, resets_at: now + 3600 },
        seven_day: { used_percentage: 17, resets_at: now + 86400 * 3 },
        captured_at: now,
    }));
}

function processSample(pid) {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))[1]);
    return {
        ticks: Number(fields[11]) + Number(fields[12]), // utime + stime
        rssKiB: kib('VmRSS'),
        threads: Number(status.match(/^Threads:\s+(\d+)/m)[1]),
        at: process.hrtime.bigint(),
    };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
    console.log(`bench/app: ${program}, ${availableParallelism()} CPUs, load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

    // First run: the identity, the write token and the widgets are made and stored.
    let child = start();
    await served(child);
    await prepareFeeds(await writeToken());
    await stop(child);

    const times = [];
    for (let i = 0; i < starts; i += 1) times.push(await timeStart());
    console.log(`start to both ports answering (identity stored), ${starts} starts: ` +
        `median ${median(times).toFixed(0)} ms, min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms (goal < 1000 ms)`);

    child = start();
    await served(child);
    await sleep(settleSeconds * 1000);
    const dataFile = join(home, 'data', 'Quorl', 'data.json');
    const before = processSample(child.pid);
    const dataBefore = statSync(dataFile).mtimeMs;
    await sleep(idleSeconds * 1000);
    const after = processSample(child.pid);
    const seconds = Number(after.at - before.at) / 1e9;
    const percent = ((after.ticks - before.ticks) / ticksPerSecond / seconds) * 100;
    const fed = JSON.parse(readFileSync(dataFile, 'utf8'));
    console.log(`idle ${seconds.toFixed(1)} s with the feeds running: ${percent.toFixed(2)} % of one core (goal < 0.5 %), ` +
        `${after.ticks - before.ticks} ticks`);
    console.log(`resident memory: ${(before.rssKiB / 1024).toFixed(1)} MiB when the idle time began, ` +
        `${(after.rssKiB / 1024).toFixed(1)} MiB at its end; ${after.threads} threads`);
    console.log(`live data kept for ${Object.keys(fed).length} widgets; data.json rewritten while idle: ${statSync(dataFile).mtimeMs > dataBefore}`);
    await stop(child);
}

main().catch((error) => {
    console.error(`bench/app: ${error.stack ?? error}`);
    process.exit(1);
});
