// The network namespaces of the application's and the Avahi advertiser's tests, had as an ordinary user
// would have them when running scripts/test on a desktop: no root and root's programs (sbin) not on PATH.
// The tests run as such a user. When the suite runs as root, that is "nobody" in a user namespace that maps
// it to root: it has no capabilities, so the scripts take an ordinary user's way, yet it owns what root
// owns and so can enter a build folder in a private clone (mktemp -d), which the machine's nobody cannot.
// Where the kernel gives such a user no user namespace, the scripts skip (status 77) and so do these tests,
// saying why.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';

const appNetns = new URL('app-netns', import.meta.url).pathname;
const avahiTests = process.env.QUORL_AVAHI_TESTS;
const skipped = 77;

// Runs a command as an ordinary user with an ordinary user's PATH; resolves to { code, output, complaint }.
function asOrdinaryUser(command) {
    const root = process.getuid() === 0;
    const asUser = root ? ['unshare', '--user', '--map-user=nobody', '--map-group=nogroup', '--'] : [];
    const environment = ['PATH=/usr/local/bin:/usr/bin:/bin', `HOME=${root ? '/' : process.env.HOME}`];
    const [program, ...args] = [...asUser, 'env', '-i', ...environment, ...command];
    return new Promise((resolve) => {
        execFile(program, args, { cwd: '/' }, (error, output, complaint) => {
            resolve({ code: error ? error.code : 0, output, complaint });
        });
    });
}

test('app-netns gives an ordinary user the namespace: root there, eth0 alone with its LAN address, its own bus and Avahi daemon', async (t) => {
    // gdbus waits for the daemon to take its name on the bus; avahi-resolve then asks it for the host
    // name it announces on eth0.
    const check = [
        'id -u',
        'ip -o link show | cut -d: -f2 | cut -d@ -f1 | tr -d " " | sort | paste -sd,',
        'ip -4 -o addr show dev eth0 | awk "{ print \\$4 }"',
        'echo "$DBUS_SYSTEM_BUS_ADDRESS $QUORL_LAN_ADDRESS"',
        'gdbus wait --system --timeout 60 org.freedesktop.Avahi',
        'avahi-resolve-host-name -4 quorl-e2e.local',
    ].join(' && ');
    const { code, output, complaint } = await asOrdinaryUser([appNetns, 'bash', '-c', check]);
    if (code === skipped) return t.skip(complaint.trim());
    assert.equal(code, 0, complaint);
    assert.deepEqual(output.trim().split('\n'), [
        '0',
        'eth0,lan-peer,lo',
        '10.78.0.1/24',
        'unix:path=/run/dbus/system_bus_socket 10.78.0.1',
        'quorl-e2e.local\t10.78.0.1',
    ]);
});

test("the Avahi advertiser's tests pass for an ordinary user, the daemon and the other host in namespaces of their own", async (t) => {
    assert.ok(avahiTests, 'QUORL_AVAHI_TESTS names the test program');
    const { code, output, complaint } = await asOrdinaryUser([avahiTests]);
    if (code === skipped) return t.skip(complaint.trim());
    assert.equal(code, 0, output + complaint);
    assert.match(output, /\[ {2}PASSED {2}\] \d+ tests?\./);
    assert.doesNotMatch(output, /\[ {2}(FAILED|SKIPPED) {1,2}\]/);
});
