// TeX through MathJax 3, synchronously: every TeX package is loaded up front
// (no autoload, no require), so a conversion never waits for a file.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { browserAdaptor } from 'mathjax-full/js/adaptors/browserAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { AllPackages } from 'mathjax-full/js/input/tex/AllPackages.js';
import { SerializedMmlVisitor } from 'mathjax-full/js/core/MmlTree/SerializedMmlVisitor.js';
import { STATE } from 'mathjax-full/js/core/MathItem.js';
import 'mathjax-full/js/util/entities/all.js';

const packages = AllPackages.filter((name) => !['autoload', 'require', 'setoptions'].includes(name));

let doc = null;
const visitor = new SerializedMmlVisitor();

function mathDocument() {
  if (!doc) {
    RegisterHTMLHandler(browserAdaptor());
    doc = mathjax.document(document, {
      InputJax: new TeX({ packages, formatError: (jax, err) => jax.formatError(err) }),
      // Glyphs are kept inside each SVG so that an SVG copied out stands alone.
      OutputJax: new SVG({ fontCache: 'none' }),
    });
  }
  return doc;
}

// The laid-out SVG container (an mjx-container element) of a TeX text.
export function texToElement(tex, display) {
  const node = mathDocument().convert(tex, { display, em: 16, ex: 8, containerWidth: 80 * 16 });
  node.setAttribute('data-tex', tex);
  node.setAttribute('data-display', display ? 'true' : 'false');
  return node;
}

// MathML text of a TeX text.
export function texToMathML(tex, display) {
  const tree = mathDocument().convert(tex, { display, end: STATE.CONVERT });
  return visitor.visitTree(tree);
}

// A stand-alone SVG text of a TeX text (black, sized in ex units like MathJax draws it).
export function texToSVG(tex, display) {
  const node = texToElement(tex, display);
  const svg = node.querySelector('svg');
  if (!svg) return '';
  svg.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  return svg.outerHTML;
}

// The style element MathJax's SVG output needs (containers, display blocks).
export function mathStyleSheet() {
  const d = mathDocument();
  return d.outputJax.styleSheet(d);
}
