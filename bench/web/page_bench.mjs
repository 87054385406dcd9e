// The page in headless chromium against `quorvel serve` on SQLite on
// loopback (bench/README.md, "The attendee's page"):
//   weight   every file the page fetched through the main scene: its bytes
//            in the folder, and as served (Content-Length, Content-Encoding)
//   first    navigation to the first drawing on the screen canvas, fresh
//            cache and warm cache
//   frames   the module's frame (the engine's whole frame, drawing
//            included) in the main scene: idle, tapping, with 40 room emoji
//   scan     zxing-wasm reading the 1280x720 pictures of bench/scan
//            (scan_bench writes them) with the page's settings
// Usage: node page_bench.mjs QUORVEL_BINARY PAGE_FOLDER SCENES_FOLDER SCAN_PICTURES_FOLDER
// (PAGE_BENCH=weight,frames runs only those parts; all four by default)
// puppeteer-core comes from the browser test's modules (tests/web, npm ci),
// and with it the service and the browser (tests/web/page_harness.mjs).
import fs from 'node:fs';
import path from 'node:path';
import { entered, hall, HEART, join, launch as launchIn, phone, press, sleep, state, until } from '../../tests/web/page_harness.mjs';

const [quorvel, pageFolder, scenes, pictures] = process.argv.slice(2).map((p) => path.resolve(p));
const service = hall({ quorvel, pageFolder, scenes, prefix: 'quorvel-page-bench-', serve: 'tap_interval_ms = 0\n' });
await service.start();
const { port } = service;

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, median: q(0.5), p95: q(0.95), max: s[s.length - 1],
    mean: s.reduce((a, b) => a + b, 0) / s.length };
};
const fmt = (x) => x.toFixed(x < 10 ? 2 : 1);

let browsers = 0;
const launch = () => launchIn(service.work, `b${browsers++}`);
const frameTimes = (page) => page.evaluate(() => JSON.parse(window.quorvel.ccall('quorvel_page_frame_times', 'string', [], [])));

const only = (process.env.PAGE_BENCH || 'weight,first,frames,scan').split(',');
const out = [];
try {
  // ---- weight: what the page fetched on the way into the main scene
  if (only.includes('weight')) {
    const browser = await launch();
    const page = await browser.newPage();
    await page.setViewport(phone);
    // As the browser got it: the body's bytes on the wire (Content-Length)
    // and their encoding.
    const fetched = new Map();
    page.on('response', (r) => {
      const u = new URL(r.url());
      if (u.port !== String(port)) return;
      const h = r.headers();
      fetched.set(decodeURIComponent(u.pathname), { sent: Number(h['content-length']), encoding: h['content-encoding'] || '' });
    });
    await page.goto(service.url);
    await entered(page);
    await join(page);
    await sleep(3000);
    let raw = 0;
    let packed = 0;
    out.push('\n| file | bytes in the folder | bytes served | encoding |', '|---|---|---|---|');
    for (const [p, got] of [...fetched].sort()) {
      const file = path.join(pageFolder, p === '/' ? 'index.html' : p);
      if (!fs.existsSync(file)) continue;
      const bytes = fs.statSync(file).size;
      raw += bytes;
      packed += got.sent;
      out.push(`| ${p} | ${bytes} | ${got.sent} | ${got.encoding || 'none'} |`);
    }
    out.push(`| all | ${raw} | ${packed} | |`);
    await browser.close();
  }

  // ---- navigation to the first drawing on the screen canvas
  if (only.includes('first')) {
    const browser = await launch();
    const cold = [];
    const warm = [];
    for (let i = 0; i < 10; ++i) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport(phone);
      await page.evaluateOnNewDocument(() => {
        const proto = CanvasRenderingContext2D.prototype;
        for (const name of ['fillRect', 'fillText', 'drawImage']) {
          const original = proto[name];
          proto[name] = function (...a) {
            if (window.__firstDraw === undefined && this.canvas.id === 'screen') window.__firstDraw = performance.now();
            return original.apply(this, a);
          };
        }
      });
      for (const into of [cold, warm]) {
        await page.goto(service.url);
        into.push(await until('the first drawing', () => page.evaluate(() => window.__firstDraw)));
      }
      await context.close();
    }
    const c = stats(cold);
    const w = stats(warm);
    out.push('\n| navigation to the first drawn frame | median ms | min | max |', '|---|---|---|---|',
      `| fresh cache (10 fresh contexts) | ${fmt(c.median)} | ${fmt(Math.min(...cold))} | ${fmt(c.max)} |`,
      `| warm cache (reload in the same context) | ${fmt(w.median)} | ${fmt(Math.min(...warm))} | ${fmt(w.max)} |`);
    await browser.close();
  }

  // ---- the module's frame in the main scene
  if (only.includes('frames')) {
    const ba = await launch();
    const a = await ba.newPage();
    await a.setViewport(phone);
    await a.goto(service.url);
    await entered(a);
    await sleep(1000);
    await frameTimes(a);
    await sleep(5000);
    const entry = stats(await frameTimes(a));
    await join(a);
    await sleep(3000);
    const sample = async (ms, during) => {
      await frameTimes(a);
      let running = true;
      const work_ = during ? (async () => { while (running) await during(); })() : null;
      await sleep(ms);
      running = false;
      if (work_) await work_;
      return stats(await frameTimes(a));
    };
    out.push('\n| main scene, phone viewport (390 x 844 at 2x) | frames | median ms | mean | p95 | max |',
      '|---|---|---|---|---|---|');
    const row = (what, s) => out.push(`| ${what} | ${s.n} | ${fmt(s.median)} | ${fmt(s.mean)} | ${fmt(s.p95)} | ${fmt(s.max)} |`);
    row('the entry scene, idle (no camera)', entry);
    row('idle (the fake camera\'s 640x480 picture in every frame)', await sample(5000));
    row('tapping heart every 200 ms', await sample(5000, async () => { await press(a, ...HEART); await sleep(200); }));
    // The rest of the room: heart's total raised by 10 every 200 ms (a
    // burst launches at most 8, at most 40 fly, each 2.4 s), so 40 fly here.
    let total = Number(JSON.parse(service.run('db', 'get', 'reaction', 'heart')).heart);
    const others = async () => {
      total += 10;
      service.run('db', 'set', 'reaction', 'heart', JSON.stringify({ heart: String(total) }));
      await sleep(150);
    };
    const end = Date.now() + 20000;
    while ((await state(a)).room_emoji < 40 && Date.now() < end) await others();
    const seen = [];
    await frameTimes(a);
    const stop = Date.now() + 5000;
    while (Date.now() < stop) { await others(); seen.push((await state(a)).room_emoji); }
    const s = stats(await frameTimes(a));
    row(`room emoji flying (${Math.min(...seen)} to ${Math.max(...seen)}, median ${stats(seen).median})`, s);
    await ba.close();
  }

  // ---- zxing-wasm on the bench's 1280x720 pictures
  if (only.includes('scan')) {
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/config.json`);
    await page.addScriptTag({ url: `http://127.0.0.1:${port}/zxing/reader.js` });
    out.push('\n| zxing-wasm, 1280x720 RGBA | found | median ms | mean | p95 |', '|---|---|---|---|---|');
    for (const name of ['1280-code.png', '1280-none.png']) {
      const png = fs.readFileSync(path.join(pictures, name)).toString('base64');
      const r = await page.evaluate(async (b64) => {
        ZXingWASM.prepareZXingModule({ overrides: { locateFile: (p, prefix) => (p.endsWith('.wasm') ? `/zxing/${p}` : prefix + p) } });
        const blob = await (await fetch(`data:image/png;base64,${b64}`)).blob();
        const bitmap = await createImageBitmap(blob);
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(bitmap, 0, 0);
        const full = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
        const half = new ImageData(bitmap.width / 2, bitmap.height / 2);
        for (let y = 0; y < half.height; ++y)
          for (let x = 0; x < half.width; ++x)
            for (let c = 0; c < 4; ++c) half.data[(y * half.width + x) * 4 + c] = full.data[(y * 2 * full.width + x * 2) * 4 + c];
        const options = { formats: ['QRCode'], tryHarder: false, tryRotate: false, tryDownscale: false, maxNumberOfSymbols: 1 };
        const read = async () => {
          // As the page's reader: the full picture, then the half view when it showed nothing.
          const first = (await ZXingWASM.readBarcodes(full, options)).find((x) => x.isValid);
          if (first) return first.text;
          const second = (await ZXingWASM.readBarcodes(half, options)).find((x) => x.isValid);
          return second ? second.text : '';
        };
        for (let i = 0; i < 5; ++i) await read();
        const times = [];
        let text = '';
        for (let i = 0; i < 40; ++i) {
          const t0 = performance.now();
          text = await read();
          times.push(performance.now() - t0);
        }
        return { times, text };
      }, png);
      const s = stats(r.times);
      out.push(`| ${name.replace('.png', '')} | ${r.text ? 'yes' : 'no'} | ${fmt(s.median)} | ${fmt(s.mean)} | ${fmt(s.p95)} |`);
    }
    await browser.close();
  }
} finally {
  await service.close();
}
console.log(out.join('\n'));
