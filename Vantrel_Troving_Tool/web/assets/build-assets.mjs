// Lays the interface's button images, fonts and their licences out in the
// resources folder:
//   node build-assets.mjs <resources dir> [font file ...]
// Images: every look of every icon in images.json becomes
// images/<name>.svg, the outline icon of @tabler/icons drawn in that look's
// colour at the entry's size. Fonts: the files listed in images.json (paths
// under node_modules) and the extra files given on the command line are
// copied into fonts/. Licences go to licenses/.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, 'node_modules');
const [resources, ...extraFonts] = process.argv.slice(2);
if (!resources) {
  console.error('usage: node build-assets.mjs <resources dir> [font file ...]');
  process.exit(2);
}

const manifest = JSON.parse(readFileSync(join(here, 'images.json'), 'utf8'));
const fail = (message) => {
  console.error(`build-assets: ${message}`);
  process.exit(1);
};

// The icon drawn in one colour at size x size: every currentColor becomes the
// colour, the root's width and height become the size (the view box stays).
export function recolour(svg, colour, size) {
  if (!/^#[0-9A-Fa-f]{6}$/.test(colour)) fail(`bad colour ${colour}`);
  if (!svg.includes('currentColor')) fail('icon has no currentColor to recolour');
  return svg
    .replace(/currentColor/g, colour)
    .replace(/<svg\b[^>]*>/, (root) =>
      root
        .replace(/\swidth="[^"]*"/, ` width="${size}"`)
        .replace(/\sheight="[^"]*"/, ` height="${size}"`)
        .replace(/\sclass="[^"]*"/, ''));
}

const imagesDir = join(resources, 'images');
mkdirSync(imagesDir, { recursive: true });
const written = new Set();
for (const entry of manifest.icons) {
  const source = join(modules, '@tabler/icons/icons/outline', `${entry.icon}.svg`);
  if (!existsSync(source)) fail(`no icon "${entry.icon}"`);
  const svg = readFileSync(source, 'utf8');
  const size = entry.size ?? manifest.size;
  for (const [look, name] of Object.entries(entry.images)) {
    const colour = manifest.looks[look];
    if (!colour) fail(`unknown look "${look}" for ${name}`);
    if (written.has(name)) fail(`image "${name}" is listed twice`);
    written.add(name);
    writeFileSync(join(imagesDir, `${name}.svg`), recolour(svg, colour, size));
  }
}

const fontsDir = join(resources, 'fonts');
mkdirSync(fontsDir, { recursive: true });
for (const font of [...manifest.fonts.map((f) => join(modules, f)), ...extraFonts]) {
  if (!existsSync(font)) fail(`no font file ${font}`);
  copyFileSync(font, join(fontsDir, basename(font)));
}

const licensesDir = join(resources, 'licenses');
mkdirSync(licensesDir, { recursive: true });
for (const [target, source] of Object.entries(manifest.licenses)) {
  const path = join(modules, source);
  if (!existsSync(path)) fail(`no licence file ${path}`);
  copyFileSync(path, join(licensesDir, target));
}
console.log(`build-assets: ${written.size} images, ${manifest.fonts.length + extraFonts.length} fonts`);
