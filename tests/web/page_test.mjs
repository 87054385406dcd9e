// The page in Debian's chromium (headless, through puppeteer-core) against
// a real `quorvel serve` on SQLite on loopback: the gate, a tap counted by
// the service and shown, two pages seeing each other's reactions, a phone's
// and a desktop's viewport, the service stopped and started; and the
// camera (Chromium's fake camera fed a clip of a QR code made here with
// libqrencode and FFmpeg): a valid sync code, an unknown one, a speaker's
// page link, and the camera let go while the page is hidden. The page's
// settings come from the service's settings file, not the built file.
// Usage: node page_test.mjs QUORVEL_BINARY PAGE_FOLDER SCENES_FOLDER
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { at, desktop, entered, hall, HEART, join, launch, phone, press, sleep, state, typeCode, until } from './page_harness.mjs';

const [quorvel, pageFolder, scenes] = process.argv.slice(2).map((p) => path.resolve(p));
// The website differs from the one `make web` wrote into the page's
// config.json: the page follows the service's settings.
const website = 'https://talks.example.net';
const service = hall({ quorvel, pageFolder, scenes, prefix: 'quorvel-page-', website });
const { work, run } = service;
// A clip for Chromium's fake camera: a QR code of `text` on a white 640 x
// 480 picture, one second at 10 frames a second (Chromium plays it in a loop).
const clip = (name, text) => {
  const png = path.join(work, `${name}.png`);
  const y4m = path.join(work, `${name}.y4m`);
  execFileSync('qrencode', ['-s', '8', '-m', '4', '-o', png, text]);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-loop', '1', '-i', png, '-vf',
    'pad=640:480:(ow-iw)/2:(oh-ih)/2:color=white', '-r', '10', '-t', '1', '-pix_fmt', 'yuv420p', y4m]);
  return y4m;
};
const SYNC_CODE = 'EVT-7781';
run('codes', 'add', SYNC_CODE);

const heartTally = () => Number(JSON.parse(run('db', 'get', 'reaction', 'heart')).heart);

let passed = 0;
let failed = 0;
const check = async (name, fn) => {
  const started = Date.now();
  try {
    await fn();
    passed += 1;
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}: ${error.message}`);
  }
};

const SYNC = [380, 1490]; // the main scene's sync button, beside the harness's CODE, ENTER and HEART
const RESET = [830, 1260]; // the success panel's Reset

const open = async (browser, viewport) => {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.setViewport(viewport);
  // The camera's tracks as the page got them, to see when it lets them go.
  await page.evaluateOnNewDocument(() => {
    window.cameraTracks = [];
    const media = navigator.mediaDevices;
    if (!media) return;
    const real = media.getUserMedia.bind(media);
    media.getUserMedia = async (constraints) => {
      const stream = await real(constraints);
      window.cameraTracks.push(...stream.getVideoTracks());
      return stream;
    };
  });
  await page.goto(service.url);
  await entered(page);
  return page;
};

await service.start();
const browsers = [];
const begun = Date.now();
try {
  browsers.push(await launch(work, 'phone'));
  const a = await open(browsers[0], phone);
  await check('the page\'s settings are the service\'s, with no secret', async () => {
    const got = await a.evaluate(() => fetch('config.json').then((r) => r.text()));
    const config = JSON.parse(got);
    if (config.website !== website) throw new Error(`website ${config.website}`);
    if (got.includes('40917735521') || got.includes('hall.db')) throw new Error(`a secret in ${got}`);
  });
  await check('a wrong access code is refused (phone viewport, touch)', async () => {
    await typeCode(a, '12345678901');
    await until('"No Credential"', async () => (await state(a)).texts.message === 'No Credential');
    const s = await state(a);
    if (s.scene !== 'entry') throw new Error(`scene ${s.scene}`);
    if (s.texts.code !== '•'.repeat(11)) throw new Error(`the code shows as ${s.texts.code}`);
  });
  await check('the right access code opens the main scene', () => join(a));

  browsers.push(await launch(work, 'desktop'));
  const b = await open(browsers[1], desktop);
  await check('a second page joins (desktop viewport, mouse)', () => join(b));

  await check('a tap on heart: the service counts one more and the page shows it', async () => {
    const before = heartTally();
    await until('the room\'s heart total', async () => (await state(a)).texts.heartTally === String(before));
    await press(a, ...HEART);
    await until('the service\'s tally', () => heartTally() === before + 1);
    await until('the count shown', async () => (await state(a)).texts.heartTally === String(before + 1));
  });

  await check('a tap on one page floats a room emoji on the other', async () => {
    await until('no room emoji on the second page', async () => (await state(b)).room_emoji === 0, 20000);
    await press(a, ...HEART);
    await until('a room emoji on the second page', async () => (await state(b)).room_emoji > 0);
  });

  // The camera: one browser a clip, each on a phone's viewport.
  const scanning = async (name, text) => {
    const browser = await launch(work, name, clip(name, text));
    browsers.push(browser);
    const page = await open(browser, phone);
    await join(page);
    await until('the scanned text', async () => (await state(page)).texts.scanned === text);
    return page;
  };
  let validPage = null;
  await check('the camera shows a valid sync code, then the success panel', async () => {
    const page = validPage = await scanning('valid', SYNC_CODE);
    await press(page, ...SYNC);
    await until('the success panel', async () => {
      const s = await state(page);
      return s.texts.syncResult === 'ACTIVATE' && Math.abs((s.scales.success ?? 1) - 0.2) < 1e-6;
    });
    if ((await state(page)).scales.wrong !== 0) throw new Error('the wrong-code panel shows too');
  });
  await check('the page hidden lets the camera go; shown again, it has the camera again', async () => {
    const page = validPage;
    const tracks = () => page.evaluate(() => window.cameraTracks.map((t) => t.readyState));
    const first = await tracks();
    if (first.join() !== 'live') throw new Error(`tracks ${first}`);
    // Another tab in front: the page is hidden.
    const other = await page.browser().newPage();
    await other.bringToFront();
    await until('the track ended', async () => (await tracks()).join() === 'ended');
    await page.bringToFront();
    await other.close();
    await until('a new live track', async () => (await tracks()).join() === 'ended,live');
    // The sync panel's clear reloads the main scene within a frame: the
    // camera is kept.
    await press(page, ...RESET);
    await until('the panel cleared', async () => (await state(page)).scales.success === 0);
    await sleep(500);
    if ((await tracks()).join() !== 'ended,live') throw new Error(`tracks ${await tracks()} after the reload`);
  });
  await check('the camera shows an unknown code, then the wrong-code panel', async () => {
    const page = await scanning('unknown', 'EVT-0000');
    await press(page, ...SYNC);
    await until('the wrong-code panel', async () => {
      const s = await state(page);
      return s.texts.panelState === 'wrong' && Math.abs((s.scales.wrong ?? 1) - 0.4) < 1e-6;
    });
    if ((await state(page)).scales.success !== 0) throw new Error('the success panel shows too');
  });
  await check('the camera shows a speaker\'s page link, then that speaker\'s video plays', async () => {
    const page = await scanning('speaker', `${website}/#/speaker/02`);
    await until('speaker 02\'s panel', async () => {
      const shown = (await state(page)).surfaces;
      return shown.length === 1 && shown[0] === 'speaker02';
    });
    // Its clip's element plays, with its sound, and moves on; the others' stay paused.
    const videos = () => page.evaluate(() => [...document.querySelectorAll('video[id^="video-"]')].map((v) =>
      ({ clip: v.src.split('/').pop(), playing: !v.paused, muted: v.muted, time: v.currentTime })));
    const first = await until('speaker 02\'s clip playing', async () => {
      const all = await videos();
      const own = all.find((v) => v.clip === 'speaker02.mp4');
      return own && own.playing && own.time > 0 ? all : null;
    });
    if (first.length !== 3) throw new Error(`${first.length} video elements`);
    for (const v of first) {
      if (v.clip !== 'speaker02.mp4' && v.playing) throw new Error(`${v.clip} plays too`);
      if (v.muted) throw new Error(`${v.clip} is muted`);
    }
    const t0 = first.find((v) => v.clip === 'speaker02.mp4').time;
    await until('the clip moving on', async () => (await videos()).find((v) => v.clip === 'speaker02.mp4').time > t0);
    // Drawn into the canvas at the panel's place (the clip is never black there).
    const [px, py] = at(page, 540, 860);
    await until('the clip\'s picture in the panel', () => page.evaluate((x, y) => {
      const canvas = document.getElementById('screen');
      const k = canvas.width / canvas.clientWidth;
      const [r, g, b] = canvas.getContext('2d').getImageData(Math.round(x * k), Math.round(y * k), 1, 1).data;
      return r + g + b > 120;
    }, px, py));
  });

  await check('the service stopped and started: the page says so, reconnects, goes on', async () => {
    await service.stop();
    const shown = await until('the page saying so', () =>
      a.evaluate(() => { const s = document.getElementById('status'); return s.style.display !== 'none' && s.textContent; }));
    if (!/hall/.test(shown)) throw new Error(`status line "${shown}"`);
    await service.start();
    await until('the status line gone', () => a.evaluate(() => document.getElementById('status').style.display === 'none'));
    const before = heartTally();
    await press(a, ...HEART);
    await until('the tally after the restart', () => heartTally() === before + 1);
    await until('the count shown after the restart', async () => (await state(a)).texts.heartTally === String(before + 1));
  });
} finally {
  for (const browser of browsers) await browser.close();
  await service.close();
}
console.log(`page tests took ${((Date.now() - begun) / 1000).toFixed(1)} s`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
