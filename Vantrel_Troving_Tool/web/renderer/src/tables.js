// Tables of the content as data: TSV, CSV (RFC 4180), markdown and HTML.

// The text of a cell: formulas as their TeX between dollars, molecules as
// their source, copy buttons left out.
function cellText(node) {
  let out = '';
  for (const child of node.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      out += child.nodeValue;
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const el = child;
      if (el.localName === 'mjx-container') {
        const tex = el.getAttribute('data-tex') ?? '';
        out += el.getAttribute('data-display') === 'true' ? `$$${tex}$$` : `$${tex}$`;
      } else if (el.classList.contains('molecule')) {
        out += el.getAttribute('data-source') ?? '';
      } else if (el.classList.contains('copy-button')) {
        // not content
      } else if (el.localName === 'br') {
        out += ' ';
      } else {
        out += cellText(el);
      }
    }
  }
  return out;
}

export function tableRows(table) {
  const rows = [];
  for (const tr of table.querySelectorAll('tr')) {
    if (tr.closest('table') !== table) continue;
    const cells = [];
    for (const cell of tr.children) {
      if (cell.localName !== 'td' && cell.localName !== 'th') continue;
      cells.push({
        text: cellText(cell).replace(/\s+/g, ' ').trim(),
        header: cell.localName === 'th',
        colspan: cell.colSpan || 1,
        rowspan: cell.rowSpan || 1,
        align: cell.style.textAlign || '',
      });
    }
    rows.push(cells);
  }
  return rows;
}

// Rows as a rectangular grid of texts: a spanned cell repeats nothing and
// leaves empty texts in the places it covers.
function grid(rows) {
  const out = [];
  const covered = [];
  rows.forEach((row, r) => {
    out[r] = out[r] ?? [];
    let c = 0;
    for (const cell of row) {
      while (covered[r]?.[c]) c += 1;
      for (let dr = 0; dr < cell.rowspan; dr += 1) {
        for (let dc = 0; dc < cell.colspan; dc += 1) {
          covered[r + dr] = covered[r + dr] ?? [];
          covered[r + dr][c + dc] = true;
          out[r + dr] = out[r + dr] ?? [];
          out[r + dr][c + dc] = dr === 0 && dc === 0 ? cell.text : '';
        }
      }
      c += cell.colspan;
    }
  });
  const width = Math.max(0, ...out.map((row) => row.length));
  return out.map((row) => Array.from({ length: width }, (_, i) => row[i] ?? ''));
}

export function tableToTSV(rows) {
  return grid(rows).map((row) => row.map((t) => t.replace(/[\t\r\n]+/g, ' ')).join('\t')).join('\n');
}

function csvField(text) {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function tableToCSV(rows) {
  return grid(rows).map((row) => row.map(csvField).join(',')).join('\r\n');
}

export function tableToMarkdown(rows) {
  const g = grid(rows);
  if (!g.length) return '';
  const cell = (t) => t.replace(/\\/g, '\\\\').replace(/\|/g, '\\|');
  const line = (row) => `| ${row.map(cell).join(' | ')} |`;
  const lines = [line(g[0]), `|${g[0].map(() => ' --- ').join('|')}|`];
  for (const row of g.slice(1)) lines.push(line(row));
  return lines.join('\n');
}

function escapeHTML(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function tableToHTML(rows) {
  const body = rows.map((row) => {
    const cells = row.map((cell) => {
      const tag = cell.header ? 'th' : 'td';
      const attrs = (cell.colspan > 1 ? ` colspan="${cell.colspan}"` : '')
        + (cell.rowspan > 1 ? ` rowspan="${cell.rowspan}"` : '')
        + (cell.align ? ` style="text-align: ${cell.align}"` : '');
      return `<${tag}${attrs}>${escapeHTML(cell.text)}</${tag}>`;
    });
    return `<tr>${cells.join('')}</tr>`;
  });
  return `<table>${body.join('')}</table>`;
}
