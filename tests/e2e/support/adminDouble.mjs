// A stand-in for the hub's admin API where the real hub cannot show the behaviour: it records every
// request, and can hold an answer back until the test releases it (a slow hub) or answer what the
// hub never would (a body that does not decode).
import http from 'node:http';

export async function startAdminDouble(respond = () => ({ status: 200, body: '{}' })) {
    const requests = [];
    const arrivals = [];
    const server = http.createServer((req, res) => {
        let body = '';
        req.setEncoding('utf8');
        req.on('data', (chunk) => (body += chunk));
        req.on('end', async () => {
            const request = { method: req.method, url: req.url, headers: req.headers, body };
            requests.push(request);
            for (const arrival of arrivals.splice(0)) arrival();
            const answer = await respond(request);
            res.writeHead(answer.status, { 'Content-Type': 'application/json' });
            res.end(answer.body ?? '');
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}`,
        requests,
        // Resolves once `count` requests have arrived.
        async waitForRequests(count) {
            while (requests.length < count) await new Promise((resolve) => arrivals.push(resolve));
        },
        close: () =>
            new Promise((resolve) => {
                server.closeAllConnections();
                server.close(resolve);
            }),
    };
}

// A promise with its resolve function, for answers the test releases.
export function gate() {
    let open;
    const opened = new Promise((resolve) => (open = resolve));
    return { opened, open };
}

// A loopback port with nothing listening on it.
export async function closedPort() {
    const server = http.createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return port;
}
