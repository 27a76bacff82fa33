// The scripted Secret Service (tests/support/scripted-secret-service) on a private session bus of its
// own, for starts against a keyring that is locked and whose unlock prompts the test answers.
import { spawn } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const script = resolve(dirname(fileURLToPath(import.meta.url)), '../../support/scripted-secret-service');

// Resolves once the service owns its name, to { address, stop() }: `address` is the bus's, for
// DBUS_SESSION_BUS_ADDRESS; stop() ends its input, so it takes its bus down, and resolves once it has
// ended. `items`: the file that keeps its items across starts; `locked`: the keyring starts locked;
// `lockedListsNothing`: while locked it lists no items at all; `prompts`: answers for its first unlock
// prompts ("dismiss", "accept"), later ones accept.
export async function startScriptedSecretService({ items, locked = false, lockedListsNothing = false, prompts = [] }) {
    const args = ['--items', items];
    if (locked) args.push('--locked');
    if (lockedListsNothing) args.push('--locked-lists-nothing');
    if (prompts.length > 0) args.push(`--prompts=${prompts.join(',')}`);
    const child = spawn(script, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    const first = await lines.next();
    if (first.done) throw new Error(`scripted-secret-service ended before it served: ${JSON.stringify(await exited)}`);
    return {
        address: first.value,
        stop() {
            child.stdin.end();
            return exited;
        },
    };
}
