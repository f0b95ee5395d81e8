// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The demo page's script: sends the header text with fetch and the upload
// with XMLHttpRequest (for its upload progress) and shows the answers of
// echo.cgi and upload.cgi as tables.  Everything that comes from a request
// or an answer is put into the page as text (textContent), never as markup.
// Without this script the forms submit as plain HTML forms.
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

// An answer as both ways of sending give it: status, status text, a header
// lookup and the body text.
async function fromFetch(response) {
  return {
    status: response.status,
    statusText: response.statusText,
    header: (name) => response.headers.get(name),
    text: await response.text(),
  };
}

function fromXhr(xhr) {
  return {
    status: xhr.status,
    statusText: xhr.statusText,
    header: (name) => xhr.getResponseHeader(name),
    text: xhr.responseText,
  };
}

function statusLine(answer) {
  return 'HTTP ' + answer.status + (answer.statusText ? ' ' + answer.statusText : '');
}

// The status line and the library's header lines of an answer, one a line,
// as the browser received them.
function headText(answer) {
  const lines = [statusLine(answer)];
  for (const name of HEAD_LINES) {
    const value = answer.header(name);
    if (value !== null)
      lines.push(name + ': ' + value);
  }
  return lines.join('\n');
}

// Who made an answer.  Both programs answer through
// velto_create_response_header() with "Cache-Control: no-store": in JSON
// ("application/json"), or in plain text ("text/plain") when they refuse a
// request before parsing it.  Anything else comes from the web server
// itself, which answers on its own, with an HTML page, for a request it does
// not pass on to the program (lighttpd: 431 for header fields over 8 KiB,
// 400 for a control byte in a header or in the query) or when the program
// fails.  Returns 'json' (with answer.json set), 'text' or 'server'.
function answerKind(answer) {
  const type = (answer.header('Content-Type') || '').split(';')[0].trim().toLowerCase();
  if (answer.header('Cache-Control') !== 'no-store')
    return 'server';
  if (type === 'application/json') {
    try {
      answer.json = JSON.parse(answer.text);
      if (answer.json !== null && typeof answer.json === 'object')
        return 'json';
    } catch (e) {
      // not the program's JSON
    }
    return 'server';
  }
  return type === 'text/plain' ? 'text' : 'server';
}

// A few words on why the server may have answered so itself.
const SERVER_REASONS = {
  400: 'The server takes no control characters (NUL among them) in a header value or in the query.',
  413: 'The body is larger than the server takes.',
  431: 'The request\'s header fields are longer than the server takes.',
};

function serverSentence(answer, program) {
  const line = statusLine(answer);
  const said = answer.status < 500
    ? 'The web server refused the request before ' + program + ' ran: ' + line + '.'
    : 'The web server answered ' + line + ' in place of ' + program +
      ', which failed or gave no answer.';
  const reason = answer.status < 500 ? SERVER_REASONS[answer.status] : undefined;
  return reason === undefined ? said : said + ' ' + reason;
}

// Each panel (prefix "parse" or "upload") shows one exchange: a status line,
// then the answer's header lines and body.
function beginExchange(prefix) {
  show(prefix + '-result', true);
  setText(prefix + '-status', 'Sending…');
  const note = document.getElementById(prefix + '-note');
  if (note !== null)
    note.textContent = '';
  delete document.getElementById(prefix + '-result').dataset.from;
  show(prefix + '-answer', true);
  setText(prefix + '-head', '');
  setText(prefix + '-body', '');
}

// The browser sent nothing, or no answer came: the sentence says which.
function showNoAnswer(prefix, sentence) {
  show(prefix + '-answer', false);
  document.getElementById(prefix + '-result').dataset.from = 'browser';
  setText(prefix + '-status', sentence);
}

function showExchange(prefix, answer) {
  setText(prefix + '-head', headText(answer));
  setText(prefix + '-body', answer.text);
  answer.kind = answerKind(answer);
  document.getElementById(prefix + '-result').dataset.from =
    answer.kind === 'server' ? 'server' : 'program';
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

// A record as echo.cgi gives it: {value, params, lookup}.
function showRecord(record) {
  show('parse-error', false);
  show('parse-record', true);
  const value = document.getElementById('parse-value');
  value.textContent = record.value === null ? '' : record.value;
  setText('parse-value-empty', value.textContent === '' ? 'the empty string' : '');
  const tbody = document.querySelector('#parse-params tbody');
  fillRows(tbody, record.params.map((p, i) => [cell(i), cell(p.name), cell(p.value)]));

  const lookup = document.getElementById('parse-lookup');
  lookup.replaceChildren();
  if (record.lookup === null || record.lookup === undefined) {
    lookup.textContent = 'No name given to look up.';
    lookup.dataset.found = '';
    return;
  }
  const call = document.createElement('code');
  call.textContent = 'velto_get_header_param_value(&record, "' + record.lookup.name + '")';
  const result = document.createElement('code');
  result.id = 'parse-lookup-value';
  if (record.lookup.value === null) {
    result.textContent = 'NULL';
    result.className = 'none';
    lookup.dataset.found = 'no';
    lookup.append(call, ' returns ', result, ': no parameter of that name.');
  } else {
    result.textContent = record.lookup.value;
    result.className = 'value';
    lookup.dataset.found = 'yes';
    lookup.append(call, ' returns ', result);
  }
}

function hideParseRecord() {
  show('parse-record', false);
  show('parse-error', false);
}

// A header value is made of bytes, and fetch refuses a value that holds a
// character beyond Latin-1 or a NUL, CR or LF.  The sentence says which
// character of the text that is; null when the text holds none of them.
function unsendable(text) {
  for (let i = 0; i < text.length; i++) {
    const c = text.codePointAt(i);
    const where = ' (U+' + c.toString(16).toUpperCase().padStart(4, '0') +
      ', character ' + (i + 1) + ' of the text)';
    if (c > 0xff) {
      return 'The browser did not send it: a header value is sent as bytes, one for each ' +
        'character up to U+00FF (Latin-1), and “' + String.fromCodePoint(c) + '”' + where +
        ' is beyond them.';
    }
    if (c === 0 || c === 0x0a || c === 0x0d) {
      return 'The browser did not send it: a header value may not hold a NUL, CR or LF ' +
        'character, and this one holds one' + where + '.';
    }
  }
  return null;
}

// HTTP drops white space at either end of a header value (fetch already
// does before sending), and an empty Content-Type reaches a CGI program as
// none at all.  Such a text is sent in the query instead, where echo.cgi
// hands it to velto_parse_header() exactly as typed.
function headerCarries(text) {
  return text !== '' && !/^[\t\n\r ]|[\t\n\r ]$/.test(text);
}

async function sendHeader(event) {
  event.preventDefault();
  const text = document.getElementById('header-text').value;
  const name = document.getElementById('lookup-name').value;
  const inQuery = !headerCarries(text);
  const query = [];
  if (inQuery)
    query.push('header=' + encodeURIComponent(text));
  if (name !== '')
    query.push('lookup=' + encodeURIComponent(name));
  const url = '/cgi-bin/echo.cgi' + (query.length === 0 ? '' : '?' + query.join('&'));
  beginExchange('parse');
  let answer;
  try {
    const response = inQuery
      ? await fetch(url)
      : await fetch(url, {method: 'POST', headers: {'Content-Type': text}, body: ''});
    answer = showExchange('parse', await fromFetch(response));
  } catch (e) {
    // fetch throws for a value it will not send, before sending anything,
    // and when no answer came.
    hideParseRecord();
    showNoAnswer('parse', unsendable(text) ??
      'No answer came: the connection to the server failed or was closed.');
    return;
  }
  if (inQuery) {
    const what = text === '' ? 'An empty text'
      : text.trim() === '' ? 'A text of white space only' : 'A text with white space at either end';
    setText('parse-note', what +
      ' cannot be sent as a header value as it is, so it went in the query (header=) and ' +
      'echo.cgi handed it to velto_parse_header() unchanged.');
  }
  const json = answer.kind === 'json' ? answer.json : null;
  const record = json !== null && inQuery ? json.header : json;
  if (answer.kind === 'server') {
    hideParseRecord();
    setText('parse-status', serverSentence(answer, 'echo.cgi'));
  } else if (record && record.error) {
    setText('parse-status', 'The library refused it.');
    showParseError(record.error);
  } else if (record && answer.status === 200) {
    setText('parse-status', !inQuery && record.content_type === null
      ? 'The request arrived without a Content-Type.'
      : 'The library parsed it.');
    showRecord(inQuery ? record : {value: record.content_type, params: record.params,
      lookup: record.lookup});
  } else {
    hideParseRecord();
    setText('parse-status', 'echo.cgi refused the request: ' + answer.text.trim());
  }
}

// --- Upload files --------------------------------------------------------

function paramsText(part) {
  const params = part.content_type_params;
  if (!Array.isArray(params) || params.length === 0)
    return null;
  return params.map((p) => p.name + '=' + p.value).join('; ');
}

// A byte count as people read it.
function sizeText(bytes) {
  if (bytes < 1024)
    return bytes + (bytes === 1 ? ' byte' : ' bytes');
  const [unit, size] = bytes < 1024 * 1024 ? ['KiB', 1024] : ['MiB', 1024 * 1024];
  return (bytes / size).toFixed(1) + ' ' + unit;
}

// The bar follows the upload events of the request: indeterminate until
// the first, then the bytes of the body sent so far.
function showProgress(loaded, total) {
  const bar = document.getElementById('upload-progress');
  bar.max = total;
  bar.value = loaded;
  setText('upload-progress-text', sizeText(loaded) + ' of ' + sizeText(total) + ' sent (' +
    (total === 0 ? 100 : Math.floor(loaded * 100 / total)) + '%)');
}

function showUploadAnswer(answer) {
  showExchange('upload', answer);
  if (answer.kind === 'server') {
    setText('upload-status', serverSentence(answer, 'upload.cgi'));
    return;
  }
  if (answer.kind !== 'json' || answer.status !== 200 || !Array.isArray(answer.json.parts)) {
    setText('upload-status', 'upload.cgi refused it: ' + answer.text.trim());
    return;
  }
  const parts = answer.json.parts;
  setText('upload-status', parts.length + (parts.length === 1 ? ' part' : ' parts') +
    ', boundary ' + answer.json.boundary);
  const tbody = document.querySelector('#upload-parts tbody');
  fillRows(tbody, parts.map((p) => [
    cell(p.name), cell(p.filename, 'none'), cell(p.content_type, 'none'),
    cell(paramsText(p), 'none'), cell(p.size), digest(p.sha256),
    cell(p.stored_as, 'not stored'),
  ]));
  show('upload-parts', true);
}

function sendUpload(event) {
  event.preventDefault();
  const form = event.target;
  beginExchange('upload');
  show('upload-parts', false);
  const bar = document.getElementById('upload-progress');
  bar.removeAttribute('value');
  bar.removeAttribute('max');
  setText('upload-progress-text', '');
  show('upload-sending', true);

  const xhr = new XMLHttpRequest();
  xhr.open('POST', form.action);
  // Upload events fire only for listeners added before send().
  xhr.upload.addEventListener('progress', (e) => {
    if (e.lengthComputable)
      showProgress(e.loaded, e.total);
  });
  xhr.upload.addEventListener('load', () => {
    setText('upload-status', 'Sent; waiting for the answer…');
  });
  xhr.addEventListener('load', () => showUploadAnswer(fromXhr(xhr)));
  xhr.addEventListener('error', () => showNoAnswer('upload',
    'No answer came: the connection to the server failed or was closed during the upload.'));
  xhr.send(new FormData(form));
}

document.getElementById('parse-form').addEventListener('submit', sendHeader);
document.getElementById('upload-form').addEventListener('submit', sendUpload);
