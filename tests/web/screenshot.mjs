// A picture of build/web/index.html playing the demo, 3 seconds in, for the
// README: node tests/web/screenshot.mjs OUT.png (scripts/web --screenshot).
import {Launch, Serve, WebDir} from './browser.mjs';

const out = process.argv[2];
const server = await Serve({'/': WebDir()});
const chromium = await Launch();
try {
    const page = await chromium.browser.newPage();
    await page.setViewport({width: 860, height: 390});
    await page.goto(`${server.origin}/index.html`);
    await page.evaluate(async () => {
        const player = document.getElementById('player');
        await player.ready;
        player.muted = true;
        await player.play();
        await new Promise((done) => setTimeout(done, 3000));
    });
    await page.screenshot({path: out});
} finally {
    await chromium.close();
    await server.close();
}
