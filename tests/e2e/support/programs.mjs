// Where the built programs are: CTest passes their paths; run by hand, they are taken from build/bin.
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

function program(variable, name) {
    const path = process.env[variable] ?? resolve(root, 'build/bin', name);
    if (!existsSync(path)) throw new Error(`${name} not found at ${path}; build it or set ${variable}`);
    return path;
}

export const quorlMcpPath = () => program('QUORL_MCP', 'quorl-mcp');
export const hubFixturePath = () => program('HUB_FIXTURE', 'hub-fixture');
export const assistantConfigPath = () => program('ASSISTANT_CONFIG', 'assistant-config');
export const quorlPath = () => program('QUORL_APP', 'quorl');
