// The renderer page: the functions the application calls by script, and the
// drawing of an item's text (markdown with math, LaTeX tables and lists,
// molecules) into #content.
import MarkdownIt from 'markdown-it';
import texmath from 'markdown-it-texmath';
import { texToElement, texToMathML, texToSVG, mathStyleSheet } from './math.js';
import { mathMLToAsciiMath, mathMLForWord } from './asciimath.js';
import { splitEnvironments, hasEnvironment, buildTabular, buildList } from './latex.js';
import { startChemistry, chemistryReady, moleculeSVG, moleculeFormats } from './chemistry.js';
import { tableRows, tableToTSV, tableToCSV, tableToMarkdown, tableToHTML } from './tables.js';

const state = {
  text: '',
  align: 'left',
  options: {},
  copyButtonEnabled: false,
  size: { width: 0, height: 0 },
  rendered: false,
  formulas: [],
  molecules: [],
  fontSize: 16,
  flags: { replaceLatex: false, writeMode: false, showDelete: false },
  latexList: null,
};

// --- markdown ---------------------------------------------------------------

// Math found by the markdown parser is collected here and drawn after the
// HTML is built, so formulas are live MathJax nodes and never HTML text.
let pendingMath = [];
let pendingBlocks = [];

const mathEngine = {
  renderToString(tex, options) {
    pendingMath.push({ tex, display: !!options.displayMode });
    return `<span data-vtt-math="${pendingMath.length - 1}"></span>`;
  },
};

const md = new MarkdownIt({ html: false, linkify: false, typographer: false, breaks: false });
md.use(texmath, { engine: mathEngine, delimiters: ['dollars', 'brackets'] });

const CHEMISTRY_FENCES = new Set(['smiles', 'mol', 'molfile', 'sdf', 'molecule']);
const defaultFence = md.renderer.rules.fence;
md.renderer.rules.fence = (tokens, idx, options, env, self) => {
  const token = tokens[idx];
  const info = (token.info || '').trim().split(/\s+/)[0].toLowerCase();
  if (CHEMISTRY_FENCES.has(info)) {
    const source = info === 'smiles' ? token.content.trim() : token.content.replace(/\s+$/, '');
    pendingBlocks.push({ kind: 'molecule', source, block: true });
    return `<div data-vtt-block="${pendingBlocks.length - 1}"></div>`;
  }
  return defaultFence(tokens, idx, options, env, self);
};

const TOKEN = 'VTTBLOCKTOKEN';
const TOKEN_RE = /VTTBLOCKTOKEN(\d+)X/g;

// Text-mode LaTeX that often appears inside table cells and list items.
function textModeToMarkdown(text) {
  return text
    .replace(/\\textbf\{([^{}]*)\}/g, '**$1**')
    .replace(/\\(?:textit|emph)\{([^{}]*)\}/g, '*$1*')
    .replace(/\\(?:text|textrm|textnormal|mbox)\{([^{}]*)\}/g, '$1')
    .replace(/\\([&%#_])/g, '$1')
    .replace(/(^|[^\\])~/g, '$1\u00a0');
}

// Replaces <smiles>..</smiles> tags and environments by tokens; the tokens
// are turned into elements once the markdown is built.
function extractBlocks(text, inline) {
  let out = text.replace(/<smiles(?:\s[^>]*)?>([\s\S]*?)<\/smiles>/gi, (all, smiles) => {
    pendingBlocks.push({ kind: 'molecule', source: smiles.trim(), block: false });
    return `${TOKEN}${pendingBlocks.length - 1}X`;
  });
  if (!hasEnvironment(out)) return out;
  const wrapped = !inline && out.match(/^\s*\\\[([\s\S]*)\\\]\s*$/);
  const pieces = splitEnvironments(wrapped ? wrapped[1] : out);
  out = '';
  for (const piece of pieces) {
    if (piece.kind === 'env') {
      pendingBlocks.push({ kind: 'env', env: piece });
      const token = `${TOKEN}${pendingBlocks.length - 1}X`;
      out += inline ? token : `\n\n${token}\n\n`;
    } else if (wrapped) {
      // Math around a table inside one display formula stays math.
      if (piece.text.trim() !== '') out += `\n\n\\[${piece.text}\\]\n\n`;
    } else {
      out += piece.text;
    }
  }
  return out;
}

function htmlToNodes(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

// Builds the nodes of a text. `inline` renders without paragraphs (table
// cells, list items).
function renderFragment(text, inline) {
  const savedMath = pendingMath;
  const savedBlocks = pendingBlocks;
  pendingMath = [];
  pendingBlocks = [];
  try {
    const source = extractBlocks(inline ? textModeToMarkdown(text) : text, inline);
    const html = inline ? md.renderInline(source) : md.render(source);
    const fragment = htmlToNodes(html);
    const math = pendingMath;
    const blocks = pendingBlocks;
    for (const holder of Array.from(fragment.querySelectorAll('[data-vtt-math]'))) {
      const item = math[Number(holder.getAttribute('data-vtt-math'))];
      holder.replaceWith(mathNode(item.tex, item.display));
    }
    for (const holder of Array.from(fragment.querySelectorAll('[data-vtt-block]'))) {
      holder.replaceWith(blockNode(blocks[Number(holder.getAttribute('data-vtt-block'))]));
    }
    replaceTokens(fragment, blocks);
    return fragment;
  } finally {
    pendingMath = savedMath;
    pendingBlocks = savedBlocks;
  }
}

function replaceTokens(root, blocks) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const hits = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeValue.includes(TOKEN)) hits.push(node);
  }
  for (const node of hits) {
    const parent = node.parentNode;
    const parts = node.nodeValue.split(TOKEN_RE);
    // A paragraph that holds nothing but one block becomes that block.
    if (parent && parent.localName === 'p' && parts.length === 3 && parts[0].trim() === '' && parts[2].trim() === ''
        && parent.childNodes.length === 1) {
      parent.replaceWith(blockNode(blocks[Number(parts[1])]));
      continue;
    }
    const fragment = document.createDocumentFragment();
    parts.forEach((part, i) => {
      if (i % 2 === 1) fragment.appendChild(blockNode(blocks[Number(part)]));
      else if (part !== '') fragment.appendChild(document.createTextNode(part));
    });
    node.replaceWith(fragment);
  }
}

function mathNode(tex, display) {
  const node = texToElement(tex, display);
  state.formulas.push({ tex, display });
  return node;
}

function blockNode(block) {
  if (!block) return document.createTextNode('');
  if (block.kind === 'molecule') return moleculeNode(block.source, block.block);
  const env = block.env;
  if (env.name.startsWith('tabular')) return buildTabular(env, (cell) => Array.from(renderFragment(cell, true).childNodes));
  return buildList(env, (item) => Array.from(renderFragment(item, true).childNodes));
}

function moleculeNode(source, block) {
  const holder = document.createElement(block ? 'div' : 'span');
  holder.className = 'molecule';
  holder.setAttribute('data-source', source);
  state.molecules.push(source);
  if (!chemistryReady()) {
    // Same size as a drawing, so the layout does not move once it is drawn.
    holder.classList.add('pending');
    return holder;
  }
  const svg = moleculeSVG(source);
  if (svg) {
    const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
    if (parsed && parsed.localName === 'svg') holder.appendChild(document.importNode(parsed, true));
  } else {
    holder.classList.add('invalid');
    holder.textContent = source;
  }
  return holder;
}

// --- copy buttons -----------------------------------------------------------

function copyText(text) {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.left = '-10000px';
  document.body.appendChild(area);
  area.select();
  try { document.execCommand('copy'); } catch (e) { /* no clipboard: nothing to do */ }
  area.remove();
}

function addCopyButton(target, textOf) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'copy-button';
  button.textContent = 'Copy';
  button.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    copyText(textOf());
    button.classList.add('copied');
  });
  target.classList.add('copyable');
  target.appendChild(button);
}

function addCopyButtons(root) {
  for (const node of root.querySelectorAll('mjx-container[display="true"]')) {
    addCopyButton(node, () => node.getAttribute('data-tex'));
  }
  for (const table of root.querySelectorAll('table')) {
    const wrapper = document.createElement('div');
    wrapper.className = 'table-wrapper';
    table.replaceWith(wrapper);
    wrapper.appendChild(table);
    addCopyButton(wrapper, () => tableToTSV(tableRows(table)));
  }
  for (const node of root.querySelectorAll('div.molecule')) {
    addCopyButton(node, () => node.getAttribute('data-source'));
  }
}

// --- the content ------------------------------------------------------------

function contentElement() {
  let content = document.getElementById('content');
  if (!content && document.body) {
    content = document.createElement('div');
    content.id = 'content';
    document.body.appendChild(content);
  }
  return content;
}

function measure(content) {
  const rect = content.getBoundingClientRect();
  const width = Math.max(1, Math.ceil(Math.max(rect.width, content.scrollWidth)));
  const height = Math.max(1, Math.ceil(Math.max(rect.height, content.scrollHeight)));
  return { width, height };
}

function parseOptions(value) {
  return value && typeof value === 'object' ? value : {};
}

function draw() {
  const content = contentElement();
  if (!content) return { width: 0, height: 0 };
  state.formulas = [];
  state.molecules = [];
  let fragment;
  try {
    fragment = renderFragment(state.text, false);
  } catch (e) {
    // Whatever goes wrong, the text is still shown, as text.
    fragment = document.createDocumentFragment();
    const p = document.createElement('p');
    p.className = 'render-error';
    p.textContent = state.text;
    fragment.appendChild(p);
  }
  if (!fragment.childNodes.length) {
    const empty = document.createElement('p');
    empty.className = 'empty';
    empty.textContent = '\u200b';
    fragment.appendChild(empty);
  }
  content.replaceChildren(fragment);
  content.style.textAlign = state.align;
  if (state.copyButtonEnabled) addCopyButtons(content);
  state.rendered = chemistryReady() || state.molecules.length === 0;
  if (!state.rendered) {
    startChemistry(() => {
      if (!state.rendered) draw();
    });
  } else {
    releaseRenderWaiters();
  }
  state.size = measure(content);
  return state.size;
}

// The chemistry module starts only when a drawing needs it (above): compiled,
// it holds well over 100 MB in the page's process, which a page that shows no
// molecule never needs, and its start-up holds the page's main thread for a
// while, which a text sent right after the load must not wait for.
// Snapshots of the web view wait here until drawings that need the
// chemistry module are done.
const renderWaiters = [];
function releaseRenderWaiters() {
  while (renderWaiters.length) {
    try { renderWaiters.shift()(); } catch (e) { /* the waiter's own fault */ }
  }
}
function afterRendering(callback) {
  if (typeof callback !== 'function') return false;
  if (state.rendered) callback();
  else renderWaiters.push(callback);
  return true;
}

// setText(text [, alignment], options, copy)
function setText(text, ...rest) {
  let align = 'left';
  if (typeof rest[0] === 'string') align = rest.shift();
  state.text = text == null ? '' : String(text);
  state.align = ['left', 'center', 'right'].includes(align) ? align : 'left';
  state.options = parseOptions(rest[0]);
  state.copyButtonEnabled = !!parseOptions(rest[1]).copyButtonEnabled;
  const size = draw();
  // A drawing that waits for the chemistry module is not measured yet: the
  // caller asks again once isRendered() says so.
  if (!state.rendered) return [true, { width: size.width, height: size.height, pending: true }];
  return [true, { width: size.width, height: size.height }];
}

// --- formats ----------------------------------------------------------------

function formats() {
  const out = [];
  const add = (type, value) => { if (typeof value === 'string' && value !== '') out.push({ type, value }); };
  const o = state.options;
  const formulas = state.formulas;
  if (formulas.length) {
    let mathml = null;
    const mathmlOf = () => {
      if (!mathml) mathml = formulas.map((f) => texToMathML(f.tex, f.display));
      return mathml;
    };
    if (o.include_mathml) add('MathML', mathmlOf().join('\n'));
    if (o.include_mathml_word) add('MathMLWord', mathmlOf().map(mathMLForWord).join('\n'));
    if (o.include_asciimath) add('AsciiMath', mathmlOf().map(mathMLToAsciiMath).join('\n'));
  }
  if (o.include_svg) {
    if (formulas.length) {
      const first = formulas.find((f) => f.display) || formulas[0];
      add('SVG', texToSVG(first.tex, first.display));
    } else if (state.molecules.length) {
      add('SVG', moleculeSVG(state.molecules[0]));
    }
  }
  const content = contentElement();
  const tables = content ? Array.from(content.querySelectorAll('table')).map(tableRows) : [];
  if (tables.length) {
    if (o.include_table_html) add('HTML', tables.map(tableToHTML).join('\n'));
    if (o.include_tsv) add('TSV', tables.map(tableToTSV).join('\n\n'));
    add('CSV', tables.map(tableToCSV).join('\r\n'));
    add('Table-Markdown', tables.map(tableToMarkdown).join('\n\n'));
  }
  if (state.molecules.length && (o.include_smiles || o.include_cxsmiles)) {
    const chem = moleculeFormats(state.molecules[0]);
    if (chem) {
      if (o.include_smiles) add('SMILES', chem.smiles);
      if (o.include_cxsmiles) add('CXSMILES', chem.cxsmiles);
      add('MOL', chem.mol);
      add('INCHI', chem.inchi);
      add('INCHI_KEY', chem.inchiKey);
    }
  }
  return out;
}

// --- the calls --------------------------------------------------------------

let chemistryMaxHeight = null;
function applyChemistryMaxHeight() {
  document.documentElement.style.setProperty('--chemistry-max-height', chemistryMaxHeight == null ? 'none' : `${chemistryMaxHeight}px`);
}

const api = {
  setText,
  warmUp() {
    warmUp();
    return true;
  },
  setFontSize(size) {
    const n = Number(size);
    if (Number.isFinite(n) && n > 0) {
      state.fontSize = n;
      document.documentElement.style.setProperty('--font-size', `${n}px`);
    }
    const content = contentElement();
    if (content) state.size = measure(content);
    return state.fontSize;
  },
  setMaxWidth(width, wrap) {
    const content = contentElement();
    if (!content) return false;
    content.style.maxWidth = String(width);
    content.classList.toggle('wrap', !!wrap);
    state.size = measure(content);
    return true;
  },
  clearMaxWidth() {
    const content = contentElement();
    if (!content) return false;
    content.style.maxWidth = '';
    content.classList.remove('wrap');
    state.size = measure(content);
    return true;
  },
  setChemistryMaxHeight(height) {
    const n = Number(height);
    chemistryMaxHeight = Number.isFinite(n) && n > 0 ? Math.trunc(n) : null;
    applyChemistryMaxHeight();
    return chemistryMaxHeight;
  },
  turnOffMaxHeight() {
    chemistryMaxHeight = null;
    applyChemistryMaxHeight();
    return true;
  },
  getFormats() {
    try {
      return JSON.stringify({ formats: formats() });
    } catch (e) {
      return JSON.stringify({ formats: [] });
    }
  },
  isRendered() { return state.rendered; },
  equationWidth() { return state.size.width; },
  equationHeight() { return state.size.height; },

  // Calls the application does not make; kept cheap and harmless.
  setLatex(text) { return setText(text == null ? '' : `\\[${text}\\]`); },
  addResultJson(result) {
    const text = result && typeof result === 'object' ? (result.text ?? result.latex_styled ?? '') : '';
    return setText(String(text));
  },
  setLatexList(list) { state.latexList = Array.isArray(list) ? list.map(String) : null; return true; },
  getLatexListJson() { return JSON.stringify(state.latexList ?? state.formulas.map((f) => f.tex)); },
  setReplaceLatex(on) { state.flags.replaceLatex = !!on; return state.flags.replaceLatex; },
  setWriteMode(on) { state.flags.writeMode = !!on; return state.flags.writeMode; },
  setShowDelete(on) { state.flags.showDelete = !!on; return state.flags.showDelete; },
  serializeToJson() { return JSON.stringify({ text: state.text, align: state.align }); },
  fromSerializedJson(value) {
    let saved = value;
    try { if (typeof value === 'string') saved = JSON.parse(value); } catch (e) { saved = null; }
    if (!saved || typeof saved !== 'object') return false;
    setText(String(saved.text ?? ''), String(saved.align ?? 'left'), state.options, { copyButtonEnabled: state.copyButtonEnabled });
    return true;
  },
  newImageProcessing() { return api.clear(); },
  onShare() { return false; },
  clear() {
    state.text = '';
    draw();
    return true;
  },
};

// Draws a small text into a detached fragment: the first drawing of a page
// compiles most of the markdown and typesetting code (about three times the
// cost of a later one). The offscreen renderer asks for it when its page is
// ready with nothing to draw (a page woken at the start of a capture), so the
// answer's drawing runs at the speed of a warm page. Nothing of it stays in
// the document or in the page's state.
function warmUp() {
  try {
    renderFragment('x \\( \\frac{a+b}{2} \\geq \\sqrt{ab} \\) \\[ \\int_0^1 x^2 \\, dx \\]', false);
  } catch (e) { /* a warm-up only */ }
}

export function install(variant) {
  for (const [name, fn] of Object.entries(api)) window[name] = fn;
  window.__vttAfterRendering = afterRendering;
  document.documentElement.classList.add(`variant-${variant}`);
  const start = () => {
    if (!document.getElementById('vtt-math-style')) {
      const style = mathStyleSheet();
      if (style) { style.id = 'vtt-math-style'; document.head.appendChild(style); }
    }
    contentElement();
  };
  if (document.body) start();
  else document.addEventListener('DOMContentLoaded', start, { once: true });
}
