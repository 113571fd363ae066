// MathML to AsciiMath. npm packages only convert the other way, so this is a
// small converter of our own for the MathML that MathJax produces from TeX.

const SYMBOLS = {
  '\u2212': '-', '\u00d7': 'xx', '\u22c5': '*', '\u00b7': '*', '\u2217': '**', '\u00f7': '-:',
  '\u00b1': '+-', '\u2213': '-+', '\u2218': '@', '\u2295': 'o+', '\u2297': 'ox', '\u2299': 'o.',
  '\u2211': 'sum', '\u220f': 'prod', '\u22c0': '^^^', '\u22c1': 'vvv', '\u22c2': 'nnn', '\u22c3': 'uuu',
  '\u2227': '^^', '\u2228': 'vv', '\u2229': 'nn', '\u222a': 'uu',
  '\u2260': '!=', '\u2264': '<=', '\u2265': '>=', '\u2266': '<=', '\u2267': '>=', '\u227a': '-<', '\u227b': '>-',
  '\u2208': 'in', '\u2209': '!in', '\u2282': 'sub', '\u2283': 'sup', '\u2286': 'sube', '\u2287': 'supe',
  '\u2261': '-=', '\u2245': '~=', '\u2248': '~~', '\u221d': 'prop', '\u223c': '~',
  '\u00ac': 'neg', '\u21d2': '=>', '\u21d4': '<=>', '\u2200': 'AA', '\u2203': 'EE', '\u22a5': '_|_', '\u22a4': 'TT',
  '\u22a2': '|--', '\u22a8': '|==',
  '\u222b': 'int', '\u222c': 'iint', '\u222d': 'iiint', '\u222e': 'oint', '\u2202': 'del', '\u2207': 'grad',
  '\u221e': 'oo', '\u2205': 'O/', '\u2135': 'aleph', '\u2234': ':.', '\u2235': ':\'', '\u2220': '/_', '\u25b3': '/_\\',
  '\u2032': '\'', '\u2033': '\'\'', '\u2026': '...', '\u22ef': 'cdots', '\u22ee': 'vdots', '\u22f1': 'ddots',
  '\u2192': 'rarr', '\u2190': 'larr', '\u2191': 'uarr', '\u2193': 'darr', '\u2194': 'harr', '\u21a6': '|->',
  '\u21d0': 'lArr', '\u27f6': 'rarr', '\u27f5': 'larr', '\u27f9': '=>', '\u27fa': '<=>',
  '\u2102': 'CC', '\u2115': 'NN', '\u211a': 'QQ', '\u211d': 'RR', '\u2124': 'ZZ',
  '\u230a': '|__', '\u230b': '__|', '\u2308': '|~', '\u2309': '~|', '\u27e8': '(:', '\u27e9': ':)',
  '\u2329': '(:', '\u232a': ':)', '\u2016': '||', '\u2223': '|',
  '\u03b1': 'alpha', '\u03b2': 'beta', '\u03b3': 'gamma', '\u0393': 'Gamma', '\u03b4': 'delta', '\u0394': 'Delta',
  '\u03b5': 'epsilon', '\u03f5': 'epsilon', '\u025b': 'varepsilon', '\u03b6': 'zeta', '\u03b7': 'eta',
  '\u03b8': 'theta', '\u0398': 'Theta', '\u03d1': 'vartheta', '\u03b9': 'iota', '\u03ba': 'kappa',
  '\u03bb': 'lambda', '\u039b': 'Lambda', '\u03bc': 'mu', '\u03bd': 'nu', '\u03be': 'xi', '\u039e': 'Xi',
  '\u03c0': 'pi', '\u03a0': 'Pi', '\u03c1': 'rho', '\u03c3': 'sigma', '\u03a3': 'Sigma', '\u03c4': 'tau',
  '\u03c5': 'upsilon', '\u03c6': 'phi', '\u03a6': 'Phi', '\u03d5': 'phi', '\u03c7': 'chi', '\u03c8': 'psi',
  '\u03a8': 'Psi', '\u03c9': 'omega', '\u03a9': 'Omega',
  '\u2061': '', '\u2062': '', '\u2063': ',', '\u2064': '+', '\u00a0': ' ',
};

const FUNCTIONS = new Set(['sin', 'cos', 'tan', 'sec', 'csc', 'cot', 'arcsin', 'arccos', 'arctan', 'sinh', 'cosh',
  'tanh', 'sech', 'csch', 'coth', 'exp', 'log', 'ln', 'det', 'dim', 'mod', 'gcd', 'lcm', 'lub', 'glb', 'min', 'max',
  'lim', 'sup', 'inf', 'f', 'g']);

const ACCENTS = { '\u005e': 'hat', '\u02c6': 'hat', '\u00af': 'bar', '\u2015': 'bar', '\u203e': 'bar', '_': 'bar',
  '\u2192': 'vec', '\u20d7': 'vec', '\u007e': 'tilde', '\u02dc': 'tilde', '\u02d9': 'dot', '\u00a8': 'ddot',
  '\u23de': 'obrace', '\u23df': 'ubrace', '\u0332': 'ul' };

function symbol(text) {
  let out = '';
  for (const ch of text) out += ch in SYMBOLS ? SYMBOLS[ch] : ch;
  return out;
}

// Wraps a converted piece in brackets when it is more than one token.
function group(text) {
  const t = text.trim();
  if (t === '') return '{}';
  if (/^[A-Za-z]+$|^[0-9.]+$|^.$/u.test(t)) return t;
  if (/^\(.*\)$/s.test(t) && balanced(t.slice(1, -1))) return t;
  return `(${t})`;
}

function balanced(t) {
  let depth = 0;
  for (const ch of t) {
    if (ch === '(') depth += 1;
    if (ch === ')') { depth -= 1; if (depth < 0) return false; }
  }
  return depth === 0;
}

function kids(node) {
  return Array.from(node.children);
}

function join(parts) {
  let out = '';
  for (const part of parts) {
    if (part === '') continue;
    // Keep words and numbers apart ("sin x", "1 x"); single letters may touch ("dx").
    const before = out.match(/[A-Za-z0-9]+$/);
    const after = part.match(/^[A-Za-z0-9]+/);
    if (before && after && !(/^[A-Za-z]$/.test(before[0]) && /^[A-Za-z]/.test(after[0]) && after[0].length === 1)) {
      out += ' ';
    }
    out += part;
  }
  return out;
}

function convert(node) {
  const name = node.localName;
  const c = kids(node);
  switch (name) {
    case 'math': case 'mrow': case 'mstyle': case 'mpadded': case 'mphantom': case 'semantics':
    case 'mtd': case 'menclose': case 'TeXAtom':
      return join(c.map(convert));
    case 'annotation': case 'annotation-xml': case 'mprescripts': case 'none':
      return '';
    case 'mi': case 'mn': {
      const text = node.textContent;
      if (name === 'mi' && text.length > 1 && !FUNCTIONS.has(text)) return `"${text}"`;
      return symbol(text);
    }
    case 'mo': {
      const text = node.textContent;
      return symbol(text);
    }
    case 'mtext': {
      const text = node.textContent.replace(/\u00a0/g, ' ');
      return text.trim() === '' ? ' ' : `"${text}"`;
    }
    case 'ms':
      return `"${node.textContent}"`;
    case 'mspace':
      return ' ';
    case 'mfrac': {
      if (node.getAttribute('linethickness') === '0') return `((${convert(c[0])}),(${convert(c[1])}))`;
      return `${group(convert(c[0]))}/${group(convert(c[1]))}`;
    }
    case 'msqrt':
      return `sqrt(${join(c.map(convert))})`;
    case 'mroot':
      return `root(${convert(c[1])})(${convert(c[0])})`;
    case 'msup':
      return `${convert(c[0])}^${group(convert(c[1]))}`;
    case 'msub':
      return `${convert(c[0])}_${group(convert(c[1]))}`;
    case 'msubsup':
      return `${convert(c[0])}_${group(convert(c[1]))}^${group(convert(c[2]))}`;
    case 'munder': {
      const base = convert(c[0]);
      const under = c[1] ? c[1].textContent : '';
      if (node.getAttribute('accentunder') === 'true' && under in ACCENTS) return `${ACCENTS[under]}${group(base)}`;
      return `${base}_${group(convert(c[1]))}`;
    }
    case 'mover': {
      const base = convert(c[0]);
      const over = c[1] ? c[1].textContent : '';
      if (over in ACCENTS && (node.getAttribute('accent') === 'true' || c[1].localName === 'mo')) {
        return `${ACCENTS[over]}${group(base)}`;
      }
      return `${base}^${group(convert(c[1]))}`;
    }
    case 'munderover':
      return `${convert(c[0])}_${group(convert(c[1]))}^${group(convert(c[2]))}`;
    case 'mmultiscripts':
      return join(c.map(convert));
    case 'mtable': {
      const rows = c.filter((r) => r.localName === 'mtr' || r.localName === 'mlabeledtr');
      return `[${rows.map((r) => `[${kids(r).map(convert).join(',')}]`).join(',')}]`;
    }
    case 'mtr': case 'mlabeledtr':
      return `[${c.map(convert).join(',')}]`;
    case 'mfenced': {
      const open = node.getAttribute('open') ?? '(';
      const close = node.getAttribute('close') ?? ')';
      return `${symbol(open)}${c.map(convert).join(',')}${symbol(close)}`;
    }
    case 'merror':
      return `"${node.textContent}"`;
    default:
      return join(c.map(convert));
  }
}

// AsciiMath text of a MathML text; empty when it does not parse.
export function mathMLToAsciiMath(mathml) {
  const parsed = new DOMParser().parseFromString(mathml, 'application/xml');
  const root = parsed.documentElement;
  if (!root || root.localName !== 'math' || parsed.getElementsByTagName('parsererror').length) return '';
  return convert(root).replace(/\s+/g, ' ').trim();
}

// The Word flavour of MathML: the same tree with the "mml" prefix that Word
// reads from the clipboard.
export function mathMLForWord(mathml) {
  return mathml
    .replace(/<(\/?)([A-Za-z][\w.-]*)/g, '<$1mml:$2')
    .replace(/\sxmlns="http:\/\/www\.w3\.org\/1998\/Math\/MathML"/, ' xmlns:mml="http://www.w3.org/1998/Math/MathML"');
}
