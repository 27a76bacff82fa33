// The real application started with a damaged or hostile home (in a network namespace of its own, see
// app-netns): a Codex configuration nested 50,000 levels deep is checked at every 2-s refresh without
// ending the program or changing the file; a FIFO as the settings file is set aside unopened and the
// defaults serve; a FIFO as the login item is left in place unopened. Each time the program serves and
// SIGTERM ends it with status 0.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, constants, existsSync, linkSync, lstatSync, mkdirSync, mkdtempSync, openSync, readdirSync,
    readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { appEnvironment, startApp } from './support/app.mjs';
import { quorlPath } from './support/programs.mjs';

if (!process.env.QUORL_LAN_ADDRESS) throw new Error('run this test through tests/e2e/app-netns');

// Makes a FIFO at `path` and answers every open of it for reading with an open of its writing end,
// closed at once: a program that wrongly opens it reads an empty file instead of blocking for ever, so
// the test fails instead of hanging, and the opens are counted. `alias`, a hard link made in the same
// file system, keeps the FIFO reachable when the program renames it.
function answeredFifo(path, alias) {
    execFileSync('mkfifo', ['-m', '600', path]);
    linkSync(path, alias);
    let stopping = false;
    let opens = 0;
    const answering = (async () => {
        while (!stopping) {
            // Waits (on a thread of libuv's pool) until a reader opens the FIFO.
            const writer = await open(alias, constants.O_WRONLY);
            if (!stopping) opens += 1;
            await writer.close();
        }
    })();
    return {
        // Stops answering; resolves to how many times something opened the FIFO for reading.
        async stop() {
            if (stopping) return opens;
            stopping = true;
            const reader = openSync(alias, constants.O_RDONLY | constants.O_NONBLOCK);
            await answering;
            closeSync(reader);
            return opens;
        },
    };
}

// Every open of `file` (inotify IN_OPEN), reported by a small Python program: Node's own watchers see
// changes only, and the status check only reads. `opened(count)` resolves once `count` opens were seen.
async function watchOpens(file) {
    const script = `
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(0)
if fd < 0 or libc.inotify_add_watch(fd, sys.argv[1].encode(), 0x20) < 0:
    sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
print("ready", flush=True)
while True:
    data = os.read(fd, 4096)
    offset = 0
    while offset < len(data):
        _, mask, _, length = struct.unpack_from("iIII", data, offset)
        offset += 16 + length
        if mask & 0x20:
            print("open", flush=True)
`;
    const child = spawn('python3', ['-c', script, file], { stdio: ['ignore', 'pipe', 'inherit'] });
    let seen = 0;
    const waiting = [];
    const ready = new Promise((resolve, reject) => {
        child.once('error', reject);
        child.once('exit', (code) => reject(new Error(`the open watcher ended (${code})`)));
        createInterface({ input: child.stdout }).on('line', (line) => {
            if (line === 'ready') return resolve();
            seen += 1;
            for (const waiter of waiting.filter((w) => seen >= w.count)) {
                waiting.splice(waiting.indexOf(waiter), 1);
                waiter.resolve();
            }
        });
    });
    await ready;
    return {
        seen: () => seen,
        opened: (count) => (seen >= count ? Promise.resolve() : new Promise((resolve) => waiting.push({ count, resolve }))),
        stop: () => child.kill(),
    };
}

// Resolves with `promise`, or rejects as soon as the program has ended.
function whileRunning(app, promise) {
    return Promise.race([
        promise,
        app.exited.then((end) => {
            throw new Error(`quorl ended: ${JSON.stringify(end)}`);
        }),
    ]);
}

test('a Codex configuration nested 50,000 deep neither ends quorl nor is changed', async () => {
    // The status check reads the file only while the server executable exists beside the program.
    assert.ok(existsSync(join(dirname(quorlPath()), 'quorl-mcp')), 'build quorl-mcp beside quorl');
    const home = mkdtempSync(join(tmpdir(), 'quorl-e2e-files-'));
    const config = join(home, '.codex', 'config.toml');
    const deep = `[${Array(50_000).fill('a').join('.')}]\nx = 1\n`;
    mkdirSync(dirname(config));
    writeFileSync(config, deep);
    const opens = await watchOpens(config);
    let app;
    try {
        app = await startApp(quorlPath(), { home });
        // Two more checks of the file, each a refresh, 2 s apart.
        await whileRunning(app, opens.opened(opens.seen() + 2));
        assert.equal(readFileSync(config, 'utf8'), deep);
        // The data folder and the $XDG_DATA_HOME made for it are private.
        assert.equal(statSync(app.env.XDG_DATA_HOME).mode & 0o777, 0o700);
        assert.equal(statSync(join(app.env.XDG_DATA_HOME, 'Quorl')).mode & 0o777, 0o700);
        assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
    } finally {
        opens.stop();
        await app?.stop('SIGKILL');
        rmSync(home, { recursive: true, force: true });
    }
});

test('a FIFO as the settings file is set aside and one as the login item is left alone, both unopened', async () => {
    const home = mkdtempSync(join(tmpdir(), 'quorl-e2e-files-'));
    const configHome = appEnvironment(home).XDG_CONFIG_HOME;
    const settingsFile = join(configHome, 'Quorl', 'Quorl.conf');
    const loginItem = join(configHome, 'autostart', 'quorl.desktop');
    mkdirSync(dirname(settingsFile), { recursive: true });
    mkdirSync(dirname(loginItem), { recursive: true });
    const settingsFifo = answeredFifo(settingsFile, join(home, 'settings-fifo'));
    const loginFifo = answeredFifo(loginItem, join(home, 'login-fifo'));
    let app;
    try {
        // The settings are read, and the login item brought in step with them, before the first picture.
        app = await startApp(quorlPath(), { home });
        assert.equal(await settingsFifo.stop(), 0, 'quorl opened the FIFO at its settings file');
        assert.equal(await loginFifo.stop(), 0, 'quorl opened the FIFO at its login item');

        const setAside = readdirSync(dirname(settingsFile)).filter((name) => /^Quorl\.conf\.corrupt-\d+$/.test(name));
        assert.equal(setAside.length, 1, `set aside: ${readdirSync(dirname(settingsFile))}`);
        assert.ok(lstatSync(join(dirname(settingsFile), setAside[0])).isFIFO());
        assert.ok(lstatSync(loginItem).isFIFO(), 'the login item is left in place');
        assert.deepEqual(readdirSync(dirname(loginItem)), ['quorl.desktop']);

        assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
    } finally {
        await settingsFifo.stop();
        await loginFifo.stop();
        await app?.stop('SIGKILL');
        rmSync(home, { recursive: true, force: true });
    }
});
