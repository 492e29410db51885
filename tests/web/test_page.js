// Pages made by korvbind --web, in headless Chromium:
//   node test_page.js KORVBIND KORVRT_JS SOURCE_DIR OUT_DIR
// binds examples/cometrun.korvo into OUT_DIR/page, serves it on loopback, and
// checks that the title screen is drawn in the canvas, that Space starts the
// game (the ship appears) and that the arrow keys move the ship; then binds
// tests/web/page/files.korvo, whose output, reports and files are checked in
// the box under the canvas, and tests/web/page/mouse.korvo, which is clicked. Screenshots go to OUT_DIR (title.png, game.png, moved.png), the
// page's frame rate to standard output. Exits 77 (skipped) when no chromium
// is found on PATH or CHROMIUM, or playwright-core is not installed.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const [korvbind, korvrtJs, source, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
const SKIP = 77;

function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || '').split(':')) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir || '.', name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    return null;
}

let chromium;
try {
    chromium = require('playwright-core').chromium;
} catch (e) {
    console.log('skipped: playwright-core is not installed (make test-web installs it)');
    process.exit(SKIP);
}
const executablePath = findChromium();
if (!executablePath) {
    console.log('skipped: no chromium on PATH (set CHROMIUM to its path)');
    process.exit(SKIP);
}

fs.mkdirSync(outDir, { recursive: true });
function bindPage(program, name) {
    const dir = path.join(outDir, name);
    fs.rmSync(dir, { recursive: true, force: true });
    const bind = childProcess.spawnSync(korvbind, ['--web', '--runtime', korvrtJs, program, dir], { encoding: 'utf8' });
    if (bind.status !== 0) {
        console.log('korvbind --web failed: ' + bind.stderr);
        process.exit(1);
    }
}
bindPage(path.join(source, 'examples', 'cometrun.korvo'), 'game');
bindPage(path.join(source, 'tests', 'web', 'page', 'files.korvo'), 'files');
bindPage(path.join(source, 'tests', 'web', 'page', 'mouse.korvo'), 'mouse');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
    const file = path.join(outDir, path.normalize(decodeURIComponent(req.url.split('?')[0])).replace(/^(\.\.[/\\])+/, ''));
    fs.readFile(file.endsWith('/') ? file + 'index.html' : file, (err, data) => {
        if (err) {
            res.writeHead(404);
            res.end();
            return;
        }
        res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
        res.end(data);
    });
});

let passed = 0, failed = 0;
function check(what, ok, detail) {
    if (ok) passed++;
    else failed++;
    console.log(`${ok ? 'ok' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
}

// The canvas's pixels: how many differ from black, and where the ship's hull
// colour (170, 190, 225) lies on average in the field below the HUD (whose
// spare ships share the colour).
function canvasFacts() {
    const HUD = 40;
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0, hull = 0, hx = 0, hy = 0;
    for (let i = 0; i < data.length; i += 4) {
        if (data[i] || data[i + 1] || data[i + 2]) lit++;
        const p = i / 4, y = Math.floor(p / canvas.width);
        if (y >= HUD && data[i] === 170 && data[i + 1] === 190 && data[i + 2] === 225) {
            hull++;
            hx += p % canvas.width;
            hy += y;
        }
    }
    return { lit, hull, x: hull ? hx / hull : 0, y: hull ? hy / hull : 0, frames: Module.korvoFrames || 0 };
}

// The facts once the ship is in sight (it blinks while it is new).
// The facts once the ship is in sight (it blinks while it is new), with the
// canvas of that moment written to the file shot.
async function shipInSight(tab, shot) {
    const seen = `(() => { const f = (${canvasFacts})(); if (f.hull <= 50) return false;
        f.png = document.getElementById('canvas').toDataURL('image/png'); return f; })()`;
    const handle = await tab.waitForFunction(seen, null, { timeout: 20000, polling: 'raf' }).catch(() => null);
    const facts = handle ? await handle.jsonValue() : await tab.evaluate(canvasFacts);
    if (facts.png) fs.writeFileSync(shot, Buffer.from(facts.png.split(',')[1], 'base64'));
    return facts;
}

async function waitFrames(tab, n, seconds) {
    const start = await tab.evaluate(() => Module.korvoFrames || 0);
    await tab.waitForFunction((target) => (Module.korvoFrames || 0) >= target, start + n, { timeout: seconds * 1000 });
}

async function main() {
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/game/index.html`;
    const browser = await chromium.launch({
        executablePath,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
    try {
        const tab = await browser.newPage({ viewport: { width: 700, height: 720 } });
        await tab.goto(url);
        // The title screen: the program has drawn and shown frames.
        await tab.waitForFunction(() => (Module.korvoFrames || 0) > 20, null, { timeout: 60000 });
        const canvas = tab.locator('#canvas');
        const title = await tab.evaluate(canvasFacts);
        await canvas.screenshot({ path: path.join(outDir, 'title.png') });
        check('the title screen is drawn', title.lit > 10000, `${title.lit} pixels lit`);

        const t0 = Date.now();
        const f0 = await tab.evaluate(() => Module.korvoFrames);
        await tab.waitForTimeout(2000);
        const f1 = await tab.evaluate(() => Module.korvoFrames);
        console.log(`frame rate: ${((f1 - f0) * 1000 / (Date.now() - t0)).toFixed(1)} frames a second on the title screen`);

        // Space starts the game (once it is let go): the ship is shown.
        await tab.keyboard.down('Space');
        await tab.waitForTimeout(300);
        await tab.keyboard.up('Space');
        const game = await shipInSight(tab, path.join(outDir, 'game.png'));
        check('Space starts the game and shows the ship', game.hull > 50, `${game.hull} hull pixels`);

        // Holding the down arrow flies the ship down.
        await tab.keyboard.down('ArrowDown');
        await waitFrames(tab, 15, 20);
        await tab.keyboard.up('ArrowDown');
        await waitFrames(tab, 2, 20);
        const moved = await shipInSight(tab, path.join(outDir, 'moved.png'));
        check('the down arrow moves the ship down', moved.hull > 50 && moved.y - game.y > 20,
            `from y ${game.y.toFixed(1)} to ${moved.y.toFixed(1)}`);

        // Output, reports and files of a program that prints.
        await tab.goto(url.replace('/game/', '/files/'));
        await tab.waitForFunction(() => document.getElementById('output').textContent.includes('ended with status'),
            null, { timeout: 60000 });
        const output = await tab.evaluate(() => document.getElementById('output').textContent);
        const reports = await tab.evaluate(() =>
            Array.from(document.querySelectorAll('#output .report')).map((e) => e.textContent).join(''));
        check('what the program prints is shown under the canvas', output.includes('after the report'),
            output.includes('after the report') ? '' : output);
        check('a file the program names is packaged', output.includes('packaged: from the package'));
        check('a file the program writes can be read back', output.includes('written and read back: kept in the page'));
        check('a file named only by a name made at run time is not packaged', output.includes('unpackaged: 0'));
        check('a report is shown as one', reports.includes('undefinedfunction'),
            reports.includes('undefinedfunction') ? '' : reports);

        // A click on the canvas, where the program's display has its pixels.
        await tab.goto(url.replace('/game/', '/mouse/'));
        const said = (text) => tab.waitForFunction((t) => document.getElementById('output').textContent.includes(t),
            text, { timeout: 60000 });
        await said('ready');
        const box = await tab.locator('#canvas').boundingBox();
        await tab.mouse.move(box.x + 100, box.y + 50);
        await tab.mouse.down();
        await said('pressed').catch(() => {});
        await tab.mouse.up();
        const clicked = await tab.evaluate(() => document.getElementById('output').textContent);
        check('a click on the canvas is the left button where it was', clicked.includes('pressed 1 at 100 50'),
            clicked.includes('pressed 1 at 100 50') ? '' : clicked);
    } finally {
        await browser.close();
        server.close();
    }
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
}

main().catch((e) => {
    console.log('FAIL ' + (e && e.stack ? e.stack : e));
    server.close();
    process.exit(1);
});
