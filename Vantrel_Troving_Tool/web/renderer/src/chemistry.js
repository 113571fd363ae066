// Molecules through RDKit's WebAssembly build. The module ships inside the
// page (base64 in an inert script element), so nothing is fetched.
import initRDKitModule from '@rdkit/rdkit';

let rdkit = null;
let failed = false;
const waiting = [];

function wasmBytes() {
  const holder = document.getElementById('rdkit-wasm');
  if (!holder) return null;
  const text = holder.textContent.trim();
  holder.textContent = '';
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// Starts loading the toolkit; `done` runs once it is ready (or has failed).
export function startChemistry(done) {
  if (done) waiting.push(done);
  if (rdkit || failed) { flush(); return; }
  if (startChemistry.started) return;
  startChemistry.started = true;
  let bytes;
  try {
    bytes = wasmBytes();
  } catch (e) {
    bytes = null;
  }
  if (!bytes) { failed = true; flush(); return; }
  initRDKitModule({
    // Compile synchronously where the engine allows it, so the toolkit is
    // ready within the page's own start-up; otherwise asynchronously.
    instantiateWasm(imports, receive) {
      // The toolkit keeps this function for the page's life, and with it
      // whatever it holds: the engine has its own copy of the module's
      // bytes once it is compiled, so this one is let go.
      const wire = bytes;
      bytes = null;
      try {
        const module = new WebAssembly.Module(wire);
        receive(new WebAssembly.Instance(module, imports));
      } catch (e) {
        WebAssembly.instantiate(wire, imports).then((r) => receive(r.instance), () => { failed = true; flush(); });
      }
      return {};
    },
    print() {},
    printErr() {},
  }).then((module) => { rdkit = module; flush(); }, () => { failed = true; flush(); });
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
