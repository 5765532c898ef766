// The <quenlo-player> element in headless Chromium: its canvas against
// quenlo-tool snapshot, seeks, playback to the end, the desktop player's
// messages for bad files, the keys, and no request beyond the page's origin.
// QUENLO_TOOL and QUENLO_MAKE_MOVIES name the native programs (CTest sets
// them), QUENLO_WEB_DIR the element's build (build/web by default).
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before, test} from 'node:test';

import {Launch, Serve, WebDir} from './browser.mjs';

// import.meta.dirname needs Node.js 20.11; Debian 12 has 18.
const kSource = fileURLToPath(new URL('../..', import.meta.url));
const kTool = process.env.QUENLO_TOOL ?? join(kSource, 'build/test/tool/quenlo-tool');
const kMakeMovies = process.env.QUENLO_MAKE_MOVIES ?? join(kSource, 'build/test/tests/web_make_movies');
const kDemo = join(kSource, 'samples/demo.vid');

let movies;      // folder of the generated movies
let list;        // what make_movies says of them
let server;
let chromium;
let page;
const foreign = [];   // requests for anything but the page's own origin

before(async () => {
    const web = WebDir();
    movies = mkdtempSync(join(tmpdir(), 'quenlo-web-movies-'));
    list = JSON.parse(execFileSync(kMakeMovies, [movies], {encoding: 'utf8'}));
    server = await Serve({'/': web, '/movies/': movies});
    chromium = await Launch();
    page = await chromium.browser.newPage();
    page.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith(server.origin + '/') && !url.startsWith('data:') && !url.startsWith('blob:'))
            foreign.push(url);
    });
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.goto(`${server.origin}/index.html`);
    await page.evaluate(() => customElements.whenDefined('quenlo-player'));
});

after(async () => {
    await chromium?.close();
    await server?.close();
    if (movies)
        rmSync(movies, {recursive: true, force: true});
});

// --- helpers ---

// The tool's picture of frame n as RGB bytes, read from its 8-bit BMP.
function Snapshot(file, n)
{
    const bmp = execFileSync(kTool, ['snapshot', file, String(n), '-'], {maxBuffer: 1 << 28});
    const width = bmp.readInt32LE(18);
    const height = bmp.readInt32LE(22);
    assert.equal(bmp.readUInt16LE(28), 8);
    const colours = 14 + bmp.readUInt32LE(14);
    const bits = bmp.readUInt32LE(10);
    const stride = (width + 3) & ~3;
    const rgb = Buffer.alloc(width * Math.abs(height) * 3);
    for (let y = 0; y < Math.abs(height); ++y) {
        const row = bits + (height > 0 ? Math.abs(height) - 1 - y : y) * stride;
        for (let x = 0; x < width; ++x) {
            const c = colours + 4 * bmp[row + x];
            const o = 3 * (y * width + x);
            rgb[o] = bmp[c + 2];
            rgb[o + 1] = bmp[c + 1];
            rgb[o + 2] = bmp[c];
        }
    }
    return {width, height: Math.abs(height), rgb};
}

// The player's message for a file, as quenlo-tool (the same words) prints it.
function ToolMessage(file)
{
    const run = spawnSync(kTool, ['info', file], {encoding: 'utf8'});
    assert.equal(run.status, 2, `quenlo-tool info ${file}: ${run.stderr}`);
    return run.stderr.trim();
}

// A fresh element in the page, loaded from `url` or from bytes under `name`;
// resolves to the load's outcome. The element stays in window.player.
async function Open({url, file, name})
{
    const bytes = file ? [...readFileSync(file)] : null;
    return page.evaluate(async (url, bytes, name) => {
        if (window.player?.id !== 'player')   // the page's own stays
            window.player?.remove();
        const player = document.createElement('quenlo-player');
        window.player = player;
        window.errors = 0;
        player.addEventListener('error', () => ++window.errors);
        document.body.append(player);
        if (url)
            player.src = url;
        else
            player.load(new Uint8Array(bytes).buffer, name);
        try {
            await player.ready;
            return {ok: true, frames: player.frameCount, width: player.canvas.width, height: player.canvas.height};
        } catch (error) {
            const shown = player.shadowRoot.querySelector('.message').textContent;
            return {ok: false, message: error.message, shown, isError: error instanceof Error, errors: window.errors};
        }
    }, url ?? null, bytes, name ?? null);
}

// The canvas of window.player at frame n (set through `frame`), as RGB bytes.
async function CanvasAt(n)
{
    const base64 = await page.evaluate((n) => {
        const player = window.player;
        if (n !== undefined)
            player.frame = n;
        const {width, height} = player.canvas;
        const rgba = player.canvas.getContext('2d').getImageData(0, 0, width, height).data;
        let text = '';
        for (let i = 0; i < rgba.length; i += 4)
            text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
        return btoa(text);
    }, n);
    return Buffer.from(base64, 'base64');
}

async function AssertFramesEqual(file, url, numbers)
{
    for (const n of numbers) {
        const expected = Snapshot(file, n);
        const shown = await CanvasAt(n);
        assert.equal(await page.evaluate(() => window.player.frame), n);
        assert.equal(shown.length, expected.rgb.length, `${url} frame ${n}: canvas size`);
        if (!shown.equals(expected.rgb)) {
            let differing = 0;
            let first = -1;
            for (let i = 0; i < shown.length; i += 3) {
                if (shown[i] !== expected.rgb[i] || shown[i + 1] !== expected.rgb[i + 1] || shown[i + 2] !== expected.rgb[i + 2]) {
                    ++differing;
                    if (first < 0)
                        first = i / 3;
                }
            }
            assert.fail(`${url} frame ${n}: ${differing} pixels differ from quenlo-tool snapshot, the first at `
                        + `(${first % expected.width}, ${Math.floor(first / expected.width)})`);
        }
    }
}

// --- the tests ---

test('the page plays the demo: its canvas equals quenlo-tool snapshot at frames all through it', async () => {
    const state = await page.evaluate(async () => {
        window.player = document.getElementById('player');
        await window.player.ready;
        return {frames: window.player.frameCount, frame: window.player.frame, paused: window.player.paused,
                width: window.player.canvas.width, height: window.player.canvas.height};
    });
    assert.deepEqual(state, {frames: state.frames, frame: 1, paused: true, width: 320, height: 200});
    // Frame 1 as loaded, then forward and back across scenes and palettes.
    const count = state.frames;
    const numbers = [2, 3, 10, 57, 58, 120, Math.floor(count / 2), count - 1, count, 1, 200, 199, 31, 32, 33];
    assert.deepEqual(await CanvasAt(), Snapshot(kDemo, 1).rgb);
    await AssertFramesEqual(kDemo, 'demo.vid', numbers.filter((n) => n <= count));
});

test('generated movies: every coding, palette changes and odd sizes equal quenlo-tool snapshot at every frame', async () => {
    const kinds = {run: 0, delta: 0, deltaFromRow: 0, palettes: 0, oddWidths: 0};
    for (const movie of list.filter((m) => m.name.startsWith('random-'))) {
        const file = join(movies, movie.name);
        // Half through the URL, half as bytes handed over (a dropped file).
        const opened = movie.frames % 2 ? await Open({url: `/movies/${movie.name}`})
            : await Open({file, name: movie.name});
        assert.deepEqual(opened, {ok: true, frames: movie.frames, width: movie.width, height: movie.height});
        const numbers = [...Array(movie.frames).keys()].map((i) => i + 1);
        await AssertFramesEqual(file, movie.name, [...numbers, ...numbers.reverse()]);
        for (const kind of ['run', 'delta', 'deltaFromRow', 'palettes'])
            kinds[kind] += movie[kind];
        kinds.oddWidths += movie.width % 4 !== 0;
    }
    // The movies did cover what they are here for.
    for (const [kind, count] of Object.entries(kinds))
        assert.ok(count > 0, `no ${kind} in the generated movies`);
});

test('seeks by frame and by time land on the frame a replay from the first gives', async () => {
    const odd = list.find((m) => m.name === 'odd.vid');
    assert.equal((await Open({url: '/movies/odd.vid'})).ok, true);
    await AssertFramesEqual(join(movies, 'odd.vid'), 'odd.vid',
                            [odd.frames, 1, 75, 74, 33, 32, 64, 65, odd.frames - 1, 2, 100, 99, 31]);

    // play.vid: frame k starts at (k - 1) x 555 samples and lasts 555.
    assert.equal((await Open({url: '/movies/play.vid'})).ok, true);
    const times = await page.evaluate(() => {
        const player = window.player;
        const seen = [];
        for (const seconds of [0, 555 / 11025, 20 * 555 / 11025 - 0.001, 20 * 555 / 11025, 7.5 * 555 / 11025, 99, -1]) {
            player.currentTime = seconds;
            seen.push([player.frame, player.currentTime * 11025]);
        }
        return {seen, duration: player.duration};
    });
    assert.deepEqual(times.seen.map(([frame, at]) => [frame, Math.round(at)]),
                     [[1, 0], [2, 555], [20, 19 * 555], [21, 20 * 555], [8, 7 * 555], [40, 39 * 555], [1, 0]]);
    assert.equal(Math.round(times.duration * 11025), 40 * 555);
});

test('playback reaches ended with frames shown in order, with and without sound', async () => {
    for (const muted of [true, false]) {
        assert.equal((await Open({url: '/movies/play.vid'})).ok, true);
        const run = await page.evaluate(async (muted) => {
            const player = window.player;
            player.muted = muted;
            const shown = [];
            const events = [];
            const context = player.canvas.getContext('2d');
            let heard = 0;   // frames shown while the sound's clock ran
            player.addEventListener('timeupdate', () => {
                shown.push([player.frame, context.getImageData(0, 0, 1, 1).data[0]]);
                heard += player.heardSamples() >= 0;
            });
            for (const name of ['play', 'pause', 'ended'])
                player.addEventListener(name, () => events.push(name));
            const ended = new Promise((done) => player.addEventListener('ended', done));
            const started = performance.now();
            await player.play();
            const playing = !player.paused;
            await Promise.race([ended, new Promise((done) => setTimeout(done, 10000))]);
            return {shown, heard, events, playing, paused: player.paused, frame: player.frame,
                    ms: performance.now() - started};
        }, muted);
        const label = muted ? 'muted' : 'with sound';
        assert.equal(run.playing, true, label);
        assert.deepEqual(run.events, ['play', 'pause', 'ended'], label);
        assert.equal(run.paused, true, label);
        assert.equal(run.frame, 40, label);
        // Every frame painted is the frame the element says, in order (the
        // last one is shown again as the movie ends, as on the desktop); the
        // steady clock shows nearly all of them.
        for (const [frame, red] of run.shown)
            assert.equal(red, 4 * frame, `${label}: frame ${frame} shows another picture`);
        const frames = run.shown.map(([frame]) => frame);
        for (let i = 1; i < frames.length; ++i)
            assert.ok(frames[i] > frames[i - 1] || frames[i] === 40, `${label}: frame ${frames[i]} after ${frames[i - 1]}`);
        assert.equal(frames.at(-1), 40, label);
        const distinct = new Set(frames).size;
        assert.ok(distinct >= (muted ? 20 : 5), `${label}: only ${distinct} frames shown`);
        assert.ok(run.ms >= 1500, `${label}: 2 seconds played in ${run.ms} ms`);
        // With sound the pictures followed the sound as heard; muted, the steady clock.
        if (muted)
            assert.equal(run.heard, 0, label);
        else
            assert.ok(run.heard >= distinct / 2, `${label}: the sound's clock ran for ${run.heard} frames of ${distinct}`);
    }
});

test('bad files give the desktop player\'s messages, in the promise and in the element', async () => {
    const cases = [
        {name: 'bad-block.vid', message: 'Could not parse file "bad-block.vid". Bad block 0 at hex offset 0x0000000F'},
        {name: 'bad-later.vid', message: 'Could not parse file "bad-later.vid". Bad block 1 at hex offset 0x00000310'},
        {name: 'bad-magic.vid', message: 'Could not parse file "bad-magic.vid". Bad header format.'},
        {name: 'bad-short.vid'},
        {name: 'bad-empty.vid', message: 'Could not open file "bad-empty.vid" for reading.'},
        {name: 'bad-name.txt', message: 'This is not a valid .vid file!'},
        {name: 'missing.vid', message: 'Could not open file "missing.vid" for reading.', tool: false},
        {name: 'bad-huge.vid', tool: false, message: 'Could not open file "bad-huge.vid" for reading. '
            + 'A picture of 65535 x 65535 pixels cannot be allocated.'},
    ];
    for (const {name, message, tool = true} of cases) {
        const expected = tool ? ToolMessage(join(movies, name)) : message;
        if (message)
            assert.equal(expected, message);
        for (const way of ['url', 'bytes']) {
            const file = join(movies, name);
            const opened = way === 'url' || name === 'missing.vid' ? await Open({url: `/movies/${name}`})
                : await Open({file, name});
            assert.deepEqual(opened, {ok: false, message: expected, shown: expected, isError: true, errors: 1},
                             `${name} through ${way}`);
        }
    }
    // A refused name keeps the movie that was loaded, as on the desktop.
    assert.equal((await Open({url: '/movies/play.vid'})).ok, true);
    const kept = await page.evaluate(async () => {
        window.player.frame = 5;
        const refused = await window.player.load(new ArrayBuffer(4), 'notes.txt').then(() => 'loaded', (e) => e.message);
        return {refused, frames: window.player.frameCount, frame: window.player.frame};
    });
    assert.deepEqual(kept, {refused: 'This is not a valid .vid file!', frames: 40, frame: 5});
});

test('keys move through the movie while the element has the focus', async () => {
    assert.equal((await Open({file: kDemo, name: 'demo.vid'})).ok, true);
    await page.evaluate(() => window.player.focus());
    const at = () => page.evaluate(() => [window.player.frame, window.player.currentTime]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Period');
    assert.equal((await at())[0], 3);
    await page.keyboard.press('Comma');
    assert.equal((await at())[0], 2);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');   // back from the first frame: the last
    const count = await page.evaluate(() => window.player.frameCount);
    assert.equal((await at())[0], count);
    await page.keyboard.press('Home');
    assert.deepEqual(await at(), [1, 0]);
    await page.keyboard.down('Shift');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.up('Shift');
    const [frame, time] = await at();
    assert.ok(time <= 5 && frame > 1, `Shift+Right went to ${time} s`);
    await page.keyboard.press('ArrowRight');
    assert.ok((await at())[1] > 5, 'the frame after Shift+Right starts past 5 s');
    await page.keyboard.press('End');
    assert.equal((await at())[0], count);
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => window.player.paused), false);
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => window.player.paused), true);
});

test('the negative shows 255 - v of each colour; double size doubles the canvas on screen only', async () => {
    assert.equal((await Open({url: '/movies/odd.vid'})).ok, true);
    const normal = await CanvasAt(17);
    const sized = await page.evaluate(() => {
        window.player.negative = true;
        window.player.doubleSize = true;
        const box = window.player.canvas.getBoundingClientRect();
        return {width: window.player.canvas.width, shown: box.width, rendering: getComputedStyle(window.player.canvas).imageRendering};
    });
    const inverted = await CanvasAt();
    assert.deepEqual(sized, {width: 321, shown: 642, rendering: 'pixelated'});
    assert.ok(inverted.equals(normal.map((v) => 255 - v)));
    await page.evaluate(() => { window.player.negative = false; window.player.doubleSize = false; });
});

test('the page plays a chosen file and a dropped one', async () => {
    const loaded = () => page.evaluate(async () => {
        const player = document.getElementById('player');
        await player.ready;
        return [player.frameCount, player.canvas.width, player.canvas.height];
    });
    const chooser = await page.$('#choose');
    await chooser.uploadFile(join(movies, 'odd.vid'));
    await page.waitForFunction(() => document.getElementById('player').canvas.width === 321);
    assert.deepEqual(await loaded(), [150, 321, 7]);

    const bytes = [...readFileSync(join(movies, 'play.vid'))];
    await page.evaluate((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], 'play.vid'));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
    }, bytes);
    await page.waitForFunction(() => document.getElementById('player').canvas.width === 16);
    assert.deepEqual(await loaded(), [40, 16, 12]);
});

test('nothing but the page\'s own origin was asked for', () => {
    assert.deepEqual(foreign, []);
    assert.ok(server.requests.includes('/quenlo.wasm'));
});
