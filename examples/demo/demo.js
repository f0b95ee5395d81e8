// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The demo page's script: sends the two forms with fetch and shows the
// answers of echo.cgi and upload.cgi as tables.  Everything that comes from
// a request or an answer is put into the page as text (textContent), never
// as markup.  Without this script the forms submit as plain HTML forms.
'use strict';

// The header lines that velto_create_response_header() writes.
const HEAD_LINES = ['Content-Type', 'Content-Length', 'Cache-Control'];

function show(id, visible) {
  document.getElementById(id).hidden = !visible;
}

function setText(id, text) {
  document.getElementById(id).textContent = text;
}

// A table cell holding text, or a greyed word when there is no value.
function cell(value, none) {
  const td = document.createElement('td');
  if (value === null || value === undefined) {
    td.textContent = none;
    td.className = 'none';
  } else {
    td.textContent = String(value);
  }
  return td;
}

function digest(hex) {
  const td = cell(hex);
  td.className = 'digest';
  return td;
}

function fillRows(tbody, rows) {
  tbody.replaceChildren(...rows.map((cells) => {
    const tr = document.createElement('tr');
    tr.append(...cells);
    return tr;
  }));
}

// The status line and the library's header lines of a fetch response, one
// a line, as the browser received them.
function headText(response) {
  const lines = ['HTTP ' + response.status + ' ' + response.statusText];
  for (const name of HEAD_LINES) {
    const value = response.headers.get(name);
    if (value !== null)
      lines.push(name + ': ' + value);
  }
  return lines.join('\n');
}

async function readAnswer(response) {
  const text = await response.text();
  let json = null;
  if ((response.headers.get('Content-Type') || '').startsWith('application/json')) {
    try {
      json = JSON.parse(text);
    } catch (e) {
      json = null;
    }
  }
  return {text, json};
}

// Each panel (prefix "parse" or "upload") shows one exchange: a status line,
// then the answer's header lines and body.
function beginExchange(prefix) {
  show(prefix + '-result', true);
  setText(prefix + '-status', 'Sending…');
  setText(prefix + '-head', '');
  setText(prefix + '-body', '');
}

async function showExchange(prefix, response) {
  const answer = await readAnswer(response);
  setText(prefix + '-head', headText(response));
  setText(prefix + '-body', answer.text);
  return answer;
}

// --- Parse a header value --------------------------------------------------

function showParseError(error) {
  show('parse-record', false);
  show('parse-error', true);
  setText('parse-error-code', String(error.code));
  setText('parse-error-name', error.name === null ? '(unknown)' : error.name);
  setText('parse-error-message', error.message);
}

function showRecord(answer, lookupName) {
  show('parse-error', false);
  show('parse-record', true);
  const value = document.getElementById('parse-value');
  value.textContent = answer.content_type === null ? '' : answer.content_type;
  const tbody = document.querySelector('#parse-params tbody');
  fillRows(tbody, answer.params.map((p, i) => [cell(i), cell(p.name), cell(p.value)]));

  const lookup = document.getElementById('parse-lookup');
  lookup.replaceChildren();
  if (answer.lookup === null) {
    lookup.textContent = 'No name given to look up.';
    lookup.dataset.found = '';
    return;
  }
  const call = document.createElement('code');
  call.textContent = 'velto_get_header_param_value(&record, "' + answer.lookup.name + '")';
  const result = document.createElement('code');
  result.id = 'parse-lookup-value';
  if (answer.lookup.value === null) {
    result.textContent = 'NULL';
    result.className = 'none';
    lookup.dataset.found = 'no';
    lookup.append(call, ' returns ', result, ': no parameter of that name.');
  } else {
    result.textContent = answer.lookup.value;
    result.className = 'value';
    lookup.dataset.found = 'yes';
    lookup.append(call, ' returns ', result);
  }
}

async function sendHeader(event) {
  event.preventDefault();
  const text = document.getElementById('header-text').value;
  const name = document.getElementById('lookup-name').value;
  const url = '/cgi-bin/echo.cgi' + (name === '' ? '' : '?lookup=' + encodeURIComponent(name));
  beginExchange('parse');
  let response;
  try {
    response = await fetch(url, {method: 'POST', headers: {'Content-Type': text}, body: ''});
  } catch (e) {
    // A value that is no valid header text (such as one with characters
    // beyond Latin-1) is refused by the browser before anything is sent.
    show('parse-record', false);
    show('parse-error', false);
    setText('parse-status', 'The browser did not send it: ' + e.message);
    return;
  }
  const answer = await showExchange('parse', response);
  if (answer.json !== null && answer.json.error) {
    setText('parse-status', 'The library refused it.');
    showParseError(answer.json.error);
  } else if (answer.json !== null && response.ok) {
    setText('parse-status', answer.json.content_type === null
      ? 'The request arrived without a Content-Type.'
      : 'The library parsed it.');
    showRecord(answer.json, name);
  } else {
    show('parse-record', false);
    show('parse-error', false);
    setText('parse-status', 'echo.cgi answered: ' + answer.text);
  }
}

// --- Upload files --------------------------------------------------------

function paramsText(part) {
  const params = part.content_type_params;
  if (!Array.isArray(params) || params.length === 0)
    return null;
  return params.map((p) => p.name + '=' + p.value).join('; ');
}

async function sendUpload(event) {
  event.preventDefault();
  const form = event.target;
  beginExchange('upload');
  show('upload-parts', false);
  let response;
  try {
    response = await fetch(form.action, {method: 'POST', body: new FormData(form)});
  } catch (e) {
    setText('upload-status', 'The upload failed: ' + e.message);
    return;
  }
  const answer = await showExchange('upload', response);
  if (answer.json === null || !response.ok) {
    setText('upload-status', 'upload.cgi refused it: ' + answer.text);
    return;
  }
  const parts = answer.json.parts;
  setText('upload-status', parts.length + (parts.length === 1 ? ' part' : ' parts') +
    ', boundary ' + answer.json.boundary);
  const tbody = document.querySelector('#upload-parts tbody');
  fillRows(tbody, parts.map((p) => [
    cell(p.name), cell(p.filename, 'none'), cell(p.content_type, 'none'),
    cell(paramsText(p), 'none'), cell(p.size), digest(p.sha256),
  ]));
  show('upload-parts', true);
}

document.getElementById('parse-form').addEventListener('submit', sendHeader);
document.getElementById('upload-form').addEventListener('submit', sendUpload);
