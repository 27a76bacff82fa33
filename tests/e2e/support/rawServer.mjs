// quorl-mcp driven line by line, for the JSON-RPC edges a well-behaved client never sends.
import { spawn } from 'node:child_process';
import { quorlMcpPath } from './programs.mjs';

export class RawServer {
    constructor(env) {
        this.child = spawn(quorlMcpPath(), [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
        this.stdout = '';
        this.stderr = '';
        this.lines = [];
        this.waiters = [];
        this.child.stdout.setEncoding('utf8');
        this.child.stderr.setEncoding('utf8');
        this.child.stdout.on('data', (chunk) => {
            this.stdout += chunk;
            let newline;
            while ((newline = this.stdout.indexOf('\n')) >= 0) {
                this.lines.push(this.stdout.slice(0, newline));
                this.stdout = this.stdout.slice(newline + 1);
            }
            this.wake();
        });
        this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
        this.exited = new Promise((resolve) => {
            this.child.on('close', (code, signal) => {
                this.closed = true;
                this.wake();
                resolve({ code, signal });
            });
        });
    }

    wake() {
        for (const waiter of this.waiters.splice(0)) waiter();
    }

    // Sends one line: an object as compact JSON, a string as it is.
    send(message) {
        this.child.stdin.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n');
    }

    request(id, method, params) {
        this.send(params === undefined ? { jsonrpc: '2.0', id, method } : { jsonrpc: '2.0', id, method, params });
    }

    end() {
        this.child.stdin.end();
    }

    // The next output line, parsed.
    async next() {
        while (this.lines.length === 0) {
            if (this.closed) throw new Error(`quorl-mcp exited; stderr: ${this.stderr}`);
            await new Promise((resolve) => this.waiters.push(resolve));
        }
        return JSON.parse(this.lines.shift());
    }

    kill() {
        if (!this.closed) this.child.kill('SIGKILL');
    }
}
