// The web element's figures beside their limits, measured in one run:
//   size    quenlo.wasm + quenlo-player.js, gzip -9        (limit 150 KB)
//   decode  every frame of the demo decoded ROUNDS times in the page, as
//           speed against bench_web_peer's native run of the same code with
//           the native build's default (fast) paths       (limit >= 0.5 x),
//           and, for comparison, against the native reference path alone
//   load    a 100 MB movie (the demo repeated) in the page against the
//           desktop player's load of the same file       (limit <= 2 x)
// Native and page runs alternate, TIMES each; medians.
//   node bench/web/web_bench.mjs PEER [ROUNDS] [TIMES]
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {gzipSync} from 'node:zlib';

import {Launch, Serve, WebDir} from '../../tests/web/browser.mjs';

const [peer, roundsText = '20', timesText = '5'] = process.argv.slice(2);
if (!peer) {
    console.error('usage: node bench/web/web_bench.mjs BUILD/bench/bench_web_peer [ROUNDS] [TIMES]');
    process.exit(1);
}
const rounds = Number(roundsText);
const times = Number(timesText);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const demo = resolve(import.meta.dirname, '../../samples/demo.vid');

const web = WebDir();
const sizes = ['quenlo.wasm', 'quenlo-player.js'].map((f) => gzipSync(readFileSync(join(web, f)), {level: 9}).length);
const folder = mkdtempSync(join(tmpdir(), 'quenlo-web-bench-'));
const large = join(folder, 'large.vid');
execFileSync(peer, ['write', large, '100']);

const server = await Serve({'/': web, '/movies/': folder});
const chromium = await Launch();
try {
    const page = await chromium.browser.newPage();
    await page.goto(`${server.origin}/index.html`);
    await page.evaluate(() => document.getElementById('player').ready);

    const native = {decode: [], reference: [], load: []};
    const inPage = {decode: [], load: [], fetchAndLoad: []};
    for (let t = 0; t < times; ++t) {
        const run = JSON.parse(execFileSync(peer, ['time', demo, String(rounds), '0'], {encoding: 'utf8'}));
        native.decode.push(run.decodeMs);
        native.reference.push(run.referenceDecodeMs);
        native.load.push(JSON.parse(execFileSync(peer, ['time', large, '0', '1'], {encoding: 'utf8'})).loadMs[0]);

        const figures = await page.evaluate(async (rounds) => {
            const player = document.getElementById('player');
            let start = performance.now();
            player._core._qp_decode_all(player._handle, rounds);
            const decode = performance.now() - start;

            start = performance.now();
            const bytes = await (await fetch('/movies/large.vid')).arrayBuffer();
            const fetched = performance.now();
            await player.load(bytes, 'large.vid');
            const loaded = performance.now();
            // Back to the demo, so the next round decodes it again.
            await player.load(await (await fetch('demo.vid')).arrayBuffer(), 'demo.vid');
            return {decode, load: loaded - fetched, fetchAndLoad: loaded - start};
        }, rounds);
        for (const key of Object.keys(inPage))
            inPage[key].push(figures[key]);
    }

    const decodeSpeed = median(native.decode) / median(inPage.decode);
    const referenceSpeed = median(native.reference) / median(inPage.decode);
    const loadRatio = median(inPage.load) / median(native.load);
    const total = sizes[0] + sizes[1];
    console.log(`size    wasm ${(sizes[0] / 1024).toFixed(1)} KB + js ${(sizes[1] / 1024).toFixed(1)} KB gzip = `
                + `${(total / 1024).toFixed(1)} KB (limit 150 KB) ${total <= 150 * 1024 ? 'ok' : 'OVER'}`);
    console.log(`decode  demo x ${rounds}: native ${median(native.decode).toFixed(1)} ms, page `
                + `${median(inPage.decode).toFixed(1)} ms: ${decodeSpeed.toFixed(2)} x native (limit >= 0.5) `
                + `${decodeSpeed >= 0.5 ? 'ok' : 'SLOW'}; native reference path alone `
                + `${median(native.reference).toFixed(1)} ms: ${referenceSpeed.toFixed(2)} x`);
    console.log(`load    100 MB: native ${median(native.load).toFixed(1)} ms, page ${median(inPage.load).toFixed(1)} ms `
                + `(${median(inPage.fetchAndLoad).toFixed(1)} ms with the fetch): ${loadRatio.toFixed(2)} x native `
                + `(limit <= 2) ${loadRatio <= 2 ? 'ok' : 'SLOW'}`);
} finally {
    await chromium.close();
    await server.close();
    rmSync(folder, {recursive: true, force: true});
}
