// The hub's identity across starts as a person meets it on a machine used over ssh: the real program,
// headless, first with no session bus at all (so no Secret Service), then on the test's own bus with its
// Secret Service (with-secret-service). Without a Secret Service the TLS identity and the write token are
// kept in 0600 files of the data folder, so a second start serves the same certificate and a phone paired
// in the first still gets in; once a Secret Service can be reached the values move into it and the files
// go. A headless start prints nothing on standard error but Quorl's own lines.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { adminStatus, decodeQr, phoneRequest, startApp } from './support/app.mjs';
import { quorlPath } from './support/programs.mjs';

const lan = process.env.QUORL_LAN_ADDRESS;
if (!lan) throw new Error('run this test through tests/e2e/app-netns');

// A session bus address where nothing listens: the program finds no bus, as over ssh without a session.
const noSessionBus = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quorl-e2e-bus' };
const secretFiles = ['certificate.secret', 'write-token.secret'];

// Every line on standard error is one of Quorl's own (and through a pipe there are none of those).
function assertOnlyQuorlLines(stderr) {
    for (const noise of ['QStandardPaths', 'No such signal', 'does not support raise']) {
        assert.ok(!stderr.includes(noise), `"${noise}" on standard error:\n${stderr}`);
    }
    const foreign = stderr.split('\n').filter((line) => line !== '' && !line.startsWith('quorl: '));
    assert.deepEqual(foreign, [], `lines on standard error that are not Quorl's:\n${stderr}`);
}

// Starts the program in `home`, lets `use` do its part, stops it and checks what it printed.
async function run(home, env, use) {
    const app = await startApp(quorlPath(), { home, env, captureStderr: true });
    try {
        await use(app);
        assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
        assertOnlyQuorlLines(app.stderr());
    } finally {
        await app.stop('SIGKILL');
    }
}

test('the identity survives starts without a Secret Service in 0600 files and moves into one that appears', async () => {
    const home = mkdtempSync(join(tmpdir(), 'quorl-e2e-identity-'));
    const dataFolder = join(home, 'data', 'Quorl');
    try {
        let fingerprint;
        let session;
        let writeToken;
        await run(home, noSessionBus, async (app) => {
            const payload = JSON.parse(await decodeQr(app.screenshot));
            assert.equal(payload.host, lan);
            fingerprint = payload.certFingerprint;
            const hub = { host: payload.host, port: payload.port, fingerprint };
            const pairing = { pairingToken: payload.pairingToken, deviceId: 'e2e-phone', deviceName: 'E2E Phone' };
            const paired = await phoneRequest(hub, 'POST', '/pair', { body: pairing });
            assert.equal(paired.status, 200, paired.body);
            session = JSON.parse(paired.body).sessionToken;
            writeToken = readFileSync(join(dataFolder, 'write-token.secret'), 'utf8');
            assert.equal(await adminStatus(8444, '/admin/list', writeToken), 200);
        });
        for (const name of secretFiles) {
            assert.equal(statSync(join(dataFolder, name)).mode & 0o777, 0o600, name);
        }

        // Once paired, the window shows the phone instead of a code: the certificate is taken from the
        // connection. The phone's session and the assistants' token still hold.
        const stillPaired = async () => {
            const widgets = await phoneRequest({ host: lan, port: 8443 }, 'GET', '/widgets', { token: session });
            assert.equal(widgets.fingerprint, fingerprint, 'the certificate the phone pinned');
            assert.equal(widgets.status, 200, widgets.body);
            assert.equal(await adminStatus(8444, '/admin/list', writeToken), 200);
        };
        // A second start without a bus.
        await run(home, noSessionBus, stillPaired);

        // On the test's bus, with its Secret Service holding nothing of ours: the values move into it.
        await run(home, {}, stillPaired);
        for (const name of secretFiles) assert.ok(!existsSync(join(dataFolder, name)), `${name} is gone`);
        // With the files gone, only the Secret Service can give the next start the same identity.
        await run(home, {}, stillPaired);
    } finally {
        rmSync(home, { recursive: true, force: true });
    }
});
