// The built-in widget pages in headless Chromium, inside a stand-in for the phone's page shell: the
// shell's theme variables, layout classes and safe-area insets, and the script bridge window.QUORL
// whose calls go out through the message handler "quorl", where every message is recorded.
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const widgetsDir = process.env.QUORL_WIDGETS_DIR ?? resolve(root, 'Quorl/Resources/widgets');
export const screenshotDir = process.env.QUORL_SCREENSHOT_DIR ?? resolve(root, 'build/screenshots/widgets');

// The phone theme's six colours, light and dark, as the shell sets them on the root element.
const palette = {
    accent: ['#C2143A', '#E0435C'],
    bg: ['#F0EEE6', '#241D15'],
    ink: ['#1A1915', '#ECE4D6'],
    muted: ['#6B6862', '#A79C8C'],
    grain: ['#CDC1AA', '#3A2D1F'],
    green: ['#2EA043', '#32783A'],
};

// Safe-area insets in CSS pixels: a phone with a notch in each orientation, borderless tiles, and
// tablets with a status bar and a home indicator.
export const viewports = {
    phone: { size: { width: 390, height: 844 }, insets: { top: 59, right: 0, bottom: 34, left: 0 } },
    landscape: { size: { width: 844, height: 390 }, insets: { top: 0, right: 59, bottom: 21, left: 59 } },
    tile: { size: { width: 340, height: 340 }, insets: { top: 12, right: 12, bottom: 12, left: 12 } },
    square: { size: { width: 360, height: 360 }, insets: { top: 12, right: 12, bottom: 12, left: 12 } },
    tablet: { size: { width: 768, height: 1024 }, insets: { top: 24, right: 0, bottom: 20, left: 0 } },
    tabletLandscape: { size: { width: 1024, height: 768 }, insets: { top: 24, right: 0, bottom: 20, left: 0 } },
    tabletTall: { size: { width: 820, height: 1180 }, insets: { top: 24, right: 0, bottom: 20, left: 0 } },
};

// Runs in the page before any of its own scripts.
function pageShell({ dark, insets, withBridge, palette }) {
    const shell = { sent: [] };
    window.__shell = shell;
    const post = (message) => shell.sent.push(JSON.parse(JSON.stringify(message)));
    window.webkit = { messageHandlers: { quorl: { postMessage: post } } };

    if (withBridge) {
        let callback = null;
        let latest;
        let hasLatest = false;
        window.QUORL = {
            onData(cb) {
                callback = typeof cb === 'function' ? cb : null;
                if (callback && hasLatest) callback(latest);
            },
            __deliver(data) {
                latest = data;
                hasLatest = true;
                if (callback) callback(data);
            },
            pulse(detail) {
                post({ type: 'pulse', detail });
            },
            trigger(actionId, args) {
                post({ type: 'trigger', actionId, args });
            },
            requestPermission(name) {
                post({ type: 'requestPermission', name });
            },
        };
    }

    const applyShell = () => {
        const html = document.documentElement;
        for (const [name, pair] of Object.entries(palette)) html.style.setProperty(`--quorl-${name}`, pair[dark ? 1 : 0]);
        html.style.setProperty('color-scheme', dark ? 'dark' : 'light');
        html.dataset.quorlScheme = dark ? 'dark' : 'light';
        const style = document.createElement('style');
        style.textContent = `
            :root { --quorl-safe-top: ${insets.top}px; --quorl-safe-right: ${insets.right}px;
                    --quorl-safe-bottom: ${insets.bottom}px; --quorl-safe-left: ${insets.left}px;
                    --quorl-display-bottom: ${Math.max(insets.top, insets.bottom)}px; }
            .quorl-safe { padding: var(--quorl-safe-top) var(--quorl-safe-right) 0 var(--quorl-safe-left); }
            .quorl-display { padding: var(--quorl-safe-top) var(--quorl-safe-right) var(--quorl-display-bottom) var(--quorl-safe-left); }
            body.quorl-glow { background-image: radial-gradient(140% calc(var(--quorl-glow-intensity, .5) * 110%) at 50% 100%,
                var(--quorl-glow-color, #1a1530), var(--quorl-glow-base, transparent)); background-attachment: fixed; }`;
        document.head.prepend(style);
        const orient = () => {
            const landscape = innerWidth > innerHeight;
            for (const el of [html, document.body]) {
                el.classList.toggle('quorl-landscape', landscape);
                el.classList.toggle('quorl-portrait', !landscape);
            }
        };
        orient();
        addEventListener('resize', orient);
    };
    // The shell's own styles and classes arrive once the document's elements exist.
    if (document.body) applyShell();
    else document.addEventListener('DOMContentLoaded', applyShell, { once: true });
}

// Serves the widget folder on an ephemeral loopback port and records every path asked for.
async function startPageServer() {
    const requested = [];
    const server = createServer((request, response) => {
        requested.push(request.url);
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
        const file = resolve(widgetsDir, name);
        if (!/^[a-z-]+\.html$/.test(name) || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(readFileSync(file));
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    return {
        requested,
        url: (name) => `http://127.0.0.1:${server.address().port}/${name}.html`,
        close: () => new Promise((done) => server.close(done)),
    };
}

function launchBrowser() {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'];
    // Chromium's sandbox cannot start as root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
}

// One Chromium and one page per shell set-up (screen, scheme, bridge or none), reused from widget to
// widget: a navigation gives each widget a fresh document, and starting a page costs far more than
// loading one.
export class WidgetBrowser {
    static async start() {
        const widgets = new WidgetBrowser();
        widgets.browser = await launchBrowser();
        widgets.server = await startPageServer();
        widgets.pages = new Map();
        return widgets;
    }

    async close() {
        await this.server?.close();
        await this.browser?.close();
    }

    page({ dark, viewport, withBridge }) {
        const key = JSON.stringify([dark, viewport, withBridge]);
        if (!this.pages.has(key)) this.pages.set(key, this.newPage({ dark, viewport, withBridge }));
        return this.pages.get(key);
    }

    async newPage({ dark, viewport, withBridge }) {
        const { size, insets } = viewports[viewport];
        const context = await this.browser.newContext({
            viewport: size, deviceScaleFactor: 1, isMobile: true, hasTouch: true,
            colorScheme: dark ? 'dark' : 'light', locale: 'en-US', timezoneId: 'UTC',
        });
        await context.addInitScript({ content: `(${pageShell})(${JSON.stringify({ dark, insets, withBridge, palette })});` });
        // Every step waits for an event; Playwright's own 30 s per step is too short for a page drawn
        // on two busy cores, so the limit here is only a failsafe.
        context.setDefaultTimeout(120_000);
        const page = await context.newPage();
        const seen = { errors: [], requests: [] };
        context.on('request', (request) => seen.requests.push(request.url()));
        page.on('pageerror', (error) => seen.errors.push(error.message));
        page.on('console', (message) => {
            if (message.type() === 'error') seen.errors.push(message.text());
        });
        return { page, seen };
    }

    // Loads one widget page. Resolves to { page, errors, requests, sent(), deliver(...data) }: `errors`
    // collects uncaught exceptions and console errors, `requests` every URL the page asked for;
    // `deliver` hands the page live-data values one after the other, as the shell would.
    async open(name, { dark = false, viewport = 'phone', withBridge = true } = {}) {
        const { page, seen } = await this.page({ dark, viewport, withBridge });
        seen.errors = [];
        seen.requests = [];
        await page.goto(this.server.url(name));
        return {
            page,
            get errors() { return seen.errors; },
            get requests() { return seen.requests; },
            sent: () => page.evaluate(() => window.__shell.sent),
            deliver: (...data) => page.evaluate((values) => values.forEach((value) => window.QUORL.__deliver(value)), data),
        };
    }
}
