// LaTeX text-mode environments that MathJax does not draw: `tabular` and the
// list environments. They become real table and list elements, since the
// colour scripts and the table formats walk table cells and rows.

const ENVIRONMENTS = ['tabular', 'tabular*', 'tabularx', 'array', 'itemize', 'enumerate', 'description'];
const BEGIN = /\\begin\{(tabular\*?|tabularx|itemize|enumerate|description)\}/g;

// Index just past the balanced group that opens at `open` (a '{' or '['), or -1.
function skipGroup(text, open) {
  const opener = text[open];
  const closer = opener === '{' ? '}' : ']';
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '\\') { i += 1; continue; }
    if (ch === opener) depth += 1;
    else if (ch === closer) { depth -= 1; if (depth === 0) return i + 1; }
  }
  return -1;
}

// Finds the \end that closes the environment whose body starts at `from`.
function findEnd(text, name, from) {
  const re = new RegExp(`\\\\(begin|end)\\{${name.replace('*', '\\*')}\\}`, 'g');
  re.lastIndex = from;
  let depth = 1;
  let m;
  while ((m = re.exec(text))) {
    depth += m[1] === 'begin' ? 1 : -1;
    if (depth === 0) return { bodyEnd: m.index, end: re.lastIndex };
  }
  return null;
}

// Splits the text into pieces: {kind: 'text', text} and
// {kind: 'env', name, args, body} for each outermost environment above.
export function splitEnvironments(text) {
  const pieces = [];
  let pos = 0;
  BEGIN.lastIndex = 0;
  let m;
  while ((m = BEGIN.exec(text))) {
    const name = m[1];
    let cursor = BEGIN.lastIndex;
    const args = [];
    // tabular takes a column layout ({..}); tabular* and tabularx a width first.
    const wanted = name === 'tabular' ? 1 : name.startsWith('tabular') ? 2 : 0;
    while (/\s/.test(text[cursor] ?? '')) cursor += 1;
    if (text[cursor] === '[') { const after = skipGroup(text, cursor); if (after > 0) cursor = after; }
    for (let i = 0; i < wanted; i += 1) {
      while (/\s/.test(text[cursor] ?? '')) cursor += 1;
      if (text[cursor] !== '{') break;
      const after = skipGroup(text, cursor);
      if (after < 0) break;
      args.push(text.slice(cursor + 1, after - 1));
      cursor = after;
    }
    const close = findEnd(text, name, cursor);
    if (!close) break; // an unclosed environment stays text
    if (m.index > pos) pieces.push({ kind: 'text', text: text.slice(pos, m.index) });
    pieces.push({ kind: 'env', name, args, body: text.slice(cursor, close.bodyEnd) });
    pos = close.end;
    BEGIN.lastIndex = close.end;
  }
  if (pos < text.length) pieces.push({ kind: 'text', text: text.slice(pos) });
  return pieces;
}

export function hasEnvironment(text) {
  BEGIN.lastIndex = 0;
  const found = BEGIN.test(text);
  BEGIN.lastIndex = 0;
  return found;
}

// Splits at a separator that stands at brace depth 0 and outside nested environments.
function splitTop(text, separator) {
  const parts = [];
  let depth = 0;
  let envDepth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '\\') {
      if (text.startsWith('\\begin{', i)) envDepth += 1;
      else if (text.startsWith('\\end{', i)) envDepth -= 1;
      else if (separator === '\\\\' && text[i + 1] === '\\' && depth === 0 && envDepth === 0) {
        parts.push(text.slice(start, i));
        i += 1;
        start = i + 1;
        continue;
      }
      i += 1;
      continue;
    }
    if (ch === '{') depth += 1;
    else if (ch === '}') depth -= 1;
    else if (ch === separator && depth === 0 && envDepth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

function columnAlignments(columns) {
  const aligns = [];
  const s = columns ?? '';
  for (let i = 0; i < s.length; i += 1) {
    const ch = s[i];
    if (ch === '{') { const after = skipGroup(s, i); i = after > 0 ? after - 1 : s.length; continue; }
    if (ch === 'l') aligns.push('left');
    else if (ch === 'c') aligns.push('center');
    else if (ch === 'r') aligns.push('right');
    else if (ch === 'p' || ch === 'm' || ch === 'b' || ch === 'X') aligns.push('left');
  }
  return aligns;
}

// Reads "\command{a}{b}{c}" at the start of a cell.
function readCommand(text, command, count) {
  const t = text.trim();
  if (!t.startsWith(`\\${command}`)) return null;
  let cursor = command.length + 1;
  const args = [];
  for (let i = 0; i < count; i += 1) {
    while (/\s/.test(t[cursor] ?? '')) cursor += 1;
    if (t[cursor] === '[') { const after = skipGroup(t, cursor); if (after > 0) cursor = after; }
    while (/\s/.test(t[cursor] ?? '')) cursor += 1;
    if (t[cursor] !== '{') return null;
    const after = skipGroup(t, cursor);
    if (after < 0) return null;
    args.push(t.slice(cursor + 1, after - 1));
    cursor = after;
  }
  return { args, rest: t.slice(cursor) };
}

const RULES = /\\(hline|toprule|midrule|bottomrule|cline\{[^}]*\}|cmidrule(\([^)]*\))?\{[^}]*\}|hdashline)/g;

// Builds a table element. `renderCell(text)` gives the cell's inner nodes.
export function buildTabular(env, renderCell) {
  const aligns = columnAlignments(env.name === 'tabular' ? env.args[0] : env.args[1]);
  const table = document.createElement('table');
  table.className = 'tabular';
  const tbody = document.createElement('tbody');
  table.appendChild(tbody);
  const rows = splitTop(env.body, '\\\\');
  let pendingTopRule = false;
  rows.forEach((rowText, index) => {
    const text = index > 0 ? rowText.replace(/^\s*\[[^\]]*\]/, '') : rowText;
    const ruled = text.match(RULES);
    const clean = text.replace(RULES, '');
    if (clean.trim() === '') {
      if (ruled) pendingTopRule = true;
      return;
    }
    const tr = document.createElement('tr');
    if (pendingTopRule || ruled) tr.className = 'ruled';
    pendingTopRule = false;
    let column = 0;
    for (const cellText of splitTop(clean, '&')) {
      const td = document.createElement('td');
      let content = cellText;
      const multi = readCommand(content, 'multicolumn', 3);
      if (multi) {
        const span = parseInt(multi.args[0], 10);
        if (span > 1) td.colSpan = span;
        const a = columnAlignments(multi.args[1])[0];
        if (a) td.style.textAlign = a;
        content = multi.args[2] + multi.rest;
      } else if (aligns[column]) {
        td.style.textAlign = aligns[column];
      }
      const multirow = readCommand(content, 'multirow', 3);
      if (multirow) {
        const span = parseInt(multirow.args[0], 10);
        if (span > 1) td.rowSpan = span;
        content = multirow.args[2] + multirow.rest;
      }
      td.setAttribute('data-source', content.trim());
      for (const node of renderCell(content.trim())) td.appendChild(node);
      tr.appendChild(td);
      column += td.colSpan || 1;
    }
    tbody.appendChild(tr);
  });
  return table;
}

// Builds a list element from itemize / enumerate / description.
export function buildList(env, renderItem) {
  const list = document.createElement(env.name === 'enumerate' ? 'ol' : 'ul');
  list.className = env.name;
  const items = [];
  let depth = 0;
  let start = -1;
  const body = env.body;
  for (let i = 0; i < body.length; i += 1) {
    if (body[i] !== '\\') continue;
    if (body.startsWith('\\begin{', i)) depth += 1;
    else if (body.startsWith('\\end{', i)) depth -= 1;
    else if (depth === 0 && /^\\item(?![A-Za-z])/.test(body.slice(i, i + 6))) {
      if (start >= 0) items.push(body.slice(start, i));
      start = i + 5;
    }
    i += 1;
  }
  if (start >= 0) items.push(body.slice(start));
  for (let text of items) {
    const li = document.createElement('li');
    text = text.trim();
    if (text.startsWith('[')) {
      const after = skipGroup(text, 0);
      if (after > 0) {
        const label = document.createElement('strong');
        label.textContent = `${text.slice(1, after - 1)} `;
        li.appendChild(label);
        text = text.slice(after).trim();
      }
    }
    for (const node of renderItem(text)) li.appendChild(node);
    list.appendChild(li);
  }
  return list;
}

export { ENVIRONMENTS };
