// What the page's browser test and its benchmark (bench/web) both stand on:
// a real `quorvel serve` on SQLite on loopback serving the page, Debian's
// chromium headless through puppeteer-core, and the page's own state and
// screen as the page reports them.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// `quorvel serve` in a fresh folder of `prefix` (the database made, the
// service not yet started). `serve` adds lines to the settings' [serve];
// `website` is the speakers' site that the service gives the page. The
// first start listens on a port that the system picks (a port of our own
// choosing may be some other connection's); the service says which, and
// every later start takes that one again, so that pages reconnect.
export const hall = ({ quorvel, pageFolder, scenes, prefix, serve = '', website = 'https://event.example.org' }) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const settings = path.join(work, 'hall.toml');
  let port = 0;
  const write = () => fs.writeFileSync(settings, `access_code = "40917735521"
website = "${website}"
scenes = "${scenes}"
[database]
backend = "sqlite"
path = "${path.join(work, 'hall.db')}"
[serve]
listen = "127.0.0.1:${port}"
static = "${pageFolder}"
${serve}`);
  write();
  const run = (...args) => execFileSync(quorvel, ['--settings', settings, ...args], { encoding: 'utf8' });
  run('db', 'init');

  let service = null;
  const running = () => service !== null && service.exitCode === null;
  const start = async () => {
    service = spawn(quorvel, ['--settings', settings, 'serve'], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      service.stdout.on('data', (d) => {
        const listening = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(String(d));
        if (!listening) return;
        if (port === 0) {
          port = Number(listening[1]);
          write();
        }
        resolve();
      });
      service.on('exit', (code) => reject(new Error(`quorvel serve exited with ${code}`)));
    });
  };
  const stop = async () => {
    const exited = new Promise((resolve) => service.on('exit', resolve));
    service.kill('SIGTERM');
    await exited;
  };
  // Stops the service if it runs and removes the folder.
  const close = async () => {
    if (running()) await stop();
    fs.rmSync(work, { recursive: true, force: true });
  };
  // The port and the page's address are known once the service first started.
  return {
    work, settings, run, start, stop, close,
    get port() { return port; },
    get url() { return `http://127.0.0.1:${port}/`; },
  };
};

const findChromium = () => {
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('chromium is not on PATH (scripts/deps installs it)');
};

const chromiumArgs = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];
if (process.getuid && process.getuid() === 0) chromiumArgs.push('--no-sandbox');

// A browser of its own profile `name` in `work`. One browser a page: a page
// in a background tab gets no frames. A clip given: the fake camera shows it
// (else Chromium's own moving test picture).
export const launch = (work, name, camera) => puppeteer.launch({ executablePath: findChromium(), headless: true,
  args: [...chromiumArgs, `--user-data-dir=${path.join(work, name)}`,
    ...(camera ? [`--use-file-for-fake-video-capture=${camera}`] : [])] });

export const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
export const desktop = { width: 1280, height: 800 };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The first truthy value of `fn`, asked again every 50 ms.
export const until = async (what, fn, ms = 15000) => {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
};

export const state = (page) =>
  page.evaluate(() => JSON.parse(window.quorvel.ccall('quorvel_page_state', 'string', [], [])));

// CSS pixels of a point of the scene's 1080 x 1920 screen, fitted to the viewport.
export const at = (page, x, y) => {
  const { width, height } = page.viewport();
  const k = Math.min(width / 1080, height / 1920);
  return [(width - 1080 * k) / 2 + x * k, (height - 1920 * k) / 2 + (1920 - y) * k];
};
export const press = async (page, x, y) => {
  const [px, py] = at(page, x, y);
  if (page.viewport().hasTouch) await page.touchscreen.tap(px, py);
  else await page.mouse.click(px, py);
};

// The entry scene's objects (scenes/entry.json) and the main scene's heart.
export const CODE = [540, 1040];
export const ENTER = [540, 860];
export const HEART = [540, 250 + 300 - 250]; // base at y 250 holds the button 300 - 250 above its centre

export const entered = async (page) => {
  await until('the module', () => page.evaluate(() => Boolean(window.quorvel)));
  await until('the entry scene', async () => (await state(page)).scene === 'entry');
};
export const typeCode = async (page, code) => {
  await press(page, ...CODE);
  await page.evaluate(() => { document.getElementById('typing').value = ''; });
  await page.keyboard.type(code);
  await until('the typed code', async () => (await state(page)).texts.code.length === code.length);
  await press(page, ...ENTER);
};
export const join = async (page) => {
  await typeCode(page, '40917735521');
  await until('the main scene', async () => (await state(page)).scene === 'Quorvel');
};
