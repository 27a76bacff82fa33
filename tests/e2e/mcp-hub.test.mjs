// quorl-mcp against the real hub (hub-fixture), driven by the official MCP TypeScript SDK: every
// tool's reply, what reaches the phone through the device API, and the hub's refusals.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callTool, connectClient } from './support/mcpClient.mjs';
import { deviceRequest, pairPhone, startHub } from './support/hub.mjs';

const TIMEOUT = { timeout: 60_000 };
const ok = (text) => ({ text, isError: false });
const failed = (text) => ({ text, isError: true });

describe('quorl-mcp with the real hub', TIMEOUT, () => {
    let hub;
    let session;
    before(async () => {
        hub = await startHub();
        session = await connectClient({ QUORL_URL: hub.adminURL, QUORL_TOKEN: hub.writeToken });
    });
    after(async () => {
        await session?.client.close();
        if (hub) assert.deepEqual(await hub.stop(), { code: 0, signal: null });
    });

    const call = (name, args) => callTool(session.client, name, args);

    test('publish, list, update, version, push and read back through the device API', async () => {
        assert.deepEqual(
            await call('pair_status'),
            ok('No phone is paired yet — open the Quorl app on this computer and scan the QR.'),
        );

        const published = await call('publish_widget', {
            name: 'Weather',
            html: '<p>v1</p>',
            refreshMs: 2000,
            icon: { kind: 'sfSymbol', value: 'cloud.sun' },
        });
        const match = /^Published and set active\. Widget id: (\S+)$/.exec(published.text);
        assert.ok(match && !published.isError, published.text);
        const id = match[1];

        const listed = await call('list_widgets', { ignored: 'yes' });
        assert.equal(listed.isError, false);
        const list = JSON.parse(listed.text);
        assert.equal(list.activeWidgetId, id);
        assert.equal(list.widgets.length, 1);
        assert.equal(list.widgets[0].name, 'Weather');
        assert.equal(list.widgets[0].refreshMs, 2000);
        assert.deepEqual(list.widgets[0].icon, { kind: 'sfSymbol', value: 'cloud.sun' });

        assert.deepEqual(
            await call('update_widget', { id, html: '<p>v2</p>' }),
            ok(`Updated widget ${id}. If it's active, the phone reloads it.`),
        );
        assert.deepEqual(
            await call('set_widget_icon', { id, icon: { kind: 'emoji', value: '🌦️' } }),
            ok(`Set the emoji icon on widget ${id}.`),
        );
        const versions = await call('list_versions', { id });
        assert.equal(versions.isError, false);
        assert.deepEqual(
            JSON.parse(versions.text).versions.map((v) => [v.version, v.isCurrent]),
            [[2, true], [1, false]],
        );
        assert.deepEqual(
            await call('revert_widget', { id, version: 1 }),
            ok(`Reverted widget ${id} to v1 (applied as a new current version).`),
        );
        assert.deepEqual(await call('set_active_widget', { id }), ok(`Now showing widget ${id} on the phone.`));

        const data = { temperature: 21.5, sky: 'cloudy', hours: [1, 2, 3], alert: null };
        assert.deepEqual(await call('push_data', { id, data }), ok(`Pushed data to ${id}.`));

        const sessionToken = await pairPhone(hub, 'Test Phone');
        const envelope = await deviceRequest(hub, 'GET', `/api/data/${id}`, { token: sessionToken });
        assert.equal(envelope.status, 200);
        assert.equal(JSON.parse(envelope.body).widgetId, id);
        assert.deepEqual(JSON.parse(envelope.body).data, data);
        const html = await deviceRequest(hub, 'GET', `/widget/${id}`, { token: sessionToken });
        assert.deepEqual(html, { status: 200, body: '<p>v1</p>' });

        assert.deepEqual(await call('pair_status'), ok('Paired with Test Phone (connected: false).'));

        const endpoint = await call('get_data_endpoint', { id });
        const lines = endpoint.text.split('\n');
        assert.equal(lines.length, 2, endpoint.text);
        assert.match(lines[0], new RegExp(`^POST JSON to https?://\\S+/api/data/${id} with header:$`));
        assert.equal(lines[1], `Authorization: Bearer ${hub.writeToken}`);

        assert.deepEqual(await call('delete_widget', { id }), ok(`Deleted widget ${id}.`));
        assert.deepEqual(JSON.parse((await call('list_widgets')).text), { widgets: [] });
    });

    test('the hub’s refusals come back as the http error with its status', async () => {
        assert.deepEqual(await call('update_widget', { id: 'no-such-widget', html: '<p>' }), failed('Error: http(status: 404)'));
        assert.deepEqual(await call('revert_widget', { id: 'no-such-widget', version: 1 }), failed('Error: http(status: 404)'));

        const ids = [];
        for (let i = 1; i <= 9; i++) {
            const result = await call('publish_widget', { name: `W${i}`, html: `<p>${i}</p>` });
            assert.equal(result.isError, false, result.text);
            ids.push(result.text.split(': ')[1]);
        }
        assert.deepEqual(await call('publish_widget', { name: 'W10', html: '<p>10</p>' }), failed('Error: http(status: 409)'));
        assert.equal(JSON.parse((await call('list_widgets')).text).widgets.length, 9);
        for (const id of ids) assert.equal((await call('delete_widget', { id })).isError, false);
    });

    test('a wrong or missing token is refused with 401 on every tool', async () => {
        for (const token of ['wrong-token', undefined]) {
            const other = await connectClient({ QUORL_URL: hub.adminURL, ...(token ? { QUORL_TOKEN: token } : {}) });
            try {
                assert.deepEqual(await callTool(other.client, 'list_widgets'), failed('Error: http(status: 401)'));
                assert.deepEqual(
                    await callTool(other.client, 'publish_widget', { name: 'x', html: '<p>' }),
                    failed('Error: http(status: 401)'),
                );
                assert.deepEqual(await callTool(other.client, 'pair_status'), failed('Error: http(status: 401)'));
            } finally {
                await other.client.close();
            }
        }
        assert.deepEqual(JSON.parse((await call('list_widgets')).text).widgets, []);
    });
});
