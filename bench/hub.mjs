// The measuring side of bench/hub: starts hub-fixture, measures push latency, memory and GET /widgets
// under wrk beside an nginx that bench/hub started, prints a table. Node built-ins only.
//   node bench/hub.mjs --fixture PATH --push-client PATH --server-cpus LIST --client-cpus LIST
//                      --holder-cpus LIST --dir DIR --www DIR --nginx-port N --nginx-ca PEM
//                      [--pushes N] [--streams N] [--wrk-seconds N] [--wrk-connections N] [--wrk-threads N]
//                      [--rounds N]
// The hub runs pinned to the server CPUs (taskset), the native push client (bench/push-client) on the
// client CPUs, the helper holding the other streams on the holder CPUs; this process and wrk run where
// this process was started (bench/hub starts it on the client CPUs, which the table names). The hub's certificate goes to a file beside DIR, in
// bench/hub's temporary folder.
// Forked with "hold-streams" it is the helper that keeps the other streams open in its own process,
// so their reading does not delay the measuring client's event loop.
import { execFile, execFileSync, fork, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { availableParallelism, cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const kWarmupPushes = 20;
const kEventTimeoutMs = 5000;
const kRunLimitMs = 240_000;
const kWidgetHtmlBytes = 524_288;  // the hub's largest accepted HTML
const kWidgetCount = 9;            // the most widgets the hub keeps
const kDataId = 'bench';
const kStreamsPerAddress = 50;  // below the hub's cap of connections per peer address

// What this program started, for stopping it on every path out.
const resources = { hub: null, admin: null, native: null, measuring: null, holders: null, wrk: new Set() };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function withTimeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function parseArguments(argv) {
    const options = { pushes: 300, streams: 100, wrkSeconds: 10, wrkConnections: 16, wrkThreads: 2, rounds: 3 };
    const names = {
        '--fixture': 'fixture', '--push-client': 'pushClient', '--server-cpus': 'serverCpus',
        '--client-cpus': 'clientCpus', '--holder-cpus': 'holderCpus', '--dir': 'dir', '--www': 'www', '--nginx-port': 'nginxPort', '--nginx-ca': 'nginxCa',
        '--pushes': 'pushes', '--streams': 'streams', '--wrk-seconds': 'wrkSeconds',
        '--wrk-connections': 'wrkConnections', '--wrk-threads': 'wrkThreads', '--rounds': 'rounds',
    };
    for (let i = 0; i < argv.length; i += 2) {
        const name = names[argv[i]];
        if (!name || i + 1 >= argv.length) throw new Error(`unknown or incomplete argument ${argv[i]}`);
        const texts = ['fixture', 'pushClient', 'serverCpus', 'clientCpus', 'holderCpus', 'dir', 'www', 'nginxCa'];
        options[name] = texts.includes(name) ? argv[i + 1] : Number(argv[i + 1]);
    }
    for (const name of ['fixture', 'pushClient', 'serverCpus', 'clientCpus', 'holderCpus', 'dir', 'www', 'nginxPort', 'nginxCa']) {
        if (!options[name]) throw new Error(`missing --${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`);
    }
    return options;
}

// ---- the hub and the native push client -------------------------------------------------------------

// A program pinned to `cpus` that answers each command line on stdin with one JSON line on stdout;
// `first` is the line it prints by itself once it is ready.
async function startLineProgram(name, cpus, program, args) {
    const child = spawn('taskset', ['-c', cpus, program, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    const nextLine = async (ms) => {
        const { value, done } = await withTimeout(lines.next(), ms, `a line from ${name}`);
        if (done) throw new Error(`${name} ended early: ${JSON.stringify(await exited)}`);
        return JSON.parse(value);
    };
    const first = await nextLine(10_000);
    let stopped = false;
    return {
        first,
        pid: child.pid,
        command: async (line, ms = 10_000) => {
            child.stdin.write(`${line}\n`);
            return nextLine(ms);
        },
        // EOF first (a graceful stop for both programs), then TERM, then KILL, each with a bounded wait.
        async stop() {
            if (stopped) return;
            stopped = true;
            child.stdin.end();
            for (const [signal, ms] of [[null, 5000], ['SIGTERM', 3000], ['SIGKILL', 3000]]) {
                if (signal) child.kill(signal);
                if (await Promise.race([exited.then(() => true), sleep(ms).then(() => false)])) return;
            }
        },
        killNow: () => child.exitCode === null && child.kill('SIGKILL'),
    };
}

async function startHub(fixture, serverCpus, dir) {
    const hub = await startLineProgram('hub-fixture', serverCpus, fixture, ['--dir', dir]);
    return { ...hub.first, ...hub };
}

// The native measuring client (bench/push-client): its own TLS event stream and admin connection.
async function startPushClient(options, hub, token) {
    const caFile = join(dirname(options.dir), 'hub-certificate.pem');
    writeFileSync(caFile, hub.certificatePEM);
    const client = await startLineProgram('push-client', options.clientCpus, options.pushClient, [
        '--port', hub.port, '--admin-port', hub.adminPort, '--ca', caFile, '--session-token', token,
        '--write-token', hub.writeToken, '--id', kDataId, '--timeout-ms', kEventTimeoutMs,
    ].map(String));
    if (!client.first.ready) throw new Error(`push-client said ${JSON.stringify(client.first)}`);
    return client;
}

function residentKiB(pid) {
    const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
    if (!match) throw new Error(`no VmRSS for process ${pid}`);
    return Number(match[1]);
}

async function waitForStreamCount(hub, wanted) {
    const deadline = Date.now() + 10_000;
    for (;;) {
        const { streamCount } = await hub.command('stream-count');
        if (streamCount === wanted) return;
        if (Date.now() > deadline) throw new Error(`the hub reports ${streamCount} streams, not ${wanted}`);
        await sleep(50);
    }
}

// ---- HTTP ------------------------------------------------------------------------------------------

// One request; resolves to { status, body } with the body as a Buffer.
function request({ secure, port, method = 'GET', path, headers = {}, body, agent, ca }) {
    return new Promise((resolve, reject) => {
        const module = secure ? https : http;
        const payload = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
        const outgoing = module.request(
            {
                host: '127.0.0.1', port, method, path, agent, ca,
                headers: payload
                    ? { ...headers, 'Content-Type': 'application/json', 'Content-Length': payload.length }
                    : headers,
            },
            (response) => {
                const chunks = [];
                response.on('data', (chunk) => chunks.push(chunk));
                response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
                response.on('error', reject);
            },
        );
        outgoing.setTimeout(15_000, () => outgoing.destroy(new Error(`${method} ${path} took over 15 s`)));
        outgoing.on('error', reject);
        outgoing.end(payload);
    });
}

async function expectOk(promise, what) {
    const response = await promise;
    if (response.status !== 200) throw new Error(`${what} answered ${response.status}`);
    return response.body;
}

function adminClient(hub) {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const headers = { Authorization: `Bearer ${hub.writeToken}` };
    return {
        post: (path, body) =>
            request({ secure: false, port: hub.adminPort, method: 'POST', path, headers, body, agent }),
        close: () => agent.destroy(),
    };
}

async function pair(hub) {
    const { pairingToken } = await hub.command('pairing-token');
    const body = await expectOk(
        request({ secure: true, port: hub.port, method: 'POST', path: '/pair', ca: hub.certificatePEM,
                  body: { pairingToken, deviceId: 'bench-phone', deviceName: 'Bench phone' } }),
        'POST /pair');
    return JSON.parse(body).sessionToken;
}

// ---- event streams ---------------------------------------------------------------------------------

// An event-stream reader; `onEnvelopes(envelopes, arrivedAt)` gets every chunk's complete "data:" frames.
function openStream({ port, ca, token, id, localAddress, onEnvelopes }) {
    let pending = '';
    const outgoing = https.get({
        host: '127.0.0.1', port, ca, agent: false, localAddress,
        path: `/api/data/${encodeURIComponent(id)}/stream`,
        headers: { Authorization: `Bearer ${token}`, Accept: 'text/event-stream' },
    });
    const headed = new Promise((resolve, reject) => {
        outgoing.on('response', (response) => {
            if (response.statusCode !== 200) return reject(new Error(`stream answered ${response.statusCode}`));
            response.setEncoding('utf8');
            response.on('data', (chunk) => {
                const arrivedAt = process.hrtime.bigint();
                pending += chunk;
                const frames = pending.split('\n\n');
                pending = frames.pop();
                const envelopes = frames.filter((f) => f.startsWith('data: ')).map((f) => JSON.parse(f.slice(6)));
                if (envelopes.length) onEnvelopes(envelopes, arrivedAt);
            });
            response.on('error', () => {});
            resolve();
        });
        outgoing.on('error', reject);
    });
    return { headed, close: () => outgoing.destroy() };
}

// The measuring client: resolves `arrival(seq)` with the hrtime at which that push's event arrived.
function openMeasuringStream(connection) {
    const waiters = new Map();
    const stream = openStream({
        ...connection,
        onEnvelopes(envelopes, arrivedAt) {
            for (const envelope of envelopes) {
                const wake = waiters.get(envelope.data?.seq);
                if (wake) wake(arrivedAt);
            }
        },
    });
    return {
        ...stream,
        arrival(seq) {
            const arrived = new Promise((resolve) => waiters.set(seq, resolve));
            return withTimeout(arrived, kEventTimeoutMs, `the event of push ${seq}`).finally(() => waiters.delete(seq));
        },
    };
}

// The helper process that keeps `count` further streams open (see holdStreams below). It runs on CPUs
// of its own: woken by every event on every stream, it would otherwise take the measuring client's CPU.
async function startStreamHolders(connection, count, cpus) {
    const child = fork(fileURLToPath(import.meta.url), ['hold-streams'],
                       { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    execFileSync('taskset', ['-a', '-p', '-c', cpus, String(child.pid)], { stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const replies = [];
    const waiters = [];
    child.on('message', (message) => (waiters.length ? waiters.shift()(message) : replies.push(message)));
    const ask = (message, ms) => {
        child.send(message);
        const reply = replies.length
            ? Promise.resolve(replies.shift())
            : new Promise((resolve) => waiters.push(resolve));
        return withTimeout(reply, ms, `the stream holders' answer to ${message.type}`).then((answer) => {
            if (answer.type === 'error') throw new Error(`stream holders: ${answer.message}`);
            return answer;
        });
    };
    const holders = {
        count: (run, expected) => ask({ type: 'count', run, expected }, 10_000),
        async stop() {
            if (child.connected) child.disconnect();
            if (!(await Promise.race([exited.then(() => true), sleep(3000).then(() => false)]))) child.kill('SIGKILL');
        },
        killNow: () => child.exitCode === null && child.kill('SIGKILL'),
    };
    try {
        await ask({ type: 'open', connection, count }, 30_000);
    } catch (error) {
        await holders.stop();
        throw error;
    }
    return holders;
}

// In the forked helper: opens the streams, counts each one's events of a run, ends with the parent.
function holdStreams() {
    const streams = [];
    const exit = () => {
        for (const stream of streams) stream.close();
        process.exit(0);
    };
    process.on('disconnect', exit);
    process.on('message', async (message) => {
        try {
            if (message.type === 'open') {
                for (let i = 0; i < message.count; i++) {
                    const seen = new Map();
                    const stream = openStream({
                        ...message.connection,
                        // The hub takes at most 64 connections from one address: spread over 127.0.0.2 and on.
                        localAddress: `127.0.0.${2 + Math.floor(i / kStreamsPerAddress)}`,
                        onEnvelopes(envelopes) {
                            for (const { data } of envelopes) {
                                if (data?.run) seen.set(data.run, (seen.get(data.run) ?? 0) + 1);
                            }
                        },
                    });
                    streams.push({ ...stream, seen });
                }
                await Promise.all(streams.map((stream) => stream.headed));
                process.send({ type: 'open' });
            } else if (message.type === 'count') {
                // The others may trail the measuring client by a little; give them up to 3 s.
                const counts = () => streams.map((stream) => stream.seen.get(message.run) ?? 0);
                for (let i = 0; i < 60 && Math.min(...counts()) < message.expected; i++) await sleep(50);
                process.send({ type: 'count', min: Math.min(...counts()), max: Math.max(...counts()) });
            }
        } catch (error) {
            process.send({ type: 'error', message: error.message });
        }
    });
}

// ---- measurements ----------------------------------------------------------------------------------

function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Through the native client: warm-up pushes, the push trace forgotten, then the measured pushes, so the
// hub's own figure (from reading each POST to writing its event on every stream) covers the same pushes.
// The client sends them one at a time, each waiting for its event and its POST's answer.
async function measureNativePushes(hub, client, run, pushes) {
    await client.command(`push ${run}-warmup ${kWarmupPushes}`, 60_000);
    await hub.command('push-trace');
    const native = await client.command(`push ${run} ${pushes}`, 120_000);
    const inHub = await hub.command('push-trace');
    return { native, inHub: inHub.samples > 0 ? inHub : null };
}

// The same through Node: a POST from this process and its event on `stream`, one at a time.
async function measureNodePushes(admin, stream, run, pushes) {
    const latencies = [];
    for (let i = 0; i < kWarmupPushes + pushes; i++) {
        const seq = `${run}-${i}`;
        const arrived = stream.arrival(seq);
        const start = process.hrtime.bigint();
        const posted = expectOk(admin.post(`/admin/data/${kDataId}`, { seq, run }), 'POST /admin/data');
        const [arrivedAt] = await Promise.all([arrived, posted]);
        if (i >= kWarmupPushes) latencies.push(Number(arrivedAt - start) / 1e6);
    }
    latencies.sort((a, b) => a - b);
    return { p50Ms: percentile(latencies, 50), p99Ms: percentile(latencies, 99), maxMs: latencies.at(-1), count: pushes };
}

// Distinct HTML per widget, so nothing can be shared between them.
function widgetHtml(index) {
    const head = `<!doctype html><title>bench ${index}</title><p>`;
    const filler = randomBytes(kWidgetHtmlBytes).toString('base64').slice(0, kWidgetHtmlBytes - head.length);
    return head + filler;
}

function runWrk({ url, token, seconds, connections, threads }) {
    const args = ['-t', String(threads), '-c', String(connections), '-d', `${seconds}s`, '--latency',
                  '-H', `Authorization: Bearer ${token}`, url];
    return new Promise((resolve, reject) => {
        const child = execFile('wrk', args, { timeout: (seconds + 20) * 1000 }, (error, stdout) => {
            resources.wrk.delete(child);
            if (error) return reject(new Error(`wrk ${url}: ${error.message}`));
            const requests = stdout.match(/Requests\/sec:\s+([\d.]+)/);
            const p99 = stdout.match(/^\s+99%\s+([\d.]+)(us|ms|s)\s*$/m);
            if (!requests || !p99) return reject(new Error(`unexpected wrk output:\n${stdout}`));
            const scale = { us: 0.001, ms: 1, s: 1000 }[p99[2]];
            const non2xx = stdout.match(/Non-2xx or 3xx responses:\s+(\d+)/);
            const errors = stdout.match(/Socket errors:.*/);
            resolve({ requestsPerSecond: Number(requests[1]), p99: Number(p99[1]) * scale,
                      problems: [non2xx && `${non2xx[1]} non-2xx answers`, errors?.[0]].filter(Boolean) });
        });
        resources.wrk.add(child);
    });
}

// The median of the runs, with the lowest and highest.
function summary(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return { median, low: sorted[0], high: sorted.at(-1) };
}

// A short run of each first, so both servers are measured warm; then they take turns, `rounds` times.
async function benchmarkGets(options, servers, token) {
    const runs = servers.map(() => []);
    for (const url of servers) await runWrk({ ...options, url, token, seconds: 2 });
    for (let round = 0; round < options.rounds; round++) {
        for (const [i, url] of servers.entries()) runs[i].push(await runWrk({ ...options, url, token }));
    }
    return runs.map((results) => ({
        requestsPerSecond: summary(results.map((r) => r.requestsPerSecond)),
        p99: summary(results.map((r) => r.p99)),
        problems: results.flatMap((r) => r.problems),
    }));
}

// ---- the run ---------------------------------------------------------------------------------------

// Through a native client started for these pushes, so it is the last stream the hub subscribed (the hub
// writes an update to its streams in the order they subscribed); `whenOpen` runs once it has subscribed.
async function measureThroughNative(hub, options, token, run, streams, whenOpen = async () => {}) {
    const native = await startPushClient(options, hub, token);
    resources.native = native;
    await waitForStreamCount(hub, streams);
    await whenOpen();
    const figures = await measureNativePushes(hub, native, run, options.pushes);
    await native.stop();
    resources.native = null;
    await waitForStreamCount(hub, streams - 1);
    return figures;
}

// The same through a Node stream in the native client's place, for comparison.
async function measureThroughNode(hub, admin, connection, run, pushes, streams) {
    const measuring = openMeasuringStream(connection);
    resources.measuring = measuring;
    let figures;
    try {
        await withTimeout(measuring.headed, 10_000, 'the Node measuring stream');
        await waitForStreamCount(hub, streams);
        figures = await measureNodePushes(admin, measuring, run, pushes);
    } finally {
        measuring.close();
        resources.measuring = null;
    }
    await waitForStreamCount(hub, streams - 1);
    return { node: figures };
}

// Push latency with one open stream, then with options.streams (the measuring one last), at the native
// client with the hub's trace of the same pushes, and at a Node client in its place; memory with the
// streams open and closed.
async function measureStreams(hub, admin, token, options, results, remember) {
    const connection = { port: hub.port, ca: hub.certificatePEM, token, id: kDataId };
    results.latency.push({
        streams: 1,
        ...(await measureThroughNative(hub, options, token, 'single', 1)),
        ...(await measureThroughNode(hub, admin, connection, 'node-single', options.pushes, 1)),
    });

    const holders = await startStreamHolders(connection, options.streams - 1, options.holderCpus);
    resources.holders = holders;
    await waitForStreamCount(hub, options.streams - 1);
    const fanout = await measureThroughNative(hub, options, token, 'fanout', options.streams,
                                              () => remember(`${options.streams} open streams`));
    results.latency.push({
        streams: options.streams,
        ...fanout,
        delivered: await holders.count('fanout', options.pushes),
        ...(await measureThroughNode(hub, admin, connection, 'node-fanout', options.pushes, options.streams)),
    });

    await holders.stop();
    await waitForStreamCount(hub, 0);
    await remember('streams closed again');
}

// wrk on the hub's GET /widgets, then on nginx serving the very bytes of that answer under the same path.
async function measureGet(hub, token, options) {
    const widgets = await expectOk(
        request({ secure: true, port: hub.port, path: '/widgets', ca: hub.certificatePEM,
                  headers: { Authorization: `Bearer ${token}` } }),
        'GET /widgets');
    const staticFile = join(options.www, 'widgets');
    writeFileSync(staticFile, widgets);
    chmodSync(staticFile, 0o644);
    const served = await expectOk(
        request({ secure: true, port: options.nginxPort, path: '/widgets', ca: readFileSync(options.nginxCa) }),
        'nginx GET /widgets');
    if (!served.equals(widgets)) throw new Error('nginx does not serve the same bytes as the hub');

    const wrkOptions = {
        seconds: options.wrkSeconds, connections: options.wrkConnections, threads: options.wrkThreads,
        rounds: options.rounds,
    };
    const [hubGet, nginxGet] = await benchmarkGets(
        wrkOptions, [`https://127.0.0.1:${hub.port}/widgets`, `https://127.0.0.1:${options.nginxPort}/widgets`], token);
    const count = JSON.parse(widgets).widgets?.length;
    return { bytes: widgets.length, widgets: count, hub: hubGet, nginx: nginxGet, ...wrkOptions };
}

async function run(options) {
    const results = { memory: [], latency: [], wrk: null };
    const hub = await startHub(options.fixture, options.serverCpus, options.dir);
    resources.hub = hub;
    const admin = adminClient(hub);
    resources.admin = admin;
    const remember = async (state) => {
        await sleep(500);
        results.memory.push({ state, kib: residentKiB(hub.pid) });
    };

    const token = await pair(hub);
    await remember('idle, one device paired');
    await measureStreams(hub, admin, token, options, results, remember);

    for (let i = 0; i < kWidgetCount; i++) {
        const widget = { name: `Bench ${i + 1}`, html: widgetHtml(i) };
        await expectOk(admin.post('/admin/publish', widget), 'POST /admin/publish');
    }
    await remember(`${kWidgetCount} widgets of 512 KiB published`);

    results.wrk = await measureGet(hub, token, options);
    await remember(`after the wrk runs (${options.wrkConnections} connections closed)`);
    return results;
}

// ---- the table -------------------------------------------------------------------------------------

const ms = (value) => `${value.toFixed(value < 1 ? 3 : value < 10 ? 2 : 1)} ms`;
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
// One table line: each cell padded to its column's width.
const row = (widths, ...cells) => `  ${cells.map((cell, i) => String(cell).padEnd(widths[i])).join('')}`.trimEnd();

function latencyLines(results, options) {
    const widths = [14, 11, 11, 11, 3, 11, 11, 11, 3, 11, 11, 11];
    const cells = (figures) => (figures ? [ms(figures.p50Ms), ms(figures.p99Ms), ms(figures.maxMs)] : ['-', '-', '-']);
    const lines = [
        `Push latency (${options.pushes} pushes one at a time, each after ${kWarmupPushes} unmeasured):`
            + ' native client (bench/push-client), from just before writing POST /admin/data/:id to reading its'
            + ' event on its stream; in the hub, over the same pushes, from reading the POST to writing its event'
            + ' on every open stream (push trace); Node client, as the native one, in its place (other pushes)',
        row(widths, '', 'native client', '', '', '', 'in the hub', '', '', '', 'Node client'),
        row(widths, 'open streams', 'p50', 'p99', 'max', '', 'p50', 'p99', 'max', '', 'p50', 'p99', 'max'),
        ...results.latency.map((r) => row(widths, r.streams, ...cells(r.native), '', ...cells(r.inHub), '',
                                          ...cells(r.node))),
    ];
    const fan = results.latency.find((r) => r.delivered);
    if (fan) {
        const { min, max } = fan.delivered;
        const received = min === max ? min : `${min}-${max}`;
        lines.push(`  the other ${options.streams - 1} streams each received ${received} of the ${options.pushes}`
                   + ' measured events');
    }
    return lines;
}

function getLines({ wrk: w }, options) {
    const widths = [44, 26, 26];
    const spread = (s, format) => `${format(s.median)} (${format(s.low)}-${format(s.high)})`;
    const count = (value) => value.toFixed(0);
    const p99 = (value) => ms(value).replace(' ms', '');
    const lines = [
        `GET /widgets over TLS keep-alive: wrk -t${w.threads} -c${w.connections} -d${w.seconds}s --latency`
            + ` on CPUs ${options.clientCpus}, ${w.widgets} widgets, body ${w.bytes} bytes; hub and nginx both on`
            + ` CPUs ${options.serverCpus}; ${w.rounds} runs each taking turns, median (lowest-highest)`,
        row(widths, 'server', 'requests/s', 'p99 ms'),
        row(widths, 'hub (2 io threads)', spread(w.hub.requestsPerSecond, count), spread(w.hub.p99, p99)),
        row(widths, 'nginx static file, same bytes (2 workers)', spread(w.nginx.requestsPerSecond, count),
            spread(w.nginx.p99, p99)),
        row(widths, 'hub / nginx (medians)',
            (w.hub.requestsPerSecond.median / w.nginx.requestsPerSecond.median).toFixed(2),
            (w.hub.p99.median / w.nginx.p99.median).toFixed(2)),
    ];
    for (const [name, result] of [['hub', w.hub], ['nginx', w.nginx]]) {
        if (result.problems.length) lines.push(`  note: ${name}: ${result.problems.join(', ')}`);
    }
    return lines;
}

function memoryLines(results) {
    const widths = [44, 12, 12];
    const lines = ['Resident memory of the hub (VmRSS), in the order measured',
                   row(widths, 'state', 'VmRSS', 'change')];
    let previous;
    for (const { state, kib } of results.memory) {
        const change = previous === undefined ? '' : `${kib >= previous ? '+' : ''}${mib(kib - previous)}`;
        lines.push(row(widths, state, mib(kib), change));
        previous = kib;
    }
    return lines;
}

function printTable(results, options) {
    const title = `Quorl hub benchmark: hub-fixture on 127.0.0.1 on CPUs ${options.serverCpus}, clients on CPUs`
        + ` ${options.clientCpus}, the other streams' holder on CPUs ${options.holderCpus} (${availableParallelism()} of ${cpus().length} CPUs),`
        + ` load average ${loadavg()[0].toFixed(1)} at the end, ${new Date().toISOString()}`;
    const sections = [[title], latencyLines(results, options), getLines(results, options), memoryLines(results)];
    console.log(`\n${sections.map((lines) => lines.join('\n')).join('\n\n')}`);
}

// Stops what is still running, gracefully where it can; safe to call more than once.
async function release() {
    for (const child of resources.wrk) child.kill('SIGTERM');
    await resources.native?.stop();
    resources.measuring?.close();
    await resources.holders?.stop();
    resources.admin?.close();
    await resources.hub?.stop();
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    // The last resort when exiting by any path: nothing this program started outlives it.
    process.on('exit', () => {
        for (const child of resources.wrk) child.kill('SIGKILL');
        resources.native?.killNow();
        resources.holders?.killNow();
        resources.hub?.killNow();
    });
    let stopping = false;
    const stop = async (why) => {
        if (stopping) return;
        stopping = true;
        console.error(`bench/hub: ${why}`);
        await withTimeout(release(), 15_000, 'stopping').catch(() => {});
        process.exit(1);
    };
    for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => stop(`stopped by ${signal}`));
    const watchdog = setTimeout(() => stop(`gave up after ${kRunLimitMs / 1000} s`), kRunLimitMs);
    try {
        const results = await run(options);
        printTable(results, options);
    } catch (error) {
        if (!stopping) console.error(`bench/hub: ${error.message}`);
        process.exitCode = 1;
    } finally {
        clearTimeout(watchdog);
        if (!stopping) await release();
    }
}

if (process.argv[2] === 'hold-streams') {
    holdStreams();
} else {
    main().catch((error) => {
        console.error(`bench/hub: ${error.message}`);
        process.exit(1);
    });
}
