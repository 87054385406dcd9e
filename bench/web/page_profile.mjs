// Where the main scene's frames go with the camera on (bench/README.md,
// "The main scene's frame in the module"): the page in headless chromium
// against `quorvel serve` on SQLite on loopback, joined into the main scene
// with Chromium's fake camera, then Chrome's sampling profiler for 4 s:
// each function's own time, the page's drivers' times with what they call,
// and how many QR reads the page handed to zxing-wasm meanwhile.
// Usage: node page_profile.mjs QUORVEL_BINARY PAGE_FOLDER SCENES_FOLDER
// puppeteer-core comes from the browser test's modules (tests/web, npm ci),
// and with it the service (tests/web/page_harness.mjs).
import { createRequire } from 'node:module';
import path from 'node:path';
import { hall } from '../../tests/web/page_harness.mjs';

const require = createRequire(new URL('../../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const [quorvel, pageFolder, scenes] = process.argv.slice(2).map((p) => path.resolve(p));
const service = hall({ quorvel, pageFolder, scenes, prefix: 'quorvel-page-profile-' });
await service.start();
const { work, port } = service;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream', `--user-data-dir=${path.join(work, 'browser')}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await page.goto(`http://127.0.0.1:${port}/`);
  const state = () => page.evaluate(() => (window.quorvel
    ? JSON.parse(window.quorvel.ccall('quorvel_page_state', 'string', [], [])) : {}));
  const until = async (fn) => { for (let i = 0; i < 400 && !(await fn()); ++i) await sleep(50); };
  const at = (x, y) => {
    const k = Math.min(390 / 1080, 844 / 1920);
    return [(390 - 1080 * k) / 2 + x * k, (844 - 1920 * k) / 2 + (1920 - y) * k];
  };
  await until(async () => (await state()).scene === 'entry');
  await page.touchscreen.tap(...at(540, 1040));
  await page.keyboard.type('40917735521');
  await until(async () => ((await state()).texts || {}).code?.length === 11);
  await page.touchscreen.tap(...at(540, 860));
  await until(async () => (await state()).scene === 'Quorvel');
  await sleep(3000);
  await page.evaluate(() => {
    const real = ZXingWASM.readBarcodes;
    window.reads = 0;
    ZXingWASM.readBarcodes = (...a) => { window.reads += 1; return real(...a); };
    window.quorvel.ccall('quorvel_page_frame_times', 'string', [], []);
  });
  const cdp = await page.target().createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await sleep(4000);
  const { profile } = await cdp.send('Profiler.stop');
  const [times, reads] = await page.evaluate(() => [
    JSON.parse(window.quorvel.ccall('quorvel_page_frame_times', 'string', [], [])), window.reads]);
  times.sort((a, b) => a - b);
  console.log(`${times.length} frames, median ${times[times.length >> 1].toFixed(2)} ms, p95 `
    + `${times[Math.floor(times.length * 0.95)].toFixed(2)} ms; ${reads} QR reads handed to zxing-wasm`);

  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const own = new Map();
  const within = new Map();
  profile.samples.forEach((id, i) => {
    const ms = profile.timeDeltas[i] / 1000;
    const f = nodes.get(id).callFrame;
    const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}`;
    own.set(name, (own.get(name) || 0) + ms);
    const seen = new Set();
    for (let x = id; x !== undefined; x = parent.get(x)) {
      const fn = nodes.get(x).callFrame.functionName;
      if (!/^_quorvel_|^(drawImage|getImageData|putImageData)$/.test(fn) || seen.has(fn)) continue;
      seen.add(fn);
      within.set(fn, (within.get(fn) || 0) + ms);
    }
  });
  const table = (m, n) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n)
    .map(([k, v]) => `${v.toFixed(0).padStart(6)} ms  ${k}`).join('\n');
  console.log('\nown time in 4 s:\n' + table(own, 20));
  console.log('\nthe page\'s drivers and the canvas, with what they call:\n' + table(within, 12));
} finally {
  await browser.close();
  await service.close();
}
