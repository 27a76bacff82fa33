// quorl-mcp with the official MCP TypeScript SDK as the client, and raw JSON-RPC lines for the edges
// no well-behaved client sends. The hub here is absent, or a recording stand-in where the test must
// see what was (not) sent; mcp-hub.test.mjs drives the real hub.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import { callTool, connectClient } from './support/mcpClient.mjs';
import { RawServer } from './support/rawServer.mjs';
import { closedPort, gate, startAdminDouble } from './support/adminDouble.mjs';

const catalogue = JSON.parse(readFileSync(new URL('./fixtures/tool-catalogue.json', import.meta.url), 'utf8'));
const baseEnv = { PATH: process.env.PATH };
const TIMEOUT = { timeout: 30_000 };

const ok = (text) => ({ text, isError: false });

describe('start-up', TIMEOUT, () => {
    test('an empty or unparsable QUORL_URL is refused before anything is served', async () => {
        for (const url of ['', 'not a url', 'http://[::1']) {
            // Nothing is written to it: it exits on its own, and a write could find the pipe closed.
            const server = new RawServer({ ...baseEnv, QUORL_URL: url, QUORL_TOKEN: 'secret-token' });
            const { code } = await server.exited;
            assert.equal(code, 1, url);
            assert.equal(server.stderr, `quorl-mcp: invalid QUORL_URL '${url}'\n`);
            assert.equal(server.stdout, '');
            assert.deepEqual(server.lines, []);
        }
    });

    test('the start-up line names the URL and whether a token is present, never the token', async () => {
        const port = await closedPort();
        const cases = [
            { env: {}, line: 'quorl-mcp: admin surface http://127.0.0.1:8444, token MISSING\n' },
            { env: { QUORL_TOKEN: '' }, line: 'quorl-mcp: admin surface http://127.0.0.1:8444, token MISSING\n' },
            {
                env: { QUORL_URL: `http://127.0.0.1:${port}/some/path`, QUORL_TOKEN: 'tok-3fX9' },
                line: `quorl-mcp: admin surface http://127.0.0.1:${port}/some/path, token present\n`,
            },
        ];
        for (const { env, line } of cases) {
            // Input closed at once: the start-up line only, and a clean exit.
            const server = new RawServer({ ...baseEnv, ...env });
            server.end();
            const { code } = await server.exited;
            assert.equal(code, 0);
            assert.equal(server.stderr, line);
            assert.equal(server.stdout, '');
        }
    });
});

describe('with the SDK client', TIMEOUT, () => {
    let session;
    let hub;
    before(async () => {
        hub = await startAdminDouble();
        session = await connectClient({ QUORL_URL: hub.url, QUORL_TOKEN: 'tok-3fX9' });
    });
    after(async () => {
        await session?.client.close();
        await hub?.close();
    });

    test('initialize answers the server identity and the tools capability only', async () => {
        assert.deepEqual(session.client.getServerVersion(), { name: 'quorl', version: '0.1.0' });
        assert.deepEqual(session.client.getServerCapabilities(), { tools: { listChanged: false } });
        assert.equal(session.client.getInstructions(), undefined);
        assert.equal(await session.stderrLines(1), `quorl-mcp: admin surface ${hub.url}, token present\n`);
    });

    test('tools/list answers the eleven tools exactly, in order', async () => {
        const { tools } = await session.client.listTools();
        assert.deepEqual(tools, catalogue.tools);
        const publish = tools.find((tool) => tool.name === 'publish_widget').description;
        assert.equal(publish.split('\n').length, 10);
        assert.deepEqual(
            publish.split('\n').flatMap((line, i) => (line === '' ? [i + 1] : [])),
            [2, 9],
        );
        assert.ok(!publish.endsWith('\n'));
    });

    test('a name that is not a tool is an error result and sends nothing', async () => {
        const before = hub.requests.length;
        for (const name of ['no_such_tool', 'Pair_Status', 'pair_status ', '']) {
            assert.deepEqual(await callTool(session.client, name, {}), {
                text: `Error: Unknown tool: ${name}`,
                isError: true,
            });
        }
        assert.equal(hub.requests.length, before);
    });

    test('arguments that do not decode are an error result and send nothing', async () => {
        const cases = [
            ['publish_widget', { name: 'w' }, /^Error: keyNotFound at \(root\): .*"html"/],
            ['publish_widget', { name: 'w', html: 1 }, /^Error: typeMismatch at html: /],
            ['publish_widget', { name: 'w', html: '<p>', refreshMs: 1500.5 }, /^Error: \w+ at refreshMs: /],
            ['publish_widget', { name: 'w', html: '<p>', refreshMs: '1500' }, /^Error: typeMismatch at refreshMs: /],
            ['publish_widget', { name: 'w', html: '<p>', icon: { kind: 'sfSymbol' } }, /^Error: keyNotFound at icon: /],
            ['update_widget', { html: '<p>' }, /^Error: keyNotFound at \(root\): .*"id"/],
            ['set_widget_icon', { id: 'w', icon: { kind: 'svg', value: 'x' } }, /^Error: \w+ at icon\.kind: /],
            ['set_widget_icon', { id: 'w' }, /^Error: keyNotFound at \(root\): .*"icon"/],
            ['revert_widget', { id: 'w', version: '3' }, /^Error: typeMismatch at version: /],
            ['revert_widget', { id: 'w', version: 2.5 }, /^Error: \w+ at version: /],
            ['push_data', { id: 'w' }, /^Error: keyNotFound at \(root\): .*"data"/],
            ['set_active_widget', { id: null }, /^Error: valueNotFound at id: /],
            ['delete_widget', {}, /^Error: keyNotFound at \(root\): .*"id"/],
            ['list_versions', { id: 7 }, /^Error: typeMismatch at id: /],
            ['get_data_endpoint', { id: ['w'] }, /^Error: typeMismatch at id: /],
        ];
        for (const [name, args, expected] of cases) {
            const result = await callTool(session.client, name, args);
            assert.equal(result.isError, true, name);
            assert.match(result.text, expected, `${name} ${JSON.stringify(args)}`);
        }
        assert.equal(hub.requests.length, 0);
    });

    test('each call sends one admin request with the token and the schema header', async () => {
        const before = hub.requests.length;
        assert.deepEqual(await callTool(session.client, 'delete_widget', { id: 'w-1' }), ok('Deleted widget w-1.'));
        assert.equal(hub.requests.length, before + 1);
        const request = hub.requests.at(-1);
        assert.equal(request.method, 'POST');
        assert.equal(request.url, '/admin/delete');
        assert.deepEqual(JSON.parse(request.body), { id: 'w-1' });
        assert.equal(request.headers.authorization, 'Bearer tok-3fX9');
        assert.equal(request.headers['x-quorl-schema'], '1');
    });
});

describe('replies the real hub cannot be made to give', TIMEOUT, () => {
    const answers = new Map();
    let hub;
    let session;
    before(async () => {
        hub = await startAdminDouble((request) => answers.get(request.url) ?? { status: 200, body: '{}' });
        // A path behind the port is accepted; the admin paths replace it.
        session = await connectClient({ QUORL_URL: `${hub.url}/ignored/base`, QUORL_TOKEN: 't' });
    });
    after(async () => {
        await session?.client.close();
        await hub?.close();
    });

    test('pair_status tells paired, unnamed and unpaired phones apart', async () => {
        const cases = [
            [{ paired: true, connected: true, deviceName: 'Ada’s phone' }, 'Paired with Ada’s phone (connected: true).'],
            [{ paired: true, connected: false }, 'Paired with a device (connected: false).'],
            [{ paired: true, connected: false, deviceName: null }, 'Paired with a device (connected: false).'],
            [{ paired: true, connected: true, deviceName: '' }, 'Paired with  (connected: true).'],
            [{ paired: false, connected: true, deviceName: 'x' }, 'No phone is paired yet — open the Quorl app on this computer and scan the QR.'],
        ];
        for (const [status, text] of cases) {
            answers.set('/admin/pair-status', { status: 200, body: JSON.stringify(status) });
            assert.deepEqual(await callTool(session.client, 'pair_status', { ignored: true }), ok(text));
        }
        assert.equal(hub.requests.at(-1).url, '/admin/pair-status');
        assert.equal(hub.requests.at(-1).method, 'GET');
    });

    test('list replies are the decoded record as compact JSON, unknown fields dropped, slashes escaped', async () => {
        const manifest = {
            id: 'a/b', name: 'N', refreshMs: 1500, htmlHash: 'h', version: 2, publishedAt: 1.5, extra: 'dropped',
        };
        answers.set('/admin/list', { status: 200, body: JSON.stringify({ widgets: [manifest], other: 1 }) });
        assert.deepEqual(
            await callTool(session.client, 'list_widgets', { anything: [1] }),
            ok('{"widgets":[{"id":"a\\/b","name":"N","refreshMs":1500,"htmlHash":"h","version":2,"publishedAt":1.5}]}'),
        );
    });

    test('get_data_endpoint answers two lines with the hub’s URL and token', async () => {
        answers.set('/admin/data-endpoint/w1', { status: 200, body: '{"url":"https://h:8443/api/data/w1","token":"T0k"}' });
        assert.deepEqual(
            await callTool(session.client, 'get_data_endpoint', { id: 'w1' }),
            ok('POST JSON to https://h:8443/api/data/w1 with header:\nAuthorization: Bearer T0k'),
        );
    });

    test('an answer that does not decode is the decoding error', async () => {
        answers.set('/admin/publish', { status: 200, body: '{"identifier":"x"}' });
        const result = await callTool(session.client, 'publish_widget', { name: 'w', html: '<p>' });
        assert.equal(result.isError, true);
        assert.match(result.text, /^Error: decoding\(".*"\)$/);
    });

    test('push_data sends the bare value, whatever its kind', async () => {
        for (const data of [{ a: [1, 'x', null] }, [1, 2], 42.5, 'text', null, true]) {
            const before = hub.requests.length;
            assert.deepEqual(await callTool(session.client, 'push_data', { id: 'w9', data }), ok('Pushed data to w9.'));
            assert.equal(hub.requests.length, before + 1);
            assert.equal(hub.requests.at(-1).url, '/admin/data/w9');
            assert.deepEqual(JSON.parse(hub.requests.at(-1).body), data);
        }
    });
});

describe('the hub not running', TIMEOUT, () => {
    test('every tool answers an error result and the server keeps serving', async () => {
        const port = await closedPort();
        const session = await connectClient({ QUORL_URL: `http://127.0.0.1:${port}`, QUORL_TOKEN: 't' });
        try {
            const calls = [
                ['pair_status', {}],
                ['publish_widget', { name: 'w', html: '<p>' }],
                ['update_widget', { id: 'w', html: '<p>' }],
                ['set_widget_icon', { id: 'w', icon: { kind: 'emoji', value: '🐦' } }],
                ['list_versions', { id: 'w' }],
                ['revert_widget', { id: 'w', version: 1 }],
                ['set_active_widget', { id: 'w' }],
                ['list_widgets', {}],
                ['delete_widget', { id: 'w' }],
                ['push_data', { id: 'w', data: {} }],
                ['get_data_endpoint', { id: 'w' }],
            ];
            for (const [name, args] of calls) {
                const result = await callTool(session.client, name, args);
                assert.equal(result.isError, true, name);
                assert.match(result.text, /^Error: .*connect/i, name);
            }
            await session.client.ping();
        } finally {
            await session.client.close();
        }
    });
});

describe('JSON-RPC edges, line by line', TIMEOUT, () => {
    const env = { ...baseEnv, QUORL_URL: 'http://127.0.0.1:9', QUORL_TOKEN: 't' };

    test('each version the SDK knows is answered as asked, any other as the newest', async () => {
        const server = new RawServer(env);
        try {
            const cases = [
                ['2025-11-25', '2025-11-25'],
                ['2025-06-18', '2025-06-18'],
                ['2025-03-26', '2025-03-26'],
                ['2024-11-05', '2024-11-05'],
                ['1999-01-01', LATEST_PROTOCOL_VERSION],
            ];
            for (const [i, [asked, answered]] of cases.entries()) {
                server.request(i, 'initialize', {
                    protocolVersion: asked,
                    capabilities: {},
                    clientInfo: { name: 'raw', version: '1' },
                });
                assert.deepEqual(await server.next(), {
                    jsonrpc: '2.0',
                    id: i,
                    result: {
                        protocolVersion: answered,
                        capabilities: { tools: { listChanged: false } },
                        serverInfo: { name: 'quorl', version: '0.1.0' },
                    },
                });
            }
        } finally {
            server.kill();
        }
    });

    test('tools/list on the wire holds exactly name, description and input schema, whatever the cursor', async () => {
        const server = new RawServer(env);
        try {
            for (const [id, params] of [[1, undefined], [2, {}], [3, { cursor: 'page-2' }]]) {
                server.request(id, 'tools/list', params);
                assert.deepEqual(await server.next(), { jsonrpc: '2.0', id, result: catalogue });
            }
        } finally {
            server.kill();
        }
    });

    test('bad lines are answered with errors and the server keeps going', async () => {
        const server = new RawServer(env);
        try {
            // Probing before initialize is allowed.
            server.request('probe', 'resources/list');
            assert.deepEqual(await server.next(), {
                jsonrpc: '2.0', id: 'probe', error: { code: -32601, message: 'Method not found: resources/list' },
            });
            server.send('{"jsonrpc":"2.0","id":1,"method":');
            assert.deepEqual((await server.next()).error.code, -32700);
            server.send([{ jsonrpc: '2.0', id: 2, method: 'ping' }, { jsonrpc: '2.0', id: 3, method: 'ping' }]);
            assert.deepEqual(await server.next(), {
                jsonrpc: '2.0', id: null, error: { code: -32600, message: 'Invalid Request: batches are not supported' },
            });
            server.send('17');
            assert.deepEqual((await server.next()).error.code, -32600);
            server.request(4, 'tools/call', { arguments: {} });
            assert.deepEqual(await server.next(), {
                jsonrpc: '2.0', id: 4, error: { code: -32602, message: 'Invalid params: name must be a string' },
            });
            server.request(5, 'tools/call', { name: 'list_widgets', arguments: 'x' });
            assert.deepEqual((await server.next()).error, { code: -32602, message: 'Invalid params: arguments must be an object' });
            // Notifications are never answered: the next line is the ping's.
            server.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
            server.send({ jsonrpc: '2.0', method: 'no/such/notification' });
            server.request('after', 'ping');
            assert.deepEqual(await server.next(), { jsonrpc: '2.0', id: 'after', result: {} });
            server.end();
            assert.deepEqual(await server.exited, { code: 0, signal: null });
            assert.equal(server.lines.length, 0);
        } finally {
            server.kill();
        }
    });

    test('integer arguments are judged on the number as written, not after rounding to a double', async () => {
        const hub = await startAdminDouble();
        const server = new RawServer({ ...baseEnv, QUORL_URL: hub.url, QUORL_TOKEN: 't' });
        // Raw text: JavaScript itself would round these numbers before they were ever sent.
        const call = (id, name, args) =>
            server.send(`{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"${name}","arguments":${args}}}`);
        try {
            const refused = [
                ['revert_widget', '{"id":"w","version":1.0000000000000001}', /^Error: \w+ at version: /],
                ['publish_widget', '{"name":"n","html":"<p>","refreshMs":1500.0000000000001}', /^Error: \w+ at refreshMs: /],
                ['revert_widget', '{"id":"w","version":9223372036854775808}', /^Error: \w+ at version: /],
            ];
            for (const [i, [name, args, expected]] of refused.entries()) {
                call(i, name, args);
                const { result } = await server.next();
                assert.equal(result.isError, true, args);
                assert.match(result.content[0].text, expected, args);
            }
            assert.equal(hub.requests.length, 0);

            // Integral numbers pass, whatever their spelling, and reach the hub exactly.
            call(10, 'revert_widget', '{"id":"w","version":9007199254740993}');
            assert.equal((await server.next()).result.isError, false);
            assert.equal(hub.requests.at(-1).body, '{"id":"w","version":9007199254740993}');
            call(11, 'revert_widget', '{"id":"w","version":3.0}');
            assert.equal((await server.next()).result.isError, false);
            assert.equal(hub.requests.at(-1).body, '{"id":"w","version":3}');
        } finally {
            server.kill();
            await hub.close();
        }
    });

    test('a slow hub call delays neither ping nor other calls, and end of input waits for it', async () => {
        const slow = gate();
        const hub = await startAdminDouble(async (request) => {
            if (request.url === '/admin/pair-status') {
                await slow.opened;
                return { status: 200, body: '{"paired":false,"connected":false}' };
            }
            return { status: 200, body: '{"widgets":[]}' };
        });
        const server = new RawServer({ ...baseEnv, QUORL_URL: hub.url, QUORL_TOKEN: 't' });
        try {
            server.request(1, 'tools/call', { name: 'pair_status' });
            await hub.waitForRequests(1);
            server.request(2, 'ping');
            assert.deepEqual(await server.next(), { jsonrpc: '2.0', id: 2, result: {} });
            server.request(3, 'tools/call', { name: 'list_widgets' });
            assert.deepEqual(await server.next(), {
                jsonrpc: '2.0', id: 3, result: { content: [{ type: 'text', text: '{"widgets":[]}' }], isError: false },
            });
            // Input ends while call 1 is still waiting for the hub: it is answered before the exit.
            server.end();
            slow.open();
            assert.deepEqual(await server.next(), {
                jsonrpc: '2.0',
                id: 1,
                result: {
                    content: [{ type: 'text', text: 'No phone is paired yet — open the Quorl app on this computer and scan the QR.' }],
                    isError: false,
                },
            });
            assert.deepEqual(await server.exited, { code: 0, signal: null });
        } finally {
            slow.open();
            server.kill();
            await hub.close();
        }
    });
});
