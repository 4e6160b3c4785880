// A scripted, recording HTTP server that stands in for an online service in
// tests. Written apart from the backend's own HTTP code, so that a misreading
// of HTTP or multipart there is not repeated here.
//
//   node tests/fakes/fake-service.mjs SCRIPT.json RECORD_DIR
//
// It listens on a free port of 127.0.0.1 and prints {"port":N} once ready. It
// ends when its standard input closes (so it never outlives the test that
// started it), and on SIGTERM or SIGINT.
//
// SCRIPT.json: {"routes":[{"method":"POST","path":"/x","responses":[R, ...]}]}
// A request whose method and path (query left out) match a route takes that
// route's next response, the last one again once they have all been given.
// Other requests get 404 "no route for METHOD PATH". A response R has:
//   status     default 200
//   headers    an object, sent as given
//   one body:  json (sent as application/json), text (as text/plain UTF-8),
//              base64 (raw bytes), file (a path, streamed), or none at all
//   delayMs    wait this long before answering (the request body read first)
//   chunked    true: Transfer-Encoding chunked, the body in several pieces
//   cutAfter   announce the whole length, send only the first N body bytes,
//              then drop the connection
//   holdMs     wait this long after the first cutAfter bytes (or the whole
//              body) before what comes next: the cut, or the response's end
//              (with chunked, the final empty chunk)
//   paceMs     wait this long before each piece of the body after the first
//              (pieces of 64 KiB), so a long body arrives over time
//
// Every request, matched or not, adds one line to RECORD_DIR/requests.jsonl
// before it is answered: n, method, path, query, headers (lower-case names),
// bodySize and bodyFile (the raw body); "parts" (or "partsError") for
// multipart/form-data; "json" (or "jsonError") for application/json.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { serveUntilStdinEnds } from './serve.mjs';

const ROUTE_KEYS = new Set(['method', 'path', 'responses']);
const RESPONSE_KEYS = new Set(['status', 'headers', 'json', 'text', 'base64', 'file', 'delayMs', 'chunked',
  'cutAfter', 'holdMs', 'paceMs']);
const BODY_KEYS = ['json', 'text', 'base64', 'file'];
const PIECE = 64 * 1024;

function die(message) {
  process.stderr.write(`fake-service: ${message}\n`);
  process.exit(2);
}

// Refuses a script with a typo rather than serving something the test did not mean.
function checkScript(script) {
  if (!script || !Array.isArray(script.routes)) throw new Error('the script needs a "routes" array');
  script.routes.forEach((route, i) => {
    const where = `route ${i}`;
    for (const key of Object.keys(route)) if (!ROUTE_KEYS.has(key)) throw new Error(`${where}: unknown key "${key}"`);
    if (typeof route.method !== 'string' || typeof route.path !== 'string') {
      throw new Error(`${where}: "method" and "path" must be strings`);
    }
    if (!Array.isArray(route.responses) || route.responses.length === 0) {
      throw new Error(`${where}: "responses" must be a non-empty array`);
    }
    route.responses.forEach((r, j) => {
      const at = `${where}, response ${j}`;
      for (const key of Object.keys(r)) if (!RESPONSE_KEYS.has(key)) throw new Error(`${at}: unknown key "${key}"`);
      if (BODY_KEYS.filter((key) => key in r).length > 1) throw new Error(`${at}: more than one body`);
      for (const key of ['status', 'delayMs', 'cutAfter', 'holdMs', 'paceMs']) {
        if (key in r && !(Number.isInteger(r[key]) && r[key] >= 0)) throw new Error(`${at}: "${key}" must be a whole number`);
      }
      if ('text' in r && typeof r.text !== 'string') throw new Error(`${at}: "text" must be a string`);
      if ('base64' in r && typeof r.base64 !== 'string') throw new Error(`${at}: "base64" must be a string`);
      if ('file' in r && typeof r.file !== 'string') throw new Error(`${at}: "file" must be a string`);
      if ('headers' in r && (typeof r.headers !== 'object' || r.headers === null || Array.isArray(r.headers))) {
        throw new Error(`${at}: "headers" must be an object`);
      }
    });
  });
}

// "type/subtype; a=b; c="d"" -> {type, params}, names lower-cased.
function parseHeaderValue(value) {
  const params = {};
  const semicolon = value.indexOf(';');
  const type = (semicolon < 0 ? value : value.slice(0, semicolon)).trim().toLowerCase();
  const param = /\s*;\s*([^=;\s]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;]*))/gy;
  param.lastIndex = semicolon < 0 ? value.length : semicolon;
  for (let m; (m = param.exec(value));) {
    params[m[1].toLowerCase()] = m[2] !== undefined ? m[2].replace(/\\(.)/g, '$1') : m[3].trim();
  }
  return { type, params };
}

// Splits a multipart/form-data body (RFC 7578 over RFC 2046): CRLF line ends,
// no preamble, nothing after the close delimiter but an optional CRLF.
function parseMultipart(body, contentType) {
  const boundary = parseHeaderValue(contentType).params.boundary;
  if (!boundary) throw new Error('no boundary in the content type');
  const first = Buffer.from(`--${boundary}`);
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  if (!body.subarray(0, first.length).equals(first)) throw new Error('the body does not start with the boundary');
  const parts = [];
  let at = first.length;
  for (;;) {
    const after = body.subarray(at, at + 2).toString('latin1');
    if (after === '--') {
      const rest = body.subarray(at + 2).toString('latin1');
      if (rest !== '' && rest !== '\r\n') throw new Error('bytes after the close delimiter');
      if (parts.length === 0) throw new Error('no parts');
      return parts;
    }
    if (after !== '\r\n') throw new Error(`part ${parts.length}: no CRLF after the boundary`);
    // Searched from the boundary's own CRLF, so a part without headers ends them at once.
    const headersEnd = body.indexOf('\r\n\r\n', at);
    const next = body.indexOf(delimiter, at);
    if (headersEnd < 0 || (next >= 0 && next < headersEnd)) throw new Error(`part ${parts.length}: headers without an end`);
    const end = body.indexOf(delimiter, headersEnd + 2);
    if (end < 0) throw new Error(`part ${parts.length}: no closing boundary`);
    const headerText = body.subarray(at + 2, Math.max(at + 2, headersEnd)).toString('utf8');
    const contentStart = headersEnd + 4;
    const headers = {};
    for (const line of headerText ? headerText.split('\r\n') : []) {
      const colon = line.indexOf(':');
      if (colon <= 0) throw new Error(`part ${parts.length}: bad header line "${line}"`);
      headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = parseHeaderValue(headers['content-disposition'] ?? '');
    if (disposition.type !== 'form-data' || disposition.params.name === undefined) {
      throw new Error(`part ${parts.length}: no "Content-Disposition: form-data; name=..."`);
    }
    parts.push({
      name: disposition.params.name,
      filename: disposition.params.filename ?? null,
      contentType: headers['content-type'] ?? null,
      content: body.subarray(Math.min(contentStart, end), end),  // a part may end right after its headers
    });
    at = end + delimiter.length;
  }
}

// The record of one request; writes the body (and parts) beside it.
function record(recordDir, n, req, body) {
  const query = req.url.indexOf('?');
  const entry = {
    n,
    method: req.method,
    path: query < 0 ? req.url : req.url.slice(0, query),
    query: query < 0 ? '' : req.url.slice(query + 1),
    headers: req.headers,
    bodySize: body.length,
    bodyFile: path.join(recordDir, `body-${n}.bin`),
  };
  fs.writeFileSync(entry.bodyFile, body);
  const contentType = req.headers['content-type'] ?? '';
  const mediaType = parseHeaderValue(contentType).type;
  if (mediaType === 'multipart/form-data') {
    try {
      entry.parts = parseMultipart(body, contentType).map((part, i) => {
        const file = path.join(recordDir, `part-${n}-${i}.bin`);
        fs.writeFileSync(file, part.content);
        const out = { name: part.name, filename: part.filename, contentType: part.contentType,
          size: part.content.length, file };
        if (part.filename === null) out.text = part.content.toString('utf8');
        return out;
      });
    } catch (error) {
      entry.partsError = error.message;
    }
  } else if (mediaType === 'application/json') {
    try {
      entry.json = JSON.parse(body.toString('utf8'));
    } catch (error) {
      entry.jsonError = error.message;
    }
  }
  fs.appendFileSync(path.join(recordDir, 'requests.jsonl'), `${JSON.stringify(entry)}\n`);
  return entry;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves true once the bytes are handed to the system, false if the client has gone.
function write(res, chunk) {
  if (res.destroyed) return Promise.resolve(false);
  return new Promise((resolve) => {
    const gone = () => resolve(false);
    res.once('close', gone);
    res.write(chunk, (error) => {
      res.off('close', gone);
      resolve(!error);
    });
  });
}

// The first `limit` bytes of a body, in pieces of at most `size` bytes.
async function* pieces(body, limit, size) {
  if (Buffer.isBuffer(body)) {
    for (let at = 0; at < limit; at += size) yield body.subarray(at, Math.min(limit, at + size));
    return;
  }
  const handle = await fs.promises.open(body.file, 'r');
  try {
    for (let at = 0; at < limit;) {
      const { bytesRead, buffer } = await handle.read(Buffer.alloc(Math.min(size, limit - at)), 0,
        Math.min(size, limit - at), at);
      if (bytesRead === 0) throw new Error(`${body.file} became shorter while being sent`);
      yield buffer.subarray(0, bytesRead);
      at += bytesRead;
    }
  } finally {
    await handle.close();
  }
}

async function respond(res, r) {
  if (r.delayMs) await sleep(r.delayMs);
  const headers = new Map(Object.entries(r.headers ?? {}).map(([name, value]) => [name.toLowerCase(), [name, value]]));
  let body = Buffer.alloc(0);
  let size = 0;
  let defaultType = null;
  if ('json' in r) {
    body = Buffer.from(JSON.stringify(r.json));
    defaultType = 'application/json';
  } else if ('text' in r) {
    body = Buffer.from(r.text, 'utf8');
    defaultType = 'text/plain; charset=utf-8';
  } else if ('base64' in r) {
    body = Buffer.from(r.base64, 'base64');
  } else if ('file' in r) {
    body = { file: path.resolve(r.file) };
    size = (await fs.promises.stat(body.file)).size;
  }
  if (Buffer.isBuffer(body)) size = body.length;
  if (defaultType && !headers.has('content-type')) res.setHeader('content-type', defaultType);
  const status = r.status ?? 200;
  const bodiless = status === 204 || status === 304;
  if (!r.chunked && !bodiless && !headers.has('content-length')) res.setHeader('content-length', size);
  for (const [name, value] of headers.values()) res.setHeader(name, value);
  res.writeHead(status);

  const sent = Math.min(size, r.cutAfter ?? size);
  // Chunked bodies go in at least three pieces, so that clients meet real chunk framing.
  const pieceSize = r.chunked ? Math.max(1, Math.min(PIECE, Math.ceil(sent / 3))) : PIECE;
  // Headers out before a hold or a cut, even with no body bytes to carry them.
  if (sent === 0 && !(await write(res, Buffer.alloc(0)))) return;
  let first = true;
  for await (const piece of pieces(body, sent, pieceSize)) {
    if (!first && r.paceMs) await sleep(r.paceMs);
    first = false;
    if (!(await write(res, piece))) return;
  }
  if (r.holdMs) await sleep(r.holdMs);
  if (r.cutAfter !== undefined) {
    res.socket?.destroy();
  } else {
    res.end();
  }
}

function main() {
  const [scriptPath, recordArg] = process.argv.slice(2);
  if (!scriptPath || !recordArg) die('usage: node fake-service.mjs SCRIPT.json RECORD_DIR');
  let script;
  try {
    script = JSON.parse(fs.readFileSync(scriptPath, 'utf8'));
    checkScript(script);
  } catch (error) {
    die(`${scriptPath}: ${error.message}`);
  }
  const recordDir = path.resolve(recordArg);
  fs.mkdirSync(recordDir, { recursive: true });

  const served = script.routes.map(() => 0);
  let count = 0;
  const handle = async (req, res) => {
    const chunks = [];
    try {
      for await (const chunk of req) chunks.push(chunk);
    } catch {
      return;  // the client gave up before sending the whole request: nothing to record or answer
    }
    const entry = record(recordDir, ++count, req, Buffer.concat(chunks));
    const i = script.routes.findIndex((route) => route.method === entry.method && route.path === entry.path);
    if (i < 0) {
      await respond(res, { status: 404, text: `no route for ${entry.method} ${entry.path}` });
      return;
    }
    const responses = script.routes[i].responses;
    await respond(res, responses[Math.min(served[i]++, responses.length - 1)]);
  };
  const safely = (req, res) => handle(req, res).catch((error) => {
    process.stderr.write(`fake-service: ${req.method} ${req.url}: ${error.stack}\n`);
    if (!res.headersSent) {
      for (const name of res.getHeaderNames()) res.removeHeader(name);
      res.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' }).end(`fake-service: ${error.message}`);
    } else {
      res.destroy();
    }
  });

  const server = http.createServer({ requestTimeout: 0 }, safely);
  // libcurl asks before sending a large body; say yes and go on as usual.
  server.on('checkContinue', (req, res) => {
    res.writeContinue();
    safely(req, res);
  });
  serveUntilStdinEnds(server);
}

main();
