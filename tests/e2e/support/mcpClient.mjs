// quorl-mcp started by the official MCP TypeScript SDK, the way assistants start it.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { quorlMcpPath } from './programs.mjs';

// Connects (initialize + initialized); `stderr()` gives what the server wrote there so far. `command` and
// `args` default to the built quorl-mcp without arguments.
export async function connectClient(env, { command = quorlMcpPath(), args = [] } = {}) {
    const transport = new StdioClientTransport({ command, args, env, stderr: 'pipe' });
    let stderr = '';
    transport.stderr.setEncoding('utf8');
    transport.stderr.on('data', (chunk) => (stderr += chunk));
    const client = new Client({ name: 'quorl-e2e', version: '1.0.0' });
    await client.connect(transport);
    return { client, transport, stderr: () => stderr };
}

// The call's single text item and its error flag.
export async function callTool(client, name, args) {
    const result = await client.callTool(args === undefined ? { name } : { name, arguments: args });
    if (result.content.length !== 1 || result.content[0].type !== 'text') {
        throw new Error(`expected one text item, got ${JSON.stringify(result)}`);
    }
    return { text: result.content[0].text, isError: result.isError };
}
