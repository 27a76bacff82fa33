// The assistants' configuration files as the application writes them into a fresh home, read back by
// independent readers (JSON.parse, Python's tomllib), and quorl-mcp started from each entry by the MCP
// SDK, the way the assistant would, against the real hub.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { callTool, connectClient } from './support/mcpClient.mjs';
import { startHub } from './support/hub.mjs';
import { assistantConfigPath, quorlMcpPath } from './support/programs.mjs';

const TIMEOUT = { timeout: 60_000 };

describe('assistant configuration', TIMEOUT, () => {
    let hub;
    let home;
    const configure = (action, token = hub.writeToken) =>
        JSON.parse(
            execFileSync(assistantConfigPath(), [
                '--home', home,
                // quorl-mcp is found beside the quorl executable
                '--quorl', join(dirname(quorlMcpPath()), 'quorl'),
                '--admin-port', String(hub.adminPort),
                '--token', token,
                action,
            ], { encoding: 'utf8' }),
        );
    const claudeFile = () => join(home, '.claude.json');
    const codexFile = () => join(home, '.codex', 'config.toml');
    const tomlToJson = 'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))';
    const readToml = (path) => JSON.parse(execFileSync('python3', ['-c', tomlToJson, path], { encoding: 'utf8' }));

    // Starts the server from an entry's command, args and environment and asks the hub through it.
    async function pairStatusThrough(entry) {
        const env = { PATH: process.env.PATH, ...entry.env };
        const session = await connectClient(env, { command: entry.command, args: entry.args });
        try {
            return await callTool(session.client, 'pair_status');
        } finally {
            await session.client.close();
        }
    }

    before(async () => {
        hub = await startHub();
        home = mkdtempSync(join(tmpdir(), 'quorl-e2e-home-'));
    });
    after(async () => {
        rmSync(home, { recursive: true, force: true });
        if (hub) assert.deepEqual(await hub.stop(), { code: 0, signal: null });
    });

    test('installed entries start quorl-mcp, which reaches the hub with the write token', async () => {
        assert.deepEqual(configure('status'), { claude: 'notInstalled', codex: 'notInstalled' });
        assert.deepEqual(configure('install'), { claude: 'written', codex: 'written' });
        assert.deepEqual(configure('status'), { claude: 'installed', codex: 'installed' });
        assert.deepEqual(configure('install'), { claude: 'unchanged', codex: 'unchanged' });

        const expected = {
            command: quorlMcpPath(),
            args: [],
            env: { QUORL_URL: hub.adminURL, QUORL_TOKEN: hub.writeToken },
        };
        const claude = JSON.parse(readFileSync(claudeFile(), 'utf8')).mcpServers.quorl;
        assert.deepEqual(claude, { type: 'stdio', ...expected });
        const codex = readToml(codexFile()).mcp_servers.quorl;
        assert.deepEqual(codex, expected);
        assert.equal(statSync(claudeFile()).mode & 0o777, 0o600);
        assert.equal(statSync(codexFile()).mode & 0o777, 0o600);
        assert.equal(statSync(dirname(codexFile())).mode & 0o777, 0o700);

        const notPaired = {
            text: 'No phone is paired yet — open the Quorl app on this computer and scan the QR.',
            isError: false,
        };
        assert.deepEqual(await pairStatusThrough(claude), notPaired);
        assert.deepEqual(await pairStatusThrough(codex), notPaired);
    });

    test('a new write token makes both entries need an update until installed again', async () => {
        assert.deepEqual(configure('status', 'another-token'), { claude: 'needsUpdate', codex: 'needsUpdate' });
        const stale = JSON.parse(readFileSync(claudeFile(), 'utf8')).mcpServers.quorl;
        const refused = await pairStatusThrough({ ...stale, env: { ...stale.env, QUORL_TOKEN: 'another-token' } });
        assert.deepEqual(refused, { text: 'Error: http(status: 401)', isError: true });
    });

    test('remove takes both entries out and keeps the files', async () => {
        assert.deepEqual(configure('remove'), { claude: 'written', codex: 'written' });
        assert.deepEqual(configure('status'), { claude: 'notInstalled', codex: 'notInstalled' });
        assert.deepEqual(JSON.parse(readFileSync(claudeFile(), 'utf8')), { mcpServers: {} });
        assert.equal(readFileSync(codexFile(), 'utf8'), '');
        assert.deepEqual(configure('remove'), { claude: 'unchanged', codex: 'unchanged' });
    });
});
