// Molecules through RDKit's WebAssembly build. The module is a file beside
// the page ("rdkit.wasm"), read and compiled in the background once
// startChemistry is called, so the page loads without it; drawings that need
// it wait for it (see chemistryReady).
import initRDKitModule from '@rdkit/rdkit';

const WASM_FILE = 'rdkit.wasm';

let rdkit = null;
let failed = false;
const waiting = [];

// Reads the module's bytes. Pages are file: documents, where fetch() is not
// available but a request for a file of the page's own folder is.
function readWasm(receive, fail) {
  const request = new XMLHttpRequest();
  try {
    request.open('GET', new URL(WASM_FILE, document.baseURI).href);
    request.responseType = 'arraybuffer';
  } catch (e) {
    fail();
    return;
  }
  request.onload = () => {
    const ok = (request.status === 200 || request.status === 0) && request.response instanceof ArrayBuffer
      && request.response.byteLength > 0;
    if (ok) receive(request.response);
    else fail();
  };
  request.onerror = fail;
  request.onabort = fail;
  try { request.send(); } catch (e) { fail(); }
}

// Starts loading the toolkit; `done` runs once it is ready (or has failed).
export function startChemistry(done) {
  if (done) waiting.push(done);
  if (rdkit || failed) { flush(); return; }
  if (startChemistry.started) return;
  startChemistry.started = true;
  const fail = () => {
    if (rdkit || failed) return;
    failed = true;
    flush();
  };
  readWasm((buffer) => {
    let bytes = buffer;
    initRDKitModule({
      instantiateWasm(imports, receive) {
        // The toolkit keeps this function for the page's life, and with it
        // whatever it holds: the engine has its own copy of the module once
        // it is compiled, so the bytes are let go here.
        const wire = bytes;
        bytes = null;
        WebAssembly.instantiate(wire, imports).then((result) => receive(result.instance), fail);
        return {};
      },
      print() {},
      printErr() {},
    }).then((module) => { rdkit = module; flush(); }, fail);
  }, fail);
}

function flush() {
  while (waiting.length) {
    try { waiting.shift()(); } catch (e) { /* a listener's fault is its own */ }
  }
}

export function chemistryReady() {
  return rdkit !== null || failed;
}

function withMol(source, fn) {
  if (!rdkit) return null;
  let mol = null;
  try {
    mol = rdkit.get_mol(source);
    if (!mol || !mol.is_valid()) return null;
    return fn(mol);
  } catch (e) {
    return null;
  } finally {
    if (mol) mol.delete();
  }
}

// SVG text of a molecule (SMILES or molfile), or null when it does not parse
// or the toolkit is not there.
export function moleculeSVG(source, width = 300, height = 220) {
  return withMol(source, (mol) => {
    const details = JSON.stringify({ width, height, clearBackground: false });
    return mol.get_svg_with_highlights(details);
  });
}

// The chemistry formats of a molecule.
export function moleculeFormats(source) {
  return withMol(source, (mol) => {
    const out = { smiles: mol.get_smiles(), cxsmiles: mol.get_cxsmiles(), mol: mol.get_molblock() };
    try {
      out.inchi = mol.get_inchi();
      out.inchiKey = out.inchi ? rdkit.get_inchikey_for_inchi(out.inchi) : '';
    } catch (e) {
      out.inchi = '';
      out.inchiKey = '';
    }
    return out;
  });
}
