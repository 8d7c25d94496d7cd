// watch_browser.cjs: the watch page in headless Chromium (playwright-core on
// the installed browser), against the server watch_browser.sh started.
//
//   node watch_browser.cjs BASE SCORE WORK SHOTS
//
// BASE serves /watch/1, a verified replay whose verifier's score is SCORE;
// WORK holds diverging.qvr and damaged.qvr, hostile bytes the test puts in
// place of the replay, and receives web-600.png, the canvas at update 600;
// SHOTS receives watch.png and watch_phone.png.
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium, devices } = require('playwright-core');

const [base, expectedScore, work, shots] = process.argv.slice(2);
const ARGS = ['--no-sandbox', '--disable-gpu', '--use-gl=swiftshader', '--enable-unsafe-swiftshader',
              '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'];
const PLAY_TIMEOUT_MS = 120000;

function check(ok, what) {
  if (!ok) throw new Error(what);
}

// The body's data attributes and the message, read through the debugging
// protocol (the page's policy allows no evaluated strings of its own).
async function surface(page) {
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    update: Number(document.body.dataset.update),
    score: document.body.dataset.score,
    message: document.getElementById('message').textContent,
  }));
}

async function until(page, states, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const s = await surface(page);
    if (states.includes(s.state)) return s;
    check(Date.now() < deadline, `still ${s.state} at update ${s.update}, waiting for ${states}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A page that records policy violations and script errors.
async function open(context, url, replayFile) {
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push('error: ' + e.message));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/.test(m.text())) page.problems.push(m.text());
  });
  if (replayFile) {
    await page.route('**/replays/1.qvr', (route) =>
      route.fulfill({ status: 200, contentType: 'application/octet-stream',
                      body: fs.readFileSync(path.join(work, replayFile)) }));
  }
  await page.goto(base + url);
  return page;
}

async function playsToTheVerifiedScore(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const start = Date.now();
  const page = await open(context, '/watch/1?speed=16&autoplay=1');
  const first = await until(page, ['playing', 'ended', 'diverged'], 30000);
  const startMs = Date.now() - start;
  check(first.state !== 'diverged', 'the verified replay diverged: ' + first.message);
  const end = await until(page, ['ended', 'diverged'], PLAY_TIMEOUT_MS);
  check(end.state === 'ended', `ended as ${end.state}: ${end.message}`);
  check(end.score === expectedScore, `the page's score ${end.score}, the verifier's ${expectedScore}`);
  check(end.message.includes(expectedScore), 'the final score is not shown: ' + end.message);
  check(page.problems.length === 0, 'problems: ' + page.problems.join('; '));
  console.log(`played to the end: score ${end.score} after ${end.update} updates; playing ${startMs} ms after opening`);
  await context.close();
}

async function hostileBytesShowDivergedWithoutAScore(browser) {
  const context = await browser.newContext();
  for (const [file, says] of [['diverging.qvr', 'diverged at update'], ['damaged.qvr', 'cannot be shown']]) {
    const page = await open(context, '/watch/1?speed=16&autoplay=1', file);
    const end = await until(page, ['ended', 'diverged'], PLAY_TIMEOUT_MS);
    check(end.state === 'diverged', `${file}: ended as ${end.state}`);
    check(end.score === '', `${file}: shows a score (${end.score})`);
    check(end.message.includes(says), `${file}: message ${end.message}`);
    console.log(`${file}: ${end.message}`);
    await page.close();
  }
  await context.close();
}

async function controlsKeysAndSeekingKeepTheVerifiedGame(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await open(context, '/watch/1');
  const idle = await surface(page);
  check(idle.state === 'paused' && idle.update === 0, 'without autoplay the page is ' + idle.state);
  // The first press starts the player; the game's first frame follows.
  const pressed = Date.now();
  await page.keyboard.press(' ');
  for (let s = await surface(page); s.update === 0; s = await surface(page)) {
    check(Date.now() - pressed < 30000 && s.state !== 'diverged', 'no first frame: ' + s.state);
    await new Promise((r) => setTimeout(r, 10));
  }
  console.log(`first frame ${Date.now() - pressed} ms after the press of Space`);
  await page.keyboard.press(' ');
  check((await surface(page)).state === 'paused', 'Space did not pause');
  await page.keyboard.press('ArrowRight');  // five seconds on
  const on = await surface(page);
  check(on.update >= 290 && on.update <= 310, 'ArrowRight seeked to ' + on.update);
  await page.keyboard.press('ArrowLeft');
  const back = await surface(page);
  check(back.update < on.update, 'ArrowLeft did not seek back: ' + back.update);
  await page.keyboard.press('4');
  check(await page.getAttribute('[data-speed="4"]', 'aria-pressed') === 'true', 'key 4 did not set 4x');
  await page.keyboard.press(' ');
  check((await surface(page)).state === 'playing', 'Space did not play');
  await page.click('#play');
  check((await surface(page)).state === 'paused', 'the button did not pause');
  await page.evaluate(() => {
    const bar = document.getElementById('progress');
    bar.value = '600';
    bar.dispatchEvent(new Event('change'));
  });
  check((await surface(page)).update === 600, 'the progress bar did not seek to 600');
  await page.screenshot({ path: path.join(shots, 'watch.png') });
  // The canvas at its own 640 x 480, for comparing with the desktop's frame.
  await page.evaluate(() => {
    const c = document.getElementById('canvas');
    c.style.setProperty('width', '640px', 'important');
    c.style.setProperty('height', '480px', 'important');
    c.style.setProperty('position', 'fixed');  // on whole pixels
    c.style.setProperty('left', '0');
    c.style.setProperty('top', '0');
  });
  await page.locator('#canvas').screenshot({ path: path.join(work, 'web-600.png') });
  // After seeking back and forth the game still meets every checkpoint.
  await page.keyboard.press(' ');
  const end = await until(page, ['ended', 'diverged'], PLAY_TIMEOUT_MS);
  check(end.state === 'ended' && end.score === expectedScore,
        `after seeking it ended as ${end.state} with ${end.score}: ${end.message}`);
  check(page.problems.length === 0, 'problems: ' + page.problems.join('; '));
  await context.close();
}

async function worksOnAPhone(browser) {
  const context = await browser.newContext({ ...devices['Pixel 5'] });
  const page = await open(context, '/watch/1');
  await page.tap('#play');
  await until(page, ['playing'], 30000);
  await new Promise((r) => setTimeout(r, 3000));
  await page.tap('#play');
  const box = await page.locator('#canvas').boundingBox();
  check(box.width > 300 && box.width <= 393, 'the canvas is not fitted to the phone: ' + box.width);
  await page.screenshot({ path: path.join(shots, 'watch_phone.png') });
  check(page.problems.length === 0, 'problems: ' + page.problems.join('; '));
  await context.close();
}

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
  try {
    await playsToTheVerifiedScore(browser);
    await hostileBytesShowDivergedWithoutAScore(browser);
    await controlsKeysAndSeekingKeepTheVerifiedGame(browser);
    await worksOnAPhone(browser);
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error('FAIL: ' + e.message);
  process.exit(1);
});
