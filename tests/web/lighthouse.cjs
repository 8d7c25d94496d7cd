// lighthouse.cjs: Lighthouse (its default mobile profile) on the installed
// Chromium against pages of the running server; fails when a category
// scores below its floor.
//
//   node lighthouse.cjs REPORTS URL=FLOOR [URL=FLOOR...]
//
// FLOOR is the lowest score (0-100) each of the four categories may have.
// The JSON reports are written into REPORTS for a look at what cost points.
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const chromeLauncher = require('chrome-launcher');

const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];
const FLAGS = ['--headless=new', '--no-sandbox', '--disable-gpu', '--use-gl=swiftshader',
               '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'];

async function audit(url, reports, index) {
  // An ES module: imported by its path, as NODE_PATH finds it.
  const { default: lighthouse } = await import(pathToFileURL(require.resolve('lighthouse')).href);
  const profile = fs.mkdtempSync(path.join(reports, 'profile-'));
  const chrome = await chromeLauncher.launch({ chromePath: '/usr/bin/chromium', chromeFlags: FLAGS,
                                              userDataDir: profile });
  try {
    const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error',
                                           onlyCategories: CATEGORIES });
    fs.writeFileSync(path.join(reports, `lighthouse-${index}.json`), result.report);
    const scores = {};
    for (const id of CATEGORIES) scores[id] = Math.round(result.lhr.categories[id].score * 100);
    const lost = Object.values(result.lhr.audits)
      .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'informative' &&
                     a.scoreDisplayMode !== 'manual' && a.scoreDisplayMode !== 'notApplicable')
      .map((a) => `${a.id} ${a.displayValue || a.score}`);
    return { scores, lost };
  } finally {
    await chrome.kill();
  }
}

(async () => {
  const [reports, ...pages] = process.argv.slice(2);
  let failed = false;
  for (const [i, page] of pages.entries()) {
    const cut = page.lastIndexOf('=');
    const url = page.slice(0, cut);
    const floor = Number(page.slice(cut + 1));
    const { scores, lost } = await audit(url, reports, i);
    const low = CATEGORIES.filter((id) => scores[id] < floor);
    console.log(`${url}: ${CATEGORIES.map((id) => `${id} ${scores[id]}`).join(', ')} (floor ${floor})`);
    if (low.length) {
      failed = true;
      console.log(`  below ${floor}: ${low.join(', ')}; audits that cost points: ${lost.join('; ')}`);
    }
  }
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error('FAIL: ' + (e.stack || e.message));
  process.exit(1);
});
