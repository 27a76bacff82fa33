// The six built-in widget pages in headless Chromium, inside a stand-in for the phone's page shell:
// what they send through the script bridge, how they draw live data (and bad data), that they fetch
// nothing, that they fit a phone in both orientations and a small tile, light and dark, and that the
// remotes offer every control on phones, a small square and tablets. The screenshots land in
// build/screenshots/widgets/ for a person to look at.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { WidgetBrowser, screenshotDir, viewports } from './support/widgetBrowser.mjs';

// A failsafe only: every step waits for an event, and a loaded machine may need a while (drawing every
// page at every size took over two minutes on two cores shared with another busy process).
const TIMEOUT = { timeout: 400_000 };
const pages = ['interactive-widget', 'usage-widget', 'combo-widget', 'soundbar-widget', 'tv-widget', 'music-widget'];

// 2025-08-05 13:20 UTC; the browser runs in UTC.
const capturedAt = 1754400000;
const usagePayload = {
    available: true,
    current: { usage: 42.3, time: 61.2, reset: 'Resets 3:05pm', resetAt: 1754406300, rates: [0, 0, 0.48, 1.2, 0, 3, 0.96, 2.4] },
    weekly: { usage: 18.5, time: 40.1, reset: 'Mon, 3:05pm', resetAt: 1754838300, rates: [0, 0.5, 1.1, 0.4] },
    capturedAt,
};
const comboPayload = { available: true, cpu: 37.4, mem: 62.6, gpu: 12.3 };

let widgets;
const open = (name, options) => widgets.open(name, options);

before(async () => {
    widgets = await WidgetBrowser.start();
});
after(() => widgets?.close());

// Resolves with the recorded messages once at least `count` have arrived.
async function messages(widget, count) {
    await widget.page.waitForFunction((n) => window.__shell.sent.length >= n, count);
    return widget.sent();
}

const text = (widget, selector) => widget.page.locator(selector).innerText();

describe('tap demo', TIMEOUT, () => {
    test('each click sends exactly one pulse, counting up', async () => {
        const widget = await open('interactive-widget');
        const button = widget.page.getByRole('button', { name: 'Send a beat' });
        await button.click();
        assert.deepEqual(await messages(widget, 1), [{ type: 'pulse', detail: { count: 1 } }]);
        await button.click();
        await button.tap();
        assert.deepEqual(await messages(widget, 3), [1, 2, 3].map((count) => ({ type: 'pulse', detail: { count } })));
        assert.equal(await text(widget, '#count'), '3 beats sent');
        assert.deepEqual(widget.errors, []);
    });

    test('without the bridge a click throws nothing and says where the page works', async () => {
        const widget = await open('interactive-widget', { withBridge: false });
        await widget.page.getByRole('button', { name: 'Send a beat' }).click();
        assert.equal(await text(widget, '#count'), 'Open this widget in Quorl on your phone');
        assert.deepEqual(await widget.sent(), []);
        assert.deepEqual(widget.errors, []);
    });
});

// The drawn state of one usage window: its texts, how far its bar is filled and where its pace mark sits
// (both in percent of the bar), and its burn-rate bars.
function usageWindow(widget, id) {
    return widget.page.evaluate((sectionId) => {
        const section = document.getElementById(sectionId);
        const pace = section.querySelector('.pace').style;
        return {
            usage: section.querySelector('[data-part="usage"]').textContent,
            reset: section.querySelector('[data-part="reset"]').textContent,
            time: section.querySelector('[data-part="time"]').textContent,
            fill: parseFloat(section.querySelector('.fill').style.width),
            pace: pace.display === 'none' ? null : parseFloat(pace.left),
            bars: [...section.querySelectorAll('.rates rect')].map((rect) => ({
                x: Number(rect.getAttribute('x')), height: Number(rect.getAttribute('height')), hot: rect.classList.contains('hot'),
            })),
        };
    }, id);
}

describe('usage widget', TIMEOUT, () => {
    test('draws both rate-limit windows, their reset times and burn rates from the payload', async () => {
        const widget = await open('usage-widget');
        await widget.deliver(usagePayload);
        const current = await usageWindow(widget, 'current');
        assert.equal(current.usage, '42%');
        assert.equal(current.reset, 'Resets 3:05pm');
        assert.equal(current.time, '61% elapsed');
        assert.equal(current.fill, 42.3);
        assert.equal(current.pace, 61.2);
        // One bar per slot with a positive rate, at its slot, 3 reaching the top; above 1 is over pace.
        assert.deepEqual(current.bars.map((bar) => [bar.x, bar.hot]), [[2.15, false], [3.15, true], [5.15, true], [6.15, false], [7.15, true]]);
        assert.equal(current.bars[2].height, 12);
        assert.equal(current.bars[0].height, 0.48 / 3 * 12);

        const weekly = await usageWindow(widget, 'weekly');
        assert.equal(weekly.usage, '19%');
        assert.equal(weekly.reset, 'Resets Mon, 3:05pm');
        assert.equal(weekly.time, '40% elapsed');
        assert.equal(weekly.bars.length, 3);
        assert.equal(await text(widget, '#updated'), 'Updated 1:20pm');
        assert.equal(await widget.page.getByText('No usage data yet').isVisible(), false);
        assert.deepEqual(widget.errors, []);
    });

    test('the unavailable payload shows the waiting note until real data comes', async () => {
        const widget = await open('usage-widget');
        await widget.deliver({ available: false });
        assert.equal(await widget.page.getByText('No usage data yet').isVisible(), true);
        assert.equal(await widget.page.locator('#current').isVisible(), false);
        await widget.deliver(usagePayload);
        assert.equal(await widget.page.getByText('No usage data yet').isVisible(), false);
        assert.equal((await usageWindow(widget, 'current')).usage, '42%');
        await widget.deliver({ available: false });
        assert.equal(await widget.page.getByText('No usage data yet').isVisible(), true);
        assert.deepEqual(widget.errors, []);
    });

    test('a window without readings shows a dash, no pace mark and no bars', async () => {
        const widget = await open('usage-widget');
        const empty = { usage: null, time: null, reset: '', resetAt: null, rates: [] };
        await widget.deliver({ available: true, current: usagePayload.current, weekly: empty, capturedAt: null });
        assert.deepEqual(await usageWindow(widget, 'weekly'), { usage: '–', reset: '', time: '', fill: 0, pace: null, bars: [] });
        assert.equal(await text(widget, '#updated'), '');
        assert.deepEqual(widget.errors, []);
    });

    test('malformed payloads are drawn as missing values and never throw', async () => {
        const widget = await open('usage-widget');
        const markup = '<img src="http://127.0.0.1:9/x" onerror="window.__shell.sent.push(1)">';
        const cases = [
            null, 7, 'text', [], { available: 'yes' }, { available: true },
            { available: true, current: 5, weekly: 'x', capturedAt: 'now' },
            { available: true, current: { usage: '50', time: {}, reset: 7, rates: 'abc' }, weekly: [] },
            { available: true, current: { usage: 250, time: -20, reset: markup, rates: [1, '2', null, -1, { a: 1 }, 9e99] } },
            { available: true, current: { usage: 10, rates: Array.from({ length: 5000 }, () => 2) }, capturedAt: 1e300 },
        ];
        await widget.deliver(...cases);

        const current = await usageWindow(widget, 'current');
        assert.equal(current.usage, '10%');
        assert.equal(current.bars.length, 48, 'bars beyond the 48 slots are dropped');
        assert.equal(await text(widget, '#updated'), '');
        // The markup case, drawn again on its own: shown as text, clamped, never parsed.
        await widget.deliver(cases[8]);
        const hostile = await usageWindow(widget, 'current');
        assert.equal(hostile.reset, markup);
        assert.equal(hostile.usage, '250%');
        assert.equal(hostile.fill, 100);
        assert.equal(hostile.pace, 0);
        assert.deepEqual(hostile.bars.map((bar) => bar.x), [0.15, 5.15]);
        assert.equal(await widget.page.locator('img').count(), 0);
        assert.deepEqual(widget.errors, []);
        assert.deepEqual(await widget.sent(), []);
    });
});

// The number, note and dial fill (0-100) of one gauge of the combo widget.
function gauge(widget, id) {
    return widget.page.evaluate((gaugeId) => {
        const section = document.getElementById(gaugeId);
        return {
            number: section.querySelector('.number').textContent,
            note: section.querySelector('.note').textContent,
            dial: parseFloat(section.querySelector('.value').style.strokeDasharray),
        };
    }, id);
}

// The points of one history line as [slot, percent] pairs, split where the line breaks.
function line(widget, id) {
    return widget.page.evaluate((lineId) => {
        const d = document.getElementById(lineId).getAttribute('d') ?? '';
        return d.split('M').filter(Boolean).map((segment) =>
            segment.split('L').map((point) => point.trim().split(' ').map(Number)).map(([x, y]) => [x, 100 - y]));
    }, id);
}

describe('combo widget', TIMEOUT, () => {
    test('draws processor, memory and graphics load from the payload', async () => {
        const widget = await open('combo-widget');
        await widget.deliver(comboPayload);
        assert.deepEqual(await gauge(widget, 'cpu'), { number: '37%', note: '', dial: 37.4 });
        assert.deepEqual(await gauge(widget, 'mem'), { number: '63%', note: '', dial: 62.6 });
        assert.deepEqual(await gauge(widget, 'gpu'), { number: '12%', note: '', dial: 12.3 });
        assert.equal(await widget.page.getByText('No statistics yet').isVisible(), false);
        assert.deepEqual(widget.errors, []);
    });

    test('a null graphics load shows a dash and breaks the graphics line', async () => {
        const widget = await open('combo-widget');
        await widget.deliver(...[10, 20, null, 30].map((gpu) => ({ ...comboPayload, gpu })));
        assert.deepEqual(await line(widget, 'line-gpu'), [[[26, 10], [27, 20]], [[29, 30]]]);
        await widget.deliver({ ...comboPayload, gpu: null });
        assert.deepEqual(await gauge(widget, 'gpu'), { number: '–', note: 'not reported', dial: 0 });
        assert.equal((await gauge(widget, 'cpu')).number, '37%');
        assert.deepEqual(widget.errors, []);
    });

    test('the chart keeps the 30 latest readings, newest at the right', async () => {
        const widget = await open('combo-widget');
        await widget.deliver(...Array.from({ length: 35 }, (_, i) => ({ available: true, cpu: i + 1, mem: 50, gpu: null })));
        const [cpu] = await line(widget, 'line-cpu');
        assert.equal(cpu.length, 30);
        assert.deepEqual(cpu[0], [0, 6]);
        assert.deepEqual(cpu[29], [29, 35]);
        assert.deepEqual(await line(widget, 'line-gpu'), []);
    });

    test('unavailable and malformed payloads never throw', async () => {
        const widget = await open('combo-widget');
        await widget.deliver({ available: false });
        assert.equal(await widget.page.getByText('No statistics yet').isVisible(), true);
        const cases = [null, 3, 'x', [comboPayload], { available: true, cpu: '40', mem: null, gpu: { load: 3 } },
            { available: true, cpu: -5, mem: 140, gpu: Number.NaN }, { available: true, cpu: Infinity }];
        await widget.deliver(...cases);
        assert.deepEqual(await gauge(widget, 'cpu'), { number: '–', note: 'no reading', dial: 0 });
        await widget.deliver(cases[5]);
        assert.deepEqual(await gauge(widget, 'cpu'), { number: '0%', note: '', dial: 0 });
        assert.deepEqual(await gauge(widget, 'mem'), { number: '100%', note: '', dial: 100 });
        assert.equal((await gauge(widget, 'gpu')).number, '–');
        assert.deepEqual(widget.errors, []);
    });
});

// The actions each remote's widget is registered with, and the argument keys each allows.
const catalogue = {
    'soundbar-widget': { volset: ['vol'], voldown: [], volup: [], mutetoggle: [], subset: ['sub'], subdown: [], subup: [], play: [], pause: [], prev: [], next: [] },
    'tv-widget': { tv_toggle: [], tv_key: ['key'], tv_app: ['app'] },
    'music-widget': { playpause: [], next: [], prev: [], volup: [], voldown: [] },
};

// Per remote: the control (a button by name, or a slider by name with the level to set) and the
// message it must send.
const trigger = (actionId, args = {}) => ({ type: 'trigger', actionId, args });
const remotes = {
    'soundbar-widget': [
        ['Volume down', trigger('voldown')], ['Volume up', trigger('volup')], ['Mute', trigger('mutetoggle')],
        [['Volume level', '40'], trigger('volset', { vol: 40 })], [['Subwoofer level', '-3'], trigger('subset', { sub: -3 })],
        ['Subwoofer down', trigger('subdown')], ['Subwoofer up', trigger('subup')],
        ['Previous', trigger('prev')], ['Play', trigger('play')], ['Pause', trigger('pause')], ['Next', trigger('next')],
    ],
    'tv-widget': [
        ['Power', trigger('tv_toggle')],
        ['Up', trigger('tv_key', { key: 'KEY_UP' })], ['Down', trigger('tv_key', { key: 'KEY_DOWN' })],
        ['Left', trigger('tv_key', { key: 'KEY_LEFT' })], ['Right', trigger('tv_key', { key: 'KEY_RIGHT' })],
        ['OK', trigger('tv_key', { key: 'KEY_ENTER' })], ['Back', trigger('tv_key', { key: 'KEY_RETURN' })],
        ['Home', trigger('tv_key', { key: 'KEY_HOME' })], ['Mute', trigger('tv_key', { key: 'KEY_MUTE' })],
        ['Volume up', trigger('tv_key', { key: 'KEY_VOLUP' })], ['Volume down', trigger('tv_key', { key: 'KEY_VOLDOWN' })],
        ['Channel up', trigger('tv_key', { key: 'KEY_CHUP' })], ['Channel down', trigger('tv_key', { key: 'KEY_CHDOWN' })],
        ['Netflix', trigger('tv_app', { app: 'netflix' })], ['YouTube', trigger('tv_app', { app: 'youtube' })],
        ['Prime Video', trigger('tv_app', { app: 'prime' })], ['Disney+', trigger('tv_app', { app: 'disney' })],
    ],
    'music-widget': [
        ['Previous track', trigger('prev')], ['Play or pause', trigger('playpause')], ['Next track', trigger('next')],
        ['Volume down', trigger('voldown')], ['Volume up', trigger('volup')],
    ],
};

describe('remotes', TIMEOUT, () => {
    for (const [name, controls] of Object.entries(remotes)) {
        test(`${name}: each control sends one action of its widget, with its arguments`, async () => {
            const widget = await open(name);
            for (const [index, [control, expected]] of controls.entries()) {
                if (Array.isArray(control)) {
                    await widget.page.getByRole('slider', { name: control[0], exact: true }).fill(control[1]);
                } else {
                    await widget.page.getByRole('button', { name: control, exact: true }).click();
                }
                const sent = await messages(widget, index + 1);
                assert.deepEqual(sent.at(-1), expected, JSON.stringify(control));
                assert.equal(sent.length, index + 1, `${JSON.stringify(control)} sent one message`);
            }
            assert.deepEqual(widget.errors, []);

            // The table covers every control on the page, and the page every action of its widget,
            // each with only the argument keys that action allows.
            const onPage = (await widget.page.getByRole('button').count()) + (await widget.page.getByRole('slider').count());
            assert.equal(onPage, controls.length);
            const allowed = catalogue[name];
            for (const [, { actionId, args }] of controls) {
                assert.ok(Object.keys(args).every((key) => allowed[actionId].includes(key)), actionId);
            }
            assert.deepEqual(new Set(controls.map(([, { actionId }]) => actionId)), new Set(Object.keys(allowed)));
        });
    }

    test('without the bridge a remote throws nothing and says where it works', async () => {
        for (const name of Object.keys(remotes)) {
            const widget = await open(name, { withBridge: false });
            await widget.page.getByRole('button', { name: 'Volume up', exact: true }).click();
            assert.equal(await text(widget, '#status'), 'Open this widget in Quorl on your phone');
            assert.deepEqual(widget.errors, [], name);
        }
    });
});

// Where each control stands on its page, found by its role and label: whether it is there and drawn,
// which ancestor clipping its overflow cuts it (if any), whether it lies inside the safe area before
// any scrolling, and, once scrolled into view, whether it lies inside the safe area and is the element
// hit at its centre. Runs in the page.
function placements({ controls, insets }) {
    const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5
        && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    const safeArea = () => ({ left: insets.left, top: insets.top, right: innerWidth - insets.right, bottom: innerHeight - insets.bottom });
    const clipper = (control, box) => {
        for (let el = control.parentElement; el && el !== document.body; el = el.parentElement) {
            const style = getComputedStyle(el);
            const clips = style.overflowX !== 'visible' || style.overflowY !== 'visible';
            if (clips && !inside(box, el.getBoundingClientRect())) return el.id || el.className || el.tagName;
        }
        return null;
    };
    return controls.map(([role, label]) => {
        const selector = role === 'slider' ? 'input[type="range"]' : 'button';
        const found = [...document.querySelectorAll(selector)].filter((el) => el.getAttribute('aria-label') === label);
        if (found.length !== 1) return { count: found.length };
        const [control] = found;
        scrollTo(0, 0);
        const box = control.getBoundingClientRect();
        const where = {
            count: 1,
            drawn: box.width > 0 && box.height > 0 && control.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }),
            clippedBy: clipper(control, box),
            inViewUnscrolled: inside(box, safeArea()),
        };
        control.scrollIntoView({ block: 'center', inline: 'center' });
        const seen = control.getBoundingClientRect();
        const hit = document.elementFromPoint(seen.left + seen.width / 2, seen.top + seen.height / 2);
        where.inViewScrolled = inside(seen, safeArea());
        where.hitAtCentre = hit !== null && (hit === control || control.contains(hit));
        scrollTo(0, 0);
        return where;
    });
}

// Every control of a remote, one or more per action of its widget, at every size a phone or tablet
// shows it: phones either way round and a small square tile, where the page may scroll to a control,
// and tablets, where every control is on screen at once. Light and dark are photographed.
const tablets = ['tablet', 'tabletLandscape', 'tabletTall'];
const remoteScreens = ['phone', 'landscape', 'square', ...tablets];

// The problems of one remote at one screen size, as readable lines.
async function placementProblems(widget, name, viewport, label) {
    const onTablet = tablets.includes(viewport);
    const problems = [];
    const page = await widget.page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
        width: innerWidth, height: innerHeight,
    }));
    if (page.scrollWidth > page.width) problems.push(`${label}: scrolls sideways (${page.scrollWidth} px wide)`);
    if (onTablet && page.scrollHeight > page.height) problems.push(`${label}: scrolls (${page.scrollHeight} px high)`);
    const controls = remotes[name].map(([control]) => (Array.isArray(control) ? ['slider', control[0]] : ['button', control]));
    const found = await widget.page.evaluate(placements, { controls, insets: viewports[viewport].insets });
    found.forEach((where, index) => {
        const what = `${label} ${controls[index][1]}`;
        if (where.count !== 1) problems.push(`${what}: ${where.count} on the page`);
        else if (!where.drawn) problems.push(`${what}: not drawn`);
        else {
            if (where.clippedBy) problems.push(`${what}: cut off by ${where.clippedBy}`);
            if (!where.inViewScrolled || !where.hitAtCentre) problems.push(`${what}: not reachable`);
            if (onTablet && !where.inViewUnscrolled) problems.push(`${what}: off screen`);
        }
    });
    return problems;
}

describe('remotes at every size', TIMEOUT, () => {
    test('show every control, reachable, and all at once on tablets', async () => {
        mkdirSync(screenshotDir, { recursive: true });
        const setups = remoteScreens.flatMap((viewport) => [false, true].map((dark) => ({ viewport, dark })));
        const problems = [];
        await Promise.all(setups.map(async ({ viewport, dark }) => {
            for (const name of Object.keys(remotes)) {
                const widget = await open(name, { viewport, dark });
                const label = `${name}-${viewport}-${dark ? 'dark' : 'light'}`;
                problems.push(...await placementProblems(widget, name, viewport, label));
                await widget.page.screenshot({ path: join(screenshotDir, `${label}.png`), animations: 'disabled' });
                assert.deepEqual(widget.errors, [], label);
            }
        }));
        assert.deepEqual(problems.sort(), []);
    });
});

// What the pages show in their screenshots: a usage reading, and half a minute of statistics.
const round = (value) => Math.round(value * 10) / 10;
const sample = {
    'usage-widget': [usagePayload],
    'combo-widget': Array.from({ length: 30 }, (_, i) => ({
        available: true, cpu: round(30 + 18 * Math.sin(i / 3)), mem: round(58 + i / 4), gpu: i === 12 ? null : round(10 + 6 * Math.cos(i / 4)),
    })),
};
const deliverSample = (widget, name) => widget.deliver(...(sample[name] ?? []));

describe('every page', TIMEOUT, () => {
    test('asks the network for nothing but the page itself', async () => {
        for (const name of pages) {
            const before = widgets.server.requested.length;
            const widget = await open(name);
            await deliverSample(widget, name);
            await widget.page.evaluate(() => document.fonts.ready);
            assert.deepEqual(widget.requests, [widgets.server.url(name)], name);
            assert.deepEqual(widgets.server.requested.slice(before), [`/${name}.html`], name);
        }
    });

    // A phone in both orientations and a small tile, light and dark: nothing may spill past the screen.
    // The six set-ups run side by side, each on its own page.
    test('fits every screen without scrolling, light and dark, and is photographed', async () => {
        mkdirSync(screenshotDir, { recursive: true });
        const setups = Object.keys(viewports).flatMap((viewport) => [false, true].map((dark) => ({ viewport, dark })));
        await Promise.all(setups.map(async ({ viewport, dark }) => {
            const { width, height } = viewports[viewport].size;
            for (const name of pages) {
                const widget = await open(name, { viewport, dark });
                await deliverSample(widget, name);
                const label = `${name}-${viewport}-${dark ? 'dark' : 'light'}`;
                const drawn = await widget.page.evaluate(() => ({
                    width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight,
                    background: getComputedStyle(document.body).backgroundColor,
                }));
                assert.ok(drawn.width <= width, `${label}: ${drawn.width} px wide`);
                assert.ok(drawn.height <= height, `${label}: ${drawn.height} px high`);
                assert.equal(drawn.background, dark ? 'rgb(36, 29, 21)' : 'rgb(240, 238, 230)', label);
                await widget.page.screenshot({ path: join(screenshotDir, `${label}.png`), animations: 'disabled' });
                assert.deepEqual(widget.errors, [], label);
            }
        }));
    });

    test('the waiting states of the live pages are photographed too', async () => {
        for (const name of ['usage-widget', 'combo-widget']) {
            for (const dark of [false, true]) {
                const widget = await open(name, { dark });
                await widget.deliver({ available: false });
                assert.equal(await widget.page.locator('.empty').isVisible(), true);
                await widget.page.screenshot({ path: join(screenshotDir, `${name}-waiting-${dark ? 'dark' : 'light'}.png`) });
                assert.deepEqual(widget.errors, []);
            }
        }
    });
});
