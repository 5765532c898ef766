// What the web tests, the web benchmark and the page's screenshot share: a
// static server on the loopback for the built element and the movies, and
// headless Chromium (Debian's, or CHROMIUM) driven by puppeteer-core, which
// never downloads a browser of its own.
import {execFileSync} from 'node:child_process';
import {createReadStream, existsSync, mkdtempSync, rmSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {extname, join, normalize, resolve, sep} from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const kTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.vid': 'application/octet-stream',
};

// The folder scripts/web built, or a clear failure: the web tests never skip.
export function WebDir()
{
    const dir = resolve(process.env.QUENLO_WEB_DIR ?? fileURLToPath(new URL('../../build/web', import.meta.url)));
    for (const file of ['index.html', 'quenlo-player.js', 'quenlo.wasm']) {
        if (!existsSync(join(dir, file)))
            throw new Error(`${join(dir, file)} is missing: run scripts/web first`);
    }
    return dir;
}

// Serves `roots` ({'/': dir, '/movies/': dir}) on 127.0.0.1; every request's
// path is kept in `requests`.
export async function Serve(roots)
{
    const requests = [];
    const server = createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        requests.push(path);
        const prefix = Object.keys(roots).filter((p) => path.startsWith(p)).sort((a, b) => b.length - a.length)[0];
        const root = prefix === undefined ? null : resolve(roots[prefix]);
        const file = root === null ? null : normalize(join(root, path.slice(prefix.length)));
        if (file === null || !(file + sep).startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream',
                                 'Content-Length': statSync(file).size, 'Cache-Control': 'no-store'});
        createReadStream(file).pipe(response);
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {origin, requests, close: () => new Promise((done) => server.close(done))};
}

function FindChromium()
{
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
        } catch {
            // not on PATH
        }
    }
    throw new Error('no chromium on PATH (scripts/web installs it; CHROMIUM names another)');
}

// Headless Chromium with a fresh profile, no network of its own, and sound
// allowed to start without a person's click.
export async function Launch()
{
    const profile = mkdtempSync(join(tmpdir(), 'quenlo-web-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                  '--autoplay-policy=no-user-gesture-required'];
    if (process.getuid?.() === 0)
        args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath: FindChromium(), headless: false, args,
                                            ignoreDefaultArgs: ['--enable-automation'], userDataDir: profile});
    const close = async () => {
        await browser.close();
        rmSync(profile, {recursive: true, force: true});
    };
    return {browser, close};
}
