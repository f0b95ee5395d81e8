#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The demo page in real browsers: Debian's Chromium (over the DevTools
// protocol) and Firefox ESR (over WebDriver BiDi), driven by puppeteer-core.
//
//   node run.mjs --build DIR --helper LIBRARY_ANSWER --out DIR --modules DIR
//                [--browsers chromium,firefox]
//
// --modules names the node_modules folder that `npm ci` filled from this
// folder's lock file (make check-browser keeps it in the build tree).
//
// DIR holds examples/echo.cgi and upload.cgi; scripts/demo.sh --serve serves
// them with the page on a free port of 127.0.0.1.  In each browser the page
// is given a table of header values and real files, as a person would give
// them (typing, choosing files in the file input), and what the page shows
// is held against what the library returns for the same text (the
// LIBRARY_ANSWER program, built on the library alone), against the files
// themselves and against the response headers the browser received.  A
// screenshot of every state goes to the out folder.  The browsers are found
// on PATH, or named by VELTO_CHROMIUM and VELTO_FIREFOX.
import {execFileSync, spawn} from 'node:child_process';
import {createServer, connect} from 'node:net';
import {createRequire} from 'node:module';
import {createHash} from 'node:crypto';
import {mkdirSync, readFileSync, rmSync, writeFileSync, accessSync, constants} from 'node:fs';
import {delimiter, dirname, join, resolve} from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {parseArgs} from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const top = resolve(here, '..', '..');
const {values: options} = parseArgs({
  options: {
    build: {type: 'string'},
    helper: {type: 'string'},
    out: {type: 'string'},
    modules: {type: 'string'},
    browsers: {type: 'string', default: 'chromium,firefox'},
  },
});
for (const name of ['build', 'helper', 'out', 'modules']) {
  if (!options[name]) {
    console.error('usage: run.mjs --build DIR --helper LIBRARY_ANSWER --out DIR --modules DIR' +
      ' [--browsers LIST]');
    process.exit(2);
  }
}
const out = resolve(options.out);
const fromModules = createRequire(join(resolve(options.modules), '..', 'package.json'));
const driverPath = fromModules.resolve('puppeteer-core');
const driver = await import(pathToFileURL(driverPath));
const puppeteer = driver.default?.launch ? driver.default : driver;
const driverVersion = JSON.parse(readFileSync(fromModules.resolve('puppeteer-core/package.json'),
  'utf8')).version;

// --- What the page is held against ----------------------------------------

// The VeltoError names by code, as the public header declares them.
const errorNames = new Map();
for (const m of readFileSync(join(top, 'include', 'velto.h'), 'utf8')
  .matchAll(/^\s*(VELTO_ERROR_[A-Z_]+) = (\d+),?$/gm))
  errorNames.set(Number(m[2]), m[1]);
if (errorNames.size === 0)
  throw new Error('no VeltoError codes found in include/velto.h');

function libraryAnswer(text, name) {
  const argv = name === '' ? [text] : [text, name];
  return JSON.parse(execFileSync(resolve(options.helper), argv, {encoding: 'utf8'}));
}

// Header values typed into the page, with the name to look up.  The page's
// own prefilled value is the first case.  A header cannot carry an empty
// value or white space at either end (fetch strips it before sending), so
// the page sends those in the query: the last cases hold such texts, and the
// library's answer for the text exactly as typed is what the page must show.
const HEADER_CASES = [
  ['multipart/form-data; Boundary="AaB03x"', 'boundary'],
  ['text/html; charset="a;b"; q=1', 'CHARSET'],
  ['text/plain; title="x; y=z"; format=flowed', 'Title'],
  ['application/json; charset=utf-8; Charset=latin1', 'charset'],
  ['text/plain; a=""; b = "two words"', 'B'],
  ['text/plain; pad=" x "; "name"=quoted', 'PAD'],
  ['Content-Type: text/css', 'charset'],
  ['text/plain', 'charset'],
  ['image/png; name=velto', ''],
  ['text/plain; charset', 'charset'],
  ['text/plain; a=1; b', 'a'],
  ['text/plain;', 'a'],
  ['text/plain; a="x;y', 'a'],
  ['', 'charset'],
  ['   ', 'a'],
  [' text/plain; a=1 ', 'A'],
  ['text/plain; charset ', 'charset'],
];

// How a text goes to echo.cgi: in the query when a header cannot carry it.
function sentInQuery(text) {
  return text === '' || /^[\t ]|[\t ]$/.test(text);
}

// Texts that fetch refuses to send as a header value, with the character
// that the page's sentence must name.
const NOT_SENT_CASES = [
  ['text/plain; title="日本語"', '日'],
  ['text/plain; a=x\u0000y', '\u0000'],
];

// Requests that lighttpd answers itself, with an HTML page, before it
// starts echo.cgi: [what, header text, name to look up, status].
const SERVER_CASES = [
  ['a header field over 8 KiB', 'text/plain; a=' + 'x'.repeat(9000), 'a', 431],
  ['a control byte in the header value', 'text/plain; a=x\u0001y', 'a', 400],
  ['a NUL byte in the name to look up (in the query)', 'text/plain; a=1', 'a\u0000', 400],
  ['a tab at the end (in the query)', 'text/plain\t', '', 400],
];

// The upload whose progress the page shows, within upload.cgi's default
// limit.  On the loopback it would be over in a few tenths of a second, with
// a progress event or none, so the page is reached for it through a proxy
// that passes on what the browser sends at a link's pace, as a router on a
// slow link takes it: the upload then takes two to three seconds.
const BIG_UPLOAD = ['firmware.bin', 32 * 1024 * 1024];
const UPLOAD_PACE = 12 * 1024 * 1024; // bytes a second

// Files chosen in the upload form.  Browsers send a file name in
// Content-Disposition as the HTML standard's multipart/form-data encoding
// says: UTF-8, with '"' as %22 (and CR, LF as %0D, %0A).
function sentFileName(name) {
  return name.replaceAll('"', '%22').replaceAll('\r', '%0D').replaceAll('\n', '%0A');
}

function pattern(size, seed) {
  const bytes = Buffer.alloc(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// A big file: one pseudo-random MiB, each copy with its own first bytes.
function bigPattern(size) {
  const mib = pattern(1024 * 1024, 11);
  const bytes = Buffer.alloc(size);
  for (let at = 0; at < size; at += mib.length) {
    mib.copy(bytes, at);
    bytes.writeUInt32BE(at / mib.length, at);
  }
  return bytes;
}

const UPLOAD_FILES = [
  ['notes.txt', Buffer.from('Plain text,\r\nwith CR LF and --dashes--\n')],
  ['Grüße – 日本語.txt', Buffer.from('UTF-8 name: Grüße, 日本語\n')],
  ['semi;colon.txt', Buffer.from('a ";" in the name\n')],
  ['report; x=y.bin', pattern(200 * 1024, 7)],
  ['quote"d.txt', Buffer.from('a quote in the name\n')],
  ['empty.txt', Buffer.alloc(0)],
];
const UPLOAD_TITLE = 'Résumé; draft "2"';

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// --- Checks ---------------------------------------------------------------

let passed = 0;
let failed = 0;
const report = [];

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

// One named case: a list of [what, got, want] comparisons, all of which
// must hold.
function check(browserName, what, comparisons) {
  const wrong = comparisons.filter(([, got, want]) => !same(got, want));
  if (wrong.length === 0) {
    passed++;
    // Each case passed is named with VELTO_VERBOSE=1 (make V=1) only; the
    // count below says how many.
    if (process.env.VELTO_VERBOSE === '1') report.push(`${browserName}: ok   ${what}`);
  } else {
    failed++;
    report.push(`${browserName}: FAIL ${what}`);
    for (const [name, got, want] of wrong)
      report.push(`      ${name}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
  }
}

// The header lines the page shows are those of the response the browser
// received (seen here through the driver), and they describe the body.
function headComparisons(shown, response, status, contentType) {
  const headers = response.headers();
  const lines = shown.head.split('\n');
  return [
    ['status line', lines[0].split(' ')[1], String(status)],
    ['shown header lines', lines.slice(1), [
      'Content-Type: ' + headers['content-type'],
      'Content-Length: ' + headers['content-length'],
      'Cache-Control: ' + headers['cache-control'],
    ]],
    ['Content-Type', headers['content-type'], contentType],
    ['Content-Length', headers['content-length'], String(Buffer.byteLength(shown.body))],
    ['Cache-Control', headers['cache-control'], 'no-store'],
    ['driver status', response.status(), status],
  ];
}

// --- Browsers ---------------------------------------------------------------

function onPath(names, variable) {
  if (process.env[variable])
    return process.env[variable];
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of names) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not there
      }
    }
  }
  throw new Error(`none of ${names.join(', ')} on PATH; name the browser in ${variable}`);
}

// Nothing but 127.0.0.1 is to be reached: other addresses go to a proxy on
// the discard port, where nothing listens.
const DEAD_PROXY_PORT = 9;

// Without script, Firefox is started with scripting off in its profile:
// WebDriver BiDi has no command to turn it off in a page.
async function launch(kind, script = true) {
  const profile = join(out, 'profile-' + kind + (script ? '' : '-noscript'));
  rmSync(profile, {recursive: true, force: true});
  mkdirSync(profile, {recursive: true});
  if (kind === 'chromium') {
    const args = [
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      `--proxy-server=http://127.0.0.1:${DEAD_PROXY_PORT}`,
    ];
    if (process.getuid?.() === 0)
      args.push('--no-sandbox');
    return puppeteer.launch({
      browser: 'chrome', executablePath: onPath(['chromium', 'chromium-browser'], 'VELTO_CHROMIUM'),
      headless: true, userDataDir: profile, args, timeout: 120000,
    });
  }
  return puppeteer.launch({
    browser: 'firefox', executablePath: onPath(['firefox-esr', 'firefox'], 'VELTO_FIREFOX'),
    headless: true, userDataDir: profile, timeout: 120000,
    extraPrefsFirefox: {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1',
      'network.proxy.http_port': DEAD_PROXY_PORT,
      'network.proxy.ssl': '127.0.0.1',
      'network.proxy.ssl_port': DEAD_PROXY_PORT,
      'network.proxy.no_proxies_on': '127.0.0.1',
      'network.proxy.allow_hijacking_localhost': false,
      'network.trr.mode': 5,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'app.update.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      // The answers without the script show as the plain JSON text.
      'devtools.jsonview.enabled': false,
      'javascript.enabled': script,
    },
  });
}

// --- The page ---------------------------------------------------------------

async function typeInto(page, selector, text) {
  await page.$eval(selector, (e) => { e.value = ''; });
  if (text !== '')
    await page.type(selector, text);
}

// Long texts and control characters go in as a paste would put them.
async function pasteInto(page, selector, text) {
  await page.$eval(selector, (e, t) => {
    e.value = t;
    e.dispatchEvent(new Event('input', {bubbles: true}));
  }, text);
  return page.$eval(selector, (e) => e.value);
}

// What the parse panel shows, read from the page.
function readParsePanel() {
  const text = (id) => document.getElementById(id).textContent;
  const visible = (id) => !document.getElementById(id).hidden;
  const lookup = document.getElementById('parse-lookup');
  return {
    status: text('parse-status'),
    note: text('parse-note'),
    answer: visible('parse-answer'),
    from: document.getElementById('parse-result').dataset.from ?? null,
    record: visible('parse-record'),
    value: text('parse-value'),
    rows: [...document.querySelectorAll('#parse-params tbody tr')]
      .map((tr) => [...tr.cells].map((td) => td.textContent)),
    found: lookup.dataset.found,
    lookup: document.getElementById('parse-lookup-value')?.textContent ?? null,
    error: visible('parse-error'),
    code: text('parse-error-code'),
    name: text('parse-error-name'),
    message: text('parse-error-message'),
    head: text('parse-head'),
    body: text('parse-body'),
  };
}

function readUploadPanel() {
  const text = (id) => document.getElementById(id).textContent;
  return {
    status: text('upload-status'),
    from: document.getElementById('upload-result').dataset.from ?? null,
    progress: text('upload-progress-text'),
    rows: [...document.querySelectorAll('#upload-parts tbody tr')].map((tr) => [...tr.cells]
      .map((td) => (td.className === 'none' ? null : td.textContent))),
    head: text('upload-head'),
    body: text('upload-body'),
  };
}

// The page marks an exchange as over by saying where its answer came from:
// the program, the web server, or the browser (nothing was sent or no
// answer came).
const settled = (panel) => document.getElementById(panel + '-result').dataset.from !== undefined;

// Submits a panel's form and waits for the page to show how the exchange
// ended: the answer as the driver received it and the panel as shown.
async function submitForm(page, panel, program, readPanel) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('/cgi-bin/' + program)),
    page.click(`#${panel}-form button`),
  ]);
  await page.waitForFunction(settled, {}, panel);
  return [response, await page.evaluate(readPanel)];
}

async function parseCase(page, kind, index, text, name) {
  // Tab moves the focus when typed.
  if (text.includes('\t'))
    await pasteInto(page, '#header-text', text);
  else
    await typeInto(page, '#header-text', text);
  await typeInto(page, '#lookup-name', name);
  const [response, shown] = await submitForm(page, 'parse', 'echo.cgi', readParsePanel);
  await page.screenshot({path: join(out, `${kind}-parse-${String(index).padStart(2, '0')}.png`),
    fullPage: true});

  const want = libraryAnswer(text, name);
  const request = response.request();
  const url = new URL(response.url());
  const inQuery = sentInQuery(text);
  const sent = inQuery ? [
    ['method', request.method(), 'GET'],
    ['header= in the query', url.searchParams.get('header'), text],
    ['note on the query', /cannot be sent as a header value.*query/.test(shown.note), true],
  ] : [
    ['method', request.method(), 'POST'],
    ['Content-Type sent', request.headers()['content-type'], text],
    ['no note', shown.note, ''],
  ];
  sent.push(['answer from', shown.from, 'program'],
    ['lookup= in the query', url.searchParams.get('lookup'), name === '' ? null : name]);
  const what = `parse ${JSON.stringify(text)}` + (name === '' ? '' : ` lookup ${JSON.stringify(name)}`) +
    (inQuery ? ' (in the query)' : '');
  if (want.error) {
    check(kind, what + ' -> error ' + want.error.code, [
      ...sent,
      ['record hidden', shown.record, false],
      ['error shown', shown.error, true],
      ['code', shown.code, String(want.error.code)],
      ['name', shown.name, errorNames.get(want.error.code)],
      ['message', shown.message, want.error.message],
      ...headComparisons(shown, response, inQuery ? 200 : 400, 'application/json'),
    ]);
  } else {
    check(kind, what, [
      ...sent,
      ['record shown', shown.record, true],
      ['error hidden', shown.error, false],
      ['main value', shown.value, want.value],
      ['parameter rows', shown.rows, want.params.map(([n, v], i) => [String(i), n, v])],
      ['lookup found', shown.found, name === '' ? '' : want.lookup === null ? 'no' : 'yes'],
      ['lookup value', shown.lookup, name === '' ? null : want.lookup ?? 'NULL'],
      ...headComparisons(shown, response, 200, 'application/json'),
    ]);
  }
}

// A header value holds bytes only: fetch refuses a text beyond Latin-1, or
// one with a NUL, before sending anything.  The page says so in a sentence
// of its own that names the character, not with the browser's exception
// text, and shows no old answer.
async function notSentCase(page, kind, index, text, character) {
  const code = 'U+' + character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
  const thrown = await page.evaluate((t) => fetch('/cgi-bin/echo.cgi', {
    method: 'POST', headers: {'Content-Type': t}, body: '',
  }).then(() => null, (e) => e.message), text);
  let requests = 0;
  const count = (r) => { if (r.url().includes('/cgi-bin/echo.cgi')) requests++; };
  page.on('request', count);
  const typed = await pasteInto(page, '#header-text', text);
  await typeInto(page, '#lookup-name', 'a');
  await page.click('#parse-form button');
  await page.waitForFunction(settled, {}, 'parse');
  const shown = await page.evaluate(readParsePanel);
  page.off('request', count);
  await page.screenshot({path: join(out, `${kind}-parse-not-sent-${index}.png`), fullPage: true});
  check(kind, `parse ${JSON.stringify(text)}: not sent by the browser (${code})`, [
    ['text in the field', typed, text],
    ['fetch refuses it', typeof thrown, 'string'],
    ['requests to echo.cgi', requests, 0],
    ['answer from', shown.from, 'browser'],
    ['plain sentence', shown.status.startsWith('The browser did not send it: '), true],
    ['names the character', shown.status.includes(code), true],
    ['not the exception text', thrown !== null && shown.status.includes(thrown), false],
    ['record hidden', shown.record, false],
    ['error hidden', shown.error, false],
    ['no header lines', shown.head, ''],
    ['no answer section', shown.answer, false],
  ]);
}

// A request that the web server refuses itself: the page says the server
// refused it before echo.cgi ran, with the status line received, and shows
// no record, no error of the library and no "echo.cgi answered".
async function serverCase(page, kind, index, what, text, name, status) {
  await pasteInto(page, '#header-text', text);
  await pasteInto(page, '#lookup-name', name);
  const [response, shown] = await submitForm(page, 'parse', 'echo.cgi', readParsePanel);
  await page.screenshot({path: join(out, `${kind}-parse-server-${index}.png`), fullPage: true});
  const headers = response.headers();
  const statusLine = `HTTP ${status} ${response.statusText()}`.trim();
  check(kind, `parse with ${what}: refused by the web server with ${status}`, [
    ['driver status', response.status(), status],
    ['the server\'s own HTML page', (headers['content-type'] || '').startsWith('text/html'), true],
    ['no Cache-Control of the library', headers['cache-control'], undefined],
    ['answer from', shown.from, 'server'],
    ['sentence', shown.status.startsWith(
      `The web server refused the request before echo.cgi ran: ${statusLine}.`), true],
    ['shown status line', shown.head.split('\n')[0], statusLine],
    ['answer section shown', shown.answer, true],
    ['record hidden', shown.record, false],
    ['error hidden', shown.error, false],
    ['body shown as text', shown.body, await response.text()],
  ]);
}

function writeUploadFiles() {
  const dir = join(out, 'files');
  rmSync(dir, {recursive: true, force: true});
  mkdirSync(dir, {recursive: true});
  return UPLOAD_FILES.map(([name, bytes]) => {
    const path = join(dir, name);
    writeFileSync(path, bytes);
    return {name, bytes, path};
  });
}

function writeBigFile() {
  const [name, size] = BIG_UPLOAD;
  const path = join(out, 'files', name);
  const bytes = bigPattern(size);
  writeFileSync(path, bytes);
  return {name, path, size, sha256: sha256(bytes)};
}

// upload.cgi stores each file part in the demo's upload folder
// (scripts/demo.sh sets it up) under the name it reports as "stored_as".
const uploadDir = () => join(resolve(options.build), 'demo', 'uploads');

function storedFile(name) {
  if (typeof name !== 'string' || name === '' || name.includes('/') || name.startsWith('.'))
    return {name, bad: true};
  try {
    const bytes = readFileSync(join(uploadDir(), name));
    return {size: String(bytes.length), sha256: sha256(bytes)};
  } catch (e) {
    return {name, missing: e.code};
  }
}

function expectedParts(files) {
  const title = Buffer.from(UPLOAD_TITLE);
  return [
    ['title', null, null, null, String(title.length), sha256(title), null],
    ...files.map((f) => ['file', sentFileName(f.name), 'content type',
      null, String(f.bytes.length), sha256(f.bytes), 'stored']),
  ];
}

// A part's content type is the browser's guess from the file name; it is
// only required to be there.  A file part's stored name is upload.cgi's
// choice: it is required to name a file in the upload folder that holds the
// part's bytes.
function maskRows(rows) {
  return rows.map((r) => {
    if (r[1] === null)
      return r;
    const stored = storedFile(r[6]);
    const same = stored.size === r[4] && stored.sha256 === r[5];
    return [r[0], r[1], r[2] ? 'content type' : r[2], r[3], r[4], r[5], same ? 'stored' : stored];
  });
}

async function uploadCase(page, kind, files) {
  await typeInto(page, '#upload-title-field', UPLOAD_TITLE);
  const input = await page.$('#upload-files');
  await input.uploadFile(...files.map((f) => f.path));
  const [response, shown] = await submitForm(page, 'upload', 'upload.cgi', readUploadPanel);
  await page.screenshot({path: join(out, `${kind}-upload.png`), fullPage: true});
  check(kind, `upload of ${files.length} files: ${files.map((f) => JSON.stringify(f.name)).join(', ')}`, [
    ['status', shown.status.startsWith(`${files.length + 1} parts`), true],
    ['rows (name, file name, content type, parameters, size, sha256, stored as)',
      maskRows(shown.rows), expectedParts(files)],
    ['answer from', shown.from, 'program'],
    ...headComparisons(shown, response, 200, 'application/json'),
  ]);
}

// A big upload: the progress bar is indeterminate until the browser's first
// upload progress event, then follows the bytes sent, and ends full; the
// table follows.  Every state of the bar that the page renders is recorded
// in the page as it happens.
async function progressCase(page, kind, big, base) {
  const proxy = await pacedProxy(base, UPLOAD_PACE);
  try {
    await progressThroughProxy(page, kind, big, proxy.base);
  } finally {
    proxy.close();
  }
}

async function progressThroughProxy(page, kind, big, base) {
  await page.goto(base, {waitUntil: 'load'});
  await typeInto(page, '#upload-title-field', 'big');
  const input = await page.$('#upload-files');
  await input.uploadFile(big.path);
  await page.evaluate(() => {
    const bar = document.getElementById('upload-progress');
    const text = document.getElementById('upload-progress-text');
    window.seenProgress = [];
    new MutationObserver(() => window.seenProgress.push({
      determinate: bar.hasAttribute('value'), value: bar.value, max: bar.max, text: text.textContent,
    })).observe(bar, {attributes: true});
  });
  const started = Date.now();
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('/cgi-bin/upload.cgi'), {timeout: 120000}),
    page.click('#upload-form button'),
    // A screenshot of the bar on its way, once it is.
    page.waitForFunction(() => window.seenProgress.some((p) => p.determinate && p.value > 0 &&
      p.value < p.max) || document.getElementById('upload-result').dataset.from !== undefined,
    {timeout: 120000}).then(() => page.screenshot({
      path: join(out, `${kind}-upload-progress-on-its-way.png`), fullPage: true})),
  ]);
  await page.waitForFunction(settled, {timeout: 120000}, 'upload');
  const seconds = (Date.now() - started) / 1000;
  const seen = await page.evaluate(() => window.seenProgress);
  const shown = await page.evaluate(readUploadPanel);
  await page.screenshot({path: join(out, `${kind}-upload-progress.png`), fullPage: true});
  const states = seen.filter((p) => p.determinate);
  const between = states.filter((p) => p.value > 0 && p.value < p.max);
  const last = states.at(-1) ?? {};
  const title = Buffer.from('big');
  report.push(`${kind}: ${BIG_UPLOAD[1] / 1048576} MiB upload in ${seconds.toFixed(1)} s, ` +
    `${states.length} states of the bar, ${between.length} between empty and full`);
  check(kind, `upload of ${BIG_UPLOAD[1] / 1048576} MiB with its progress`, [
    ['bar states rendered between empty and full (loaded < total)', between.length > 0, true],
    ['values never go back', states.every((p, i) => i === 0 || p.value >= states[i - 1].value), true],
    ['bar ends full', last.value === last.max, true],
    ['its total is the body (the file and a little more)',
      last.max >= big.size && last.max < big.size + 4096, true],
    ['its text at the end', last.text?.endsWith('(100%)'), true],
    ['rows after it', maskRows(shown.rows), [
      ['title', null, null, null, String(title.length), sha256(title), null],
      ['file', big.name, 'content type', null, String(big.size), big.sha256, 'stored'],
    ]],
    ['answer from', shown.from, 'program'],
    ...headComparisons(shown, response, 200, 'application/json'),
  ]);
}

// Without JavaScript the forms submit as they are (here with Enter in a
// text field, as a person may) and the browser shows the JSON answer, which
// is read as the browser received it.
async function submitByEnter(page, field, program) {
  await page.focus(field);
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('/cgi-bin/' + program)),
    page.keyboard.press('Enter'),
  ]);
  const text = await response.text();
  const answer = JSON.parse(text);
  // The page's own script is off, so the wait for the answer's page to
  // show is a poll of its address from here, then a moment to draw it.
  for (let i = 0; i < 100 && !page.url().includes('/cgi-bin/' + program); i++)
    await new Promise((done) => setTimeout(done, 50));
  await new Promise((done) => setTimeout(done, 300));
  return {response, answer, text};
}

async function withoutScript(browser, base, kind, files) {
  const page = await browser.newPage();
  if (kind === 'chromium')
    await page.setJavaScriptEnabled(false);
  await page.goto(base, {waitUntil: 'load'});
  const text = 'text/html; Charset="a;b"; level=1';
  await typeInto(page, '#header-text', text);
  await typeInto(page, '#lookup-name', 'charset');
  let {response, answer, text: raw} = await submitByEnter(page, '#lookup-name', 'echo.cgi');
  await page.screenshot({path: join(out, `${kind}-noscript-parse.png`), fullPage: true});
  const want = libraryAnswer(text, 'charset');
  check(kind, `without JavaScript: parse ${JSON.stringify(text)} lookup "charset"`, [
    ['status', response.status(), 200],
    ['request', response.request().method(), 'GET'],
    ['header text', answer.header.text, text],
    ['main value', answer.header.value, want.value],
    ['parameters', answer.header.params.map((p) => [p.name, p.value]), want.params],
    ['lookup', answer.header.lookup, {name: 'charset', value: want.lookup}],
    ['one "lookup" in the answer', raw.match(/"lookup"/g)?.length, 1],
  ]);

  await page.goto(base, {waitUntil: 'load'});
  await typeInto(page, '#upload-title-field', UPLOAD_TITLE);
  const input = await page.$('#upload-files');
  await input.uploadFile(...files.map((f) => f.path));
  ({response, answer} = await submitByEnter(page, '#upload-title-field', 'upload.cgi'));
  await page.screenshot({path: join(out, `${kind}-noscript-upload.png`), fullPage: true});
  check(kind, `without JavaScript: upload of ${files.length} files`, [
    ['status', response.status(), 200],
    ['parts (name, file name, size, sha256)',
      answer.parts.map((p) => [p.name, p.filename, String(p.size), p.sha256]),
      expectedParts(files).map((r) => [r[0], r[1], r[4], r[5]])],
    ['stored as', maskRows(answer.parts.map((p) => [p.name, p.filename, p.content_type, null,
      String(p.size), p.sha256, p.stored_as])).map((r) => r[6]),
    expectedParts(files).map((r) => r[6])],
  ]);
  await page.close();
}

async function runBrowser(kind, base, files, big) {
  const started = Date.now();
  const browser = await launch(kind);
  try {
    const version = await browser.version();
    report.push(`${kind}: ${version}`);
    const page = await browser.newPage();
    await page.setViewport({width: 1100, height: 900});
    page.on('pageerror', (e) => report.push(`${kind}: page error: ${e.message}`));
    await page.goto(base, {waitUntil: 'load'});
    await page.screenshot({path: join(out, `${kind}-start.png`), fullPage: true});
    const prefilled = [await page.$eval('#header-text', (e) => e.value),
      await page.$eval('#lookup-name', (e) => e.value)];
    const start = await page.evaluate(() => ({
      mode: document.compatMode,
      results: [...document.querySelectorAll('.result')].map((e) => e.hidden),
    }));
    check(kind, 'the page as it opens', [
      ['standards mode', start.mode, 'CSS1Compat'],
      ['no answers shown yet', start.results, [true, true]],
      ['prefilled value has parameters, quotes and a quoted ";"',
        /;.*"[^"]*;[^"]*"/.test(prefilled[0]), true],
    ]);
    const cases = [prefilled, ...HEADER_CASES];
    for (const [i, [text, name]] of cases.entries())
      await parseCase(page, kind, i, text, name);
    for (const [i, [text, character]] of NOT_SENT_CASES.entries())
      await notSentCase(page, kind, i, text, character);
    for (const [i, [what, text, name, status]] of SERVER_CASES.entries())
      await serverCase(page, kind, i, what, text, name, status);
    await uploadCase(page, kind, files);
    await progressCase(page, kind, big, base);
    await page.close();
    if (kind === 'chromium') {
      await withoutScript(browser, base, kind, files);
    } else {
      const bare = await launch(kind, false);
      try {
        await withoutScript(bare, base, kind, files);
      } finally {
        await bare.close();
      }
    }
    report.push(`${kind}: done in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    await browser.close();
  }
}

// --- The server -------------------------------------------------------------

// A TCP proxy on a free port of 127.0.0.1 to the demo's server that passes
// what a client sends on at no more than `pace` bytes a second (the answers
// go back at once).  Resolves to its base address and a close function.
function pacedProxy(base, pace) {
  const target = new URL(base);
  const sockets = new Set();
  const server = createServer((client) => {
    const upstream = connect(Number(target.port), target.hostname);
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => { client.destroy(); upstream.destroy(); });
    }
    upstream.pipe(client);
    upstream.on('end', () => client.end());
    client.on('end', () => upstream.end());
    const started = Date.now();
    let passed = 0;
    client.on('data', (chunk) => {
      upstream.write(chunk);
      passed += chunk.length;
      const ahead = passed / pace * 1000 - (Date.now() - started);
      if (ahead > 0) {
        client.pause();
        setTimeout(() => client.resume(), ahead);
      }
    });
  });
  return new Promise((resolveProxy) => server.listen(0, '127.0.0.1', () => resolveProxy({
    base: `http://127.0.0.1:${server.address().port}/`,
    close: () => {
      for (const s of sockets)
        s.destroy();
      server.close();
    },
  })));
}

function startServer() {
  const child = spawn(join(top, 'scripts', 'demo.sh'), ['--serve', resolve(options.build)], {
    detached: true, stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = new Promise((resolveUrl, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = seen.match(/^serving (http:\/\/127\.0\.0\.1:\d+\/)$/m);
      if (m)
        resolveUrl(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`scripts/demo.sh --serve exited with ${code}: ${seen}`)));
    setTimeout(() => reject(new Error('the demo server did not start in 30 s')), 30000).unref();
  });
  return {child, url};
}

function stopServer(child) {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
}

async function main() {
  mkdirSync(out, {recursive: true});
  const files = writeUploadFiles();
  const big = writeBigFile();
  const server = startServer();
  let crashed = false;
  try {
    const base = await server.url;
    report.push(`server: ${base}, puppeteer-core ${driverVersion}`);
    for (const kind of options.browsers.split(',')) {
      try {
        if (kind !== 'chromium' && kind !== 'firefox')
          throw new Error(`unknown browser ${JSON.stringify(kind)}: chromium or firefox`);
        await runBrowser(kind, base, files, big);
      } catch (e) {
        failed++;
        report.push(`${kind}: FAIL ${e.stack}`);
      }
    }
  } catch (e) {
    crashed = true;
    report.push('FAIL ' + e.stack);
  } finally {
    stopServer(server.child);
  }
  console.log(report.join('\n'));
  console.log(`screenshots: ${out}`);
  console.log(`check-browser: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 && !crashed ? 0 : 1);
}

await main();
