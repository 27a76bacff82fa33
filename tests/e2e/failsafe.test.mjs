// scripts/failsafe, which .ci/run puts around the test programs and fuzzers it starts itself: a test that
// hangs is stopped and named, a command that ends keeps its output and status, and nothing it started
// lives on. What the commands start holds a lock (flock) for as long as it lives, so the test waits for
// the lock to be given back instead of looking at processes.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

const failsafe = new URL('../../scripts/failsafe', import.meta.url).pathname;
const folder = mkdtempSync(join(tmpdir(), 'failsafe-'));
after(() => rmSync(folder, { recursive: true, force: true }));

// Runs `script` with sh under the failsafe; resolves to { code, output, complaint } (standard output,
// where the command's own standard error goes too, and the failsafe's own standard error).
function underFailsafe(seconds, script) {
    return new Promise((resolve) => {
        execFile(failsafe, [String(seconds), 'the fake', 'sh', '-c', script], (error, output, complaint) => {
            resolve({ code: error ? error.code : 0, output, complaint });
        });
    });
}

// Resolves once nothing holds `lock` any more (a minute at most: flock's own failsafe).
function released(lock) {
    return new Promise((resolve) => {
        execFile('flock', ['--wait', '60', lock, 'true'], (error) => resolve(!error));
    });
}

test('a command that ends passes its output and its status through', async () => {
    const { code, output, complaint } = await underFailsafe(60, 'echo out; echo err >&2; printf unfinished; exit 3');
    assert.equal(code, 3);
    assert.equal(output, 'out\nerr\nunfinished');
    assert.equal(complaint, '');
});

// A script that starts a process of its own which holds `lock` and the script's output, and goes on once
// the lock is held.
function startHolder(name) {
    const lock = join(folder, name);
    const ready = join(folder, `${name}.ready`);
    const script = `mkfifo ${ready}; flock ${lock} sh -c 'echo > ${ready}; exec sleep 600' & read _ < ${ready}`;
    return { lock, script };
}

test('a GoogleTest test that hangs is stopped and named, and what it started with it', async () => {
    const holder = startHolder('hung');
    const fakeTests = [
        'echo "[ RUN      ] Fake.quick"',
        'echo "[       OK ] Fake.quick (0 ms)"',
        'echo "[ RUN      ] Fake.hangs"',
        holder.script,
        'wait',
    ].join('; ');
    const { code, output, complaint } = await underFailsafe(1, fakeTests);
    assert.equal(code, 124);
    assert.match(output, /\[ RUN {6}\] Fake\.hangs\n$/);
    assert.equal(complaint, '\nfailsafe: stopped the fake: Fake.hangs ran past 1 s\n');
    assert.ok(await released(holder.lock), 'what the hung test started still runs');
});

test('a command that ends while something it started holds its output ends the failsafe, and that too', async () => {
    const holder = startHolder('left');
    const { code, complaint } = await underFailsafe(600, `${holder.script}; exit 0`);
    assert.equal(code, 0);
    assert.equal(complaint, '');
    assert.ok(await released(holder.lock), 'what the command started still runs');
});
