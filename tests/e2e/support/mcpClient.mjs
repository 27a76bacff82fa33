// quorl-mcp started by the official MCP TypeScript SDK, the way assistants start it.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { quorlMcpPath } from './programs.mjs';

// Connects (initialize + initialized); `stderr()` gives what the server wrote there so far, and
// `stderrLines(n)` resolves to it once it holds n whole lines (the pipe may deliver it after the
// answers on stdout). `command` and `args` default to the built quorl-mcp without arguments.
export async function connectClient(env, { command = quorlMcpPath(), args = [] } = {}) {
    const transport = new StdioClientTransport({ command, args, env, stderr: 'pipe' });
    let stderr = '';
    const waiting = [];
    transport.stderr.setEncoding('utf8');
    transport.stderr.on('data', (chunk) => {
        stderr += chunk;
        waiting.splice(0).forEach((wake) => wake());
    });
    const stderrLines = async (lines) => {
        while (stderr.split('\n').length <= lines) await new Promise((wake) => waiting.push(wake));
        return stderr;
    };
    const client = new Client({ name: 'quorl-e2e', version: '1.0.0' });
    await client.connect(transport);
    return { client, transport, stderr: () => stderr, stderrLines };
}

// The call's single text item and its error flag.
export async function callTool(client, name, args) {
    const result = await client.callTool(args === undefined ? { name } : { name, arguments: args });
    if (result.content.length !== 1 || result.content[0].type !== 'text') {
        throw new Error(`expected one text item, got ${JSON.stringify(result)}`);
    }
    return { text: result.content[0].text, isError: result.isError };
}
