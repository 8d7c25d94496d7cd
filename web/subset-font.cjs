// subset-font.cjs: the web board's font cut to the characters its page can
// show: printable ASCII (the page turns every other byte of a name into
// "?"), the verified mark and the spaces that group digits. The board page
// then waits for some 25 kB of font instead of 700 kB.
//
//   node subset-font.cjs FACE.ttf OUT.ttf     (NODE_PATH: web/package.json's packages)
'use strict';
const fs = require('fs');
const subsetFont = require('subset-font');

const EXTRA = '\u2714\u202f\u00a0';  // heavy check mark, narrow and plain no-break space

(async () => {
  const [face, out] = process.argv.slice(2);
  let text = EXTRA;
  for (let c = 0x20; c < 0x7f; c++) text += String.fromCharCode(c);
  const subset = await subsetFont(fs.readFileSync(face), text, { targetFormat: 'truetype' });
  fs.writeFileSync(out, subset);
})().catch((e) => {
  console.error('subset-font: ' + e.message);
  process.exit(1);
});
