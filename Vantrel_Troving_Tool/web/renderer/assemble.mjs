// Lays out the renderer pages: one HTML file per variant with the bundled
// script and the styles inline, and a content security policy that admits
// only that script (by its hash), the page's own folder, data: and blob:;
// beside them the chemistry module, which the pages read in the background.
//   node assemble.mjs <bundled script> <output folder>
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [scriptPath, outDir] = process.argv.slice(2);
if (!scriptPath || !outDir) {
  console.error('usage: node assemble.mjs <bundled script> <output folder>');
  process.exit(2);
}

const require = createRequire(import.meta.url);
const wasmPath = require.resolve('@rdkit/rdkit/RDKit_minimal.wasm');
const script = readFileSync(scriptPath, 'utf8').replace(/<\/(script)/gi, '<\\/$1');
const css = readFileSync(join(here, 'src/page.css'), 'utf8');
const template = readFileSync(join(here, 'src/page.html'), 'utf8');

const hash = createHash('sha256').update(script, 'utf8').digest('base64');
const csp = [
  "default-src 'none'",
  // The chemistry toolkit compiles WebAssembly and builds its bindings with Function.
  `script-src 'sha256-${hash}' 'unsafe-eval'`,
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self' data:",
  "connect-src 'self' data: blob:",
  "media-src 'self' data: blob:",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

mkdirSync(outDir, { recursive: true });
function writeAtomically(target, data) {
  writeFileSync(`${target}.tmp`, data);
  renameSync(`${target}.tmp`, target);
}
writeAtomically(join(outDir, 'rdkit.wasm'), readFileSync(wasmPath));
for (const [name, variant, title] of [['bundle.html', 'default', 'Renderer'], ['bundle-search.html', 'search', 'Search renderer']]) {
  const html = template
    .replace('@VARIANT@', variant)
    .replace('@CSP@', csp)
    .replace('@TITLE@', title)
    .replace('@CSS@', () => css)
    .replace('@SCRIPT@', () => script);
  writeAtomically(join(outDir, name), html);
}
