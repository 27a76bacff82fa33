// The application end to end: the real program, headless, in a network namespace of its own (app-netns:
// ports 8443 and 8444 free, a LAN address on "eth0") with a private session bus and a real Secret Service
// (with-secret-service) and an Avahi daemon. It serves both APIs and announces itself, a second launch
// shows its window and exits 0, SIGTERM ends it with status 0, withdraws the announcement and frees the
// ports, and a phone pairs from the QR code that zbarimg reads in a screenshot of the window, then uses
// the device API with its session token over pinned TLS.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { adminStatus, browseQuorl, canListen, decodeQr, nextWrite, phoneRequest, startApp } from './support/app.mjs';
import { quorlPath } from './support/programs.mjs';

const lan = process.env.QUORL_LAN_ADDRESS;
if (!lan) throw new Error('run this test through tests/e2e/app-netns');

// The hub's certificate as the first run saw it; a later run must show the same one.
let firstFingerprint;

async function endsCleanly(app) {
    assert.deepEqual(await app.stop('SIGTERM'), { code: 0, signal: null });
    assert.equal(await canListen(8443, '0.0.0.0'), true, 'port 8443 is free');
    assert.equal(await canListen(8444, '127.0.0.1'), true, 'port 8444 is free');
}

const resolvedOnLan = (sighting) => sighting.event === '=' && sighting.address === lan;

test('quorl serves and announces itself, shows its window to a second launch and ends on SIGTERM', async () => {
    const browser = browseQuorl();
    const app = await startApp(quorlPath());
    try {
        const announced = await browser.sighting(resolvedOnLan);
        assert.equal(announced.port, '8443');

        // The device API over TLS on the LAN address, the admin API on loopback; neither without a token.
        const device = await phoneRequest({ host: lan, port: 8443 }, 'GET', '/widgets');
        assert.equal(device.status, 401);
        firstFingerprint = device.fingerprint;
        assert.equal(await adminStatus(8444, '/admin/list'), 401);

        // Registered to start at login (the setting is on by default).
        const entry = readFileSync(join(app.env.XDG_CONFIG_HOME, 'autostart', 'quorl.desktop'), 'utf8');
        assert.match(entry, /^Exec=(.*)$/m);
        assert.equal(entry.match(/^Exec=(.*)$/m)[1], resolve(quorlPath()));

        // A second launch asks the first to show its window (which then writes a new picture) and ends.
        const shown = nextWrite(app.screenshot);
        const second = await app.launchAgain();
        assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);
        await shown;

        const withdrawn = browser.sighting((s) => s.event === '-' && s.name === announced.name);
        await endsCleanly(app);
        await withdrawn;
    } finally {
        browser.stop();
        await app.stop('SIGKILL');
    }
});

test('a phone pairs from the QR code in a screenshot and uses the device API over pinned TLS', async () => {
    const browser = browseQuorl();
    const app = await startApp(quorlPath());
    try {
        const payload = JSON.parse(await decodeQr(app.screenshot));
        assert.equal(payload.host, lan);
        // Announced under the name the code gives the phone.
        assert.equal((await browser.sighting(resolvedOnLan)).name, payload.macName);
        assert.equal(payload.port, 8443);
        assert.match(payload.certFingerprint, /^[0-9a-f]{64}$/);
        // The identity kept in the Secret Service is the one every run serves.
        if (firstFingerprint) assert.equal(payload.certFingerprint, firstFingerprint);
        const hub = { host: payload.host, port: payload.port, fingerprint: payload.certFingerprint };

        const pairing = { pairingToken: payload.pairingToken, deviceId: 'e2e-phone', deviceName: 'E2E Phone' };
        const paired = await phoneRequest(hub, 'POST', '/pair', { body: pairing });
        assert.equal(paired.status, 200);
        const { sessionToken, macName } = JSON.parse(paired.body);
        assert.equal(macName, payload.macName);
        // The pairing token is used up.
        assert.equal((await phoneRequest(hub, 'POST', '/pair', { body: pairing })).status, 401);

        const widgets = await phoneRequest(hub, 'GET', '/widgets', { token: sessionToken });
        assert.equal(widgets.status, 200);
        assert.ok(JSON.parse(widgets.body).widgets.some((widget) => widget.name === 'Tap demo'), widgets.body);
        assert.equal((await phoneRequest(hub, 'GET', '/widgets', { token: 'not-a-session' })).status, 401);

        // A hub with another certificate is never sent the session token.
        const impostor = { ...hub, fingerprint: '0'.repeat(64) };
        await assert.rejects(phoneRequest(impostor, 'GET', '/widgets', { token: sessionToken }), /pinning failed/);
        await endsCleanly(app);
    } finally {
        browser.stop();
        await app.stop('SIGKILL');
    }
});
