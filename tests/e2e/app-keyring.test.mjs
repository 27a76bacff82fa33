// The hub's identity across starts when the login keyring is locked, as after an automatic login: the
// real program, headless, on a private session bus whose Secret Service is the scripted one. It starts
// locked when asked to, and answers the first unlock prompt "dismissed" and later ones "accepted", so
// a start where the person cancelled the unlock dialog is followed by one where they typed the password.
// A locked item is not an absent one: that start runs on an identity of its own and stores nothing over
// the keyring's, no file moves into it, and the start after serves what was stored before. The same
// holds for a keyring that lists nothing at all while locked, as a locked password manager does.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { adminStatus, decodeQr, phoneRequest, startApp } from './support/app.mjs';
import { quorlPath } from './support/programs.mjs';
import { startScriptedSecretService } from './support/scriptedSecretService.mjs';

const lan = process.env.QUORL_LAN_ADDRESS;
if (!lan) throw new Error('run this test through tests/e2e/app-netns');

// A session bus address where nothing listens: the program finds no bus, as over ssh without a session.
const noSessionBus = 'unix:path=/nonexistent/quorl-e2e-bus';

// Starts the program with its data in `home`, on the scripted Secret Service started with `keyring`
// (null: no session bus at all), lets `use` do its part, then stops both. Standard error holds only
// Quorl's own lines (through a pipe there are none), so libsecret and GLib complained of nothing.
async function run(home, keyring, use) {
    const secrets = keyring && (await startScriptedSecretService(keyring));
    try {
        const env = { DBUS_SESSION_BUS_ADDRESS: secrets ? secrets.address : noSessionBus };
        const app = await startApp(quorlPath(), { home, env, captureStderr: true });
        try {
            await use(app);
            assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
            const foreign = app.stderr().split('\n').filter((line) => line !== '' && !line.startsWith('quorl: '));
            assert.deepEqual(foreign, [], `lines on standard error that are not Quorl's:\n${app.stderr()}`);
        } finally {
            await app.stop('SIGKILL');
        }
    } finally {
        if (secrets) assert.deepEqual(await secrets.stop(), { code: 0, signal: null });
    }
}

// The items the scripted service keeps, by account: the secret as text.
function keyringSecrets(items) {
    if (!existsSync(items)) return {};
    const secrets = {};
    for (const item of JSON.parse(readFileSync(items, 'utf8'))) {
        secrets[item.attributes.account] = Buffer.from(item.secret, 'base64').toString('utf8');
    }
    return secrets;
}

// Pairs a phone with the hub from its QR code; resolves to what the phone keeps.
async function pairPhone(app) {
    const payload = JSON.parse(await decodeQr(app.screenshot));
    assert.equal(payload.host, lan);
    const hub = { host: payload.host, port: payload.port, fingerprint: payload.certFingerprint };
    const pairing = { pairingToken: payload.pairingToken, deviceId: 'e2e-phone', deviceName: 'E2E Phone' };
    const paired = await phoneRequest(hub, 'POST', '/pair', { body: pairing });
    assert.equal(paired.status, 200, paired.body);
    return { ...hub, session: JSON.parse(paired.body).sessionToken };
}

// The certificate the hub serves now, seen by a phone that pins nothing.
async function servedFingerprint(phone) {
    const answer = await phoneRequest({ host: phone.host, port: phone.port }, 'GET', '/widgets', {
        token: phone.session,
    });
    return answer.fingerprint;
}

// The phone gets in with the certificate it pinned, and the assistants with their token.
const stillPaired = (phone, writeToken) => async () => {
    const widgets = await phoneRequest(phone, 'GET', '/widgets', { token: phone.session });
    assert.equal(widgets.status, 200, widgets.body);
    assert.equal(await adminStatus(8444, '/admin/list', writeToken), 200);
};

function withHome(body) {
    return async () => {
        const home = mkdtempSync(join(tmpdir(), 'quorl-e2e-keyring-'));
        try {
            await body(home, join(home, 'keyring.json'), join(home, 'data', 'Quorl'));
        } finally {
            rmSync(home, { recursive: true, force: true });
        }
    };
}

// How each kind of locked keyring is started: one that lists its items as locked, one that lists nothing.
const lockedKinds = [
    { kind: 'a locked keyring', lockedListsNothing: false },
    { kind: 'a keyring that lists nothing while locked', lockedListsNothing: true },
];

for (const { kind, lockedListsNothing } of lockedKinds) {
    test(
        `${kind}: a start whose unlock prompt is dismissed stores nothing over it, and the next one serves what it holds`,
        withHome(async (home, items) => {
            // The start before, with the keyring unlocked: the identity and the token are made and stored.
            let phone;
            let writeToken;
            await run(home, { items }, async (app) => {
                phone = await pairPhone(app);
                writeToken = keyringSecrets(items)['write-token'];
                assert.equal(await adminStatus(8444, '/admin/list', writeToken), 200);
            });
            const stored = keyringSecrets(items);

            // Locked: the first unlock prompt is dismissed, later ones are accepted. A keyring that lists
            // its items asks for each, so the token's own prompt hands it over; one that lists nothing is
            // asked once for both, and the token serves this run only as well.
            const locked = { items, locked: true, lockedListsNothing };
            await run(home, { ...locked, prompts: ['dismiss'] }, async () => {
                assert.notEqual(await servedFingerprint(phone), phone.fingerprint, 'an identity for this run only');
                assert.equal(await adminStatus(8444, '/admin/list', writeToken), lockedListsNothing ? 401 : 200);
            });
            assert.deepEqual(keyringSecrets(items), stored, 'the keyring holds what it held');

            // The password typed at the next start: the identity the phone pinned, the assistants' token.
            await run(home, locked, stillPaired(phone, writeToken));
            assert.deepEqual(keyringSecrets(items), stored);
        }),
    );

    test(
        `${kind}: a certificate.secret kept beside its identity is neither moved into it nor deleted`,
        withHome(async (home, items, dataFolder) => {
            // The start before, with the keyring unlocked: its identity is stored there and a phone pins it.
            let phone;
            let writeToken;
            await run(home, { items }, async (app) => {
                phone = await pairPhone(app);
                writeToken = keyringSecrets(items)['write-token'];
            });
            const stored = keyringSecrets(items);
            // A start over ssh, where no Secret Service can be reached, kept secrets of its own in files.
            await run(home, null, async () => {});
            const waiting = readFileSync(join(dataFolder, 'certificate.secret'), 'utf8');
            const waitingToken = readFileSync(join(dataFolder, 'write-token.secret'), 'utf8');

            const locked = { items, locked: true, lockedListsNothing };
            await run(home, { ...locked, prompts: ['dismiss'] }, async () => {
                assert.notEqual(await servedFingerprint(phone), phone.fingerprint, 'an identity for this run only');
            });
            assert.equal(readFileSync(join(dataFolder, 'certificate.secret'), 'utf8'), waiting, 'the file stays');
            assert.equal(readFileSync(join(dataFolder, 'write-token.secret'), 'utf8'), waitingToken);
            assert.deepEqual(keyringSecrets(items), stored, 'the keyring holds what it held');

            // Unlocked, the keyring's own identity serves; a file moves only into a keyring that holds none.
            await run(home, locked, stillPaired(phone, writeToken));
            assert.equal(readFileSync(join(dataFolder, 'certificate.secret'), 'utf8'), waiting);
            assert.equal(readFileSync(join(dataFolder, 'write-token.secret'), 'utf8'), waitingToken);
            assert.deepEqual(keyringSecrets(items), stored);
        }),
    );
}

test(
    'a certificate.secret waiting to move into a locked keyring that lists none stays until the keyring is unlocked',
    withHome(async (home, items, dataFolder) => {
        // The start before, over ssh: the identity and the token in 0600 files of the data folder.
        let phone;
        let writeToken;
        await run(home, null, async (app) => {
            phone = await pairPhone(app);
            writeToken = readFileSync(join(dataFolder, 'write-token.secret'), 'utf8');
        });
        const waiting = readFileSync(join(dataFolder, 'certificate.secret'), 'utf8');

        // A locked keyring that lists nothing may still hold items (some list none until unlocked), so
        // absence is proven only once it is unlocked. That prompt dismissed, both secrets serve this run
        // only, and nothing moves.
        await run(home, { items, locked: true, prompts: ['dismiss'] }, async () => {
            assert.notEqual(await servedFingerprint(phone), phone.fingerprint, 'an identity for this run only');
            assert.equal(await adminStatus(8444, '/admin/list', writeToken), 401, 'a token for this run only');
        });
        assert.equal(readFileSync(join(dataFolder, 'certificate.secret'), 'utf8'), waiting, 'the file stays');
        assert.equal(readFileSync(join(dataFolder, 'write-token.secret'), 'utf8'), writeToken);
        assert.deepEqual(keyringSecrets(items), {});

        // Unlocked and found empty, the keyring takes both values and the files go.
        await run(home, { items, locked: true }, stillPaired(phone, writeToken));
        assert.ok(!existsSync(join(dataFolder, 'certificate.secret')), 'the file moved into the keyring');
        assert.ok(!existsSync(join(dataFolder, 'write-token.secret')));
        assert.deepEqual(keyringSecrets(items), { certificate: waiting, 'write-token': writeToken });
    }),
);
