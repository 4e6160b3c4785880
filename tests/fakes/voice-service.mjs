// A scripted, recording stand-in for the online read-aloud voice service, for
// the tests of the speech client: HTTPS for the voice list and a WebSocket
// (server side of RFC 6455, written here apart from the client's own code) for
// synthesis, both on one port of 127.0.0.1.
//
//   node tests/fakes/voice-service.mjs SCRIPT.json RECORD_DIR
//
// It prints {"port":N} once ready, and ends when its standard input closes (so
// it never outlives the test that started it), and on SIGTERM or SIGINT.
//
// SCRIPT.json (relative paths are taken from the script's folder):
//   {"tls": {"cert": "server.pem", "key": "server-key.pem"},   required (the
//                          C++ launcher fills it in, "untrusted" included)
//    "voices": [{"Name": "...", "ShortName": "en-US-AriaNeural"}, ...],
//                          the voice list, sent as JSON exactly as given
//                          (any JSON value; default [])
//    "mp3": "speech.mp3",  the audio of every turn; without it turns carry none
//    "faults": {           each optional:
//      "list": 500,               the voice list answered with this status
//                                 and a text body
//      "listBody": "{oops",       the voice list answered 200 with this body
//                                 as application/json instead of "voices"
//      "listDelayMs": 300,        wait this long before answering the list
//      "upgrade": 403,            the WebSocket upgrade refused with this status
//      "noAudio": true,           a turn gives turn.start and turn.end only
//      "closeBeforeTurnEnd": true,  a turn closes the socket (close frame 1000)
//                                 after its audio, without turn.end
//      "times": 1}}               the faults hit only the first N list
//                                 requests, upgrades and turns (each counted
//                                 apart); default: all of them
// `tests/fakes/make-test-ca.sh DIR` makes a test CA and the certificates to
// serve: server.pem signed by DIR/ca.pem, or untrusted.pem, which no CA signed.
// A real MP3 to serve (24 kHz, one channel, 48 kbit/s, one second):
//   ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ar 24000 -ac 1 \
//          -c:a libmp3lame -b:a 48k speech.mp3
//
// What a client must do, as checked here. The last path segments decide the
// route, whatever comes before them.
// - GET .../voices/list?trustedclienttoken=T&Sec-MS-GEC=G&Sec-MS-GEC-Version=V
//   (404 on other paths, 405 for other methods, 403 without T, G or V or with a
//   wrong G). G is the upper-case hex SHA-256 of the decimal Windows file time
//   (100 ns ticks since 1601) of the time rounded down to 5 minutes, followed
//   by T; the current 5 minutes and the ones on either side are accepted.
// - WebSocket upgrade on .../edge/v1?TrustedClientToken=T&Sec-MS-GEC=G&
//   Sec-MS-GEC-Version=V&ConnectionId=C, C 32 lower-case hex digits (400 for a
//   handshake that is not RFC 6455 version 13, 404, 403 as above). No extension
//   is taken up: frames carry plain payloads.
// - Client frames masked, reserved bits clear, lengths in their shortest form,
//   text valid UTF-8, messages up to 16 MiB; otherwise a close frame 1002
//   (1007 for UTF-8, 1009 for the size) and the end of the connection at once.
//   Fragmented messages and pings (answered with pongs) are fine. A client's
//   close frame is echoed and the connection ended; after a close frame of the
//   fake's own, it waits up to 1 s for the client's before ending it.
// - Text messages: header lines "Name:value" ended by CRLF, an empty line, the
//   body. First "Path:speech.config" with X-Timestamp and
//   "Content-Type:application/json; charset=utf-8", a JSON body holding
//   context.synthesis.audio.outputFormat; then for each text one "Path:ssml"
//   with X-RequestId (32 lower-case hex), "Content-Type:application/ssml+xml"
//   and X-Timestamp, its body well-formed XML: <speak version='1.0'> in the
//   namespace http://www.w3.org/2001/10/synthesis holding a <voice name=...>.
//   A message that breaks any of this is recorded with its "problems" (or
//   "xmlError") and answered with a close frame 1007 instead of a turn.
// - A turn answers, all with the ssml's X-RequestId: a text message
//   Path:turn.start; binary messages of at most 4096 MP3 bytes each (a 2-byte
//   big-endian header length, then "X-RequestId:R\r\nContent-Type:audio/mpeg\r\n
//   Path:audio\r\n", then the bytes), with a text message Path:audio.metadata
//   after the first; then, as the real service does, one binary message whose
//   header has no Content-Type and which carries no audio; a text message
//   Path:turn.end. Server frames are never fragmented.
//
// Every event adds one JSON line to RECORD_DIR/requests.jsonl before it is
// answered; each has n (from 1) and type:
//   "http":    method, url, path, query (an object; a repeated key gives an
//              array), headers (lower-case names)
//   "upgrade": the same for a WebSocket handshake, with connection (1, 2, ...)
//              and problems (what was wrong with it: empty for a good one,
//              also when a fault refuses it)
//   "text":    connection, frames, headers (as sent), body, path (its Path),
//              problems; with path "speech.config": json (or jsonError) and
//              outputFormat; with path "ssml": requestId, voice, text (that of
//              the first <voice>, entities decoded), lang, prosody {pitch,
//              rate, volume}, or xmlError
//   "binary":  connection, frames, size
//   "close":   connection, code (null without one), reason
//   "ping", "pong": connection, size
//   "error":   connection, code, reason: a broken frame, and the close it got
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { SaxesParser } from 'saxes';
import { serveUntilStdinEnds } from './serve.mjs';

const TOP_KEYS = new Set(['tls', 'voices', 'mp3', 'faults']);
const FAULT_KEYS = new Set(['list', 'listBody', 'listDelayMs', 'upgrade', 'noAudio', 'closeBeforeTurnEnd', 'times']);
const AUDIO_PIECE = 4096;
const MAX_MESSAGE = 16 * 1024 * 1024;
const SSML_NAMESPACE = 'http://www.w3.org/2001/10/synthesis';
const HEX32 = /^[0-9a-f]{32}$/;
const WEBSOCKET_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function die(message) {
  process.stderr.write(`voice-service: ${message}\n`);
  process.exit(2);
}

// Refuses a script with a typo rather than serving something the test did not mean.
function checkScript(script) {
  if (!script || typeof script !== 'object' || Array.isArray(script)) throw new Error('the script must be an object');
  for (const key of Object.keys(script)) if (!TOP_KEYS.has(key)) throw new Error(`unknown key "${key}"`);
  const { tls, faults = {} } = script;
  if (!tls || typeof tls !== 'object' || typeof tls.cert !== 'string' || typeof tls.key !== 'string'
      || Object.keys(tls).some((key) => key !== 'cert' && key !== 'key')) {
    throw new Error('"tls" must be {"cert": path, "key": path}');
  }
  if ('mp3' in script && typeof script.mp3 !== 'string') throw new Error('"mp3" must be a path');
  if (typeof faults !== 'object' || faults === null || Array.isArray(faults)) throw new Error('"faults" must be an object');
  for (const key of Object.keys(faults)) if (!FAULT_KEYS.has(key)) throw new Error(`faults: unknown key "${key}"`);
  for (const key of ['list', 'upgrade']) {
    if (key in faults && !(Number.isInteger(faults[key]) && faults[key] >= 200 && faults[key] <= 599)) {
      throw new Error(`faults: "${key}" must be an HTTP status from 200 to 599`);
    }
  }
  if ('listBody' in faults && typeof faults.listBody !== 'string') throw new Error('faults: "listBody" must be a string');
  if ('listDelayMs' in faults && !(Number.isInteger(faults.listDelayMs) && faults.listDelayMs >= 0)) {
    throw new Error('faults: "listDelayMs" must be a whole number');
  }
  if ('times' in faults && !(Number.isInteger(faults.times) && faults.times >= 1)) {
    throw new Error('faults: "times" must be a whole number from 1');
  }
  for (const key of ['noAudio', 'closeBeforeTurnEnd']) {
    if (key in faults && typeof faults[key] !== 'boolean') throw new Error(`faults: "${key}" must be true or false`);
  }
}

function parseTarget(url) {
  const mark = url.indexOf('?');
  const query = {};
  for (const [key, value] of new URLSearchParams(mark < 0 ? '' : url.slice(mark + 1))) {
    if (!(key in query)) query[key] = value;
    else query[key] = [].concat(query[key], value);
  }
  return { path: mark < 0 ? url : url.slice(0, mark), query };
}

// The access token the service derives from the clock and the client token.
function gecFor(token, unixSeconds) {
  let ticks = BigInt(Math.floor(unixSeconds)) + 11644473600n;
  ticks -= ticks % 300n;
  return createHash('sha256').update(`${ticks * 10000000n}${token}`, 'ascii').digest('hex').toUpperCase();
}

// What is wrong with the access part of a query; tokenKey differs in case between the two routes.
function accessProblems(query, tokenKey) {
  const problems = [];
  for (const key of [tokenKey, 'Sec-MS-GEC', 'Sec-MS-GEC-Version']) {
    if (typeof query[key] !== 'string' || query[key] === '') problems.push(`no ${key} in the query`);
  }
  if (problems.length === 0) {
    const now = Date.now() / 1000;
    if (![now - 300, now, now + 300].some((t) => gecFor(query[tokenKey], t) === query['Sec-MS-GEC'])) {
      problems.push(`Sec-MS-GEC ${query['Sec-MS-GEC']} is not the one for this time and ${tokenKey}`);
    }
  }
  return problems;
}

// "Name:value" lines up to the first empty line; names kept as sent.
function parseTextMessage(text) {
  const problems = [];
  const end = text.indexOf('\r\n\r\n');
  if (end < 0) problems.push('no empty line after the headers');
  const headers = {};
  for (const line of (end < 0 ? text : text.slice(0, end)).split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0) {
      problems.push(`a header line without a name: ${JSON.stringify(line)}`);
      continue;
    }
    headers[line.slice(0, colon)] = line.slice(colon + 1);
  }
  return { headers, body: end < 0 ? '' : text.slice(end + 4), problems };
}

function header(headers, name) {
  const key = Object.keys(headers).find((k) => k.toLowerCase() === name.toLowerCase());
  return key === undefined ? undefined : headers[key].trim();
}

// Strict XML: a body that is not well-formed throws. Gives what a synthesis needs of it.
function parseSsml(body) {
  const parser = new SaxesParser({ xmlns: true, position: true });
  const out = { voice: null, text: '', lang: null, prosody: null, problems: [] };
  let depth = 0;
  let voiceDepth = 0;  // depth of the first <voice>, 0 outside it
  parser.on('opentag', (tag) => {
    depth += 1;
    const attr = (name) => tag.attributes[name]?.value ?? null;
    if (depth === 1) {
      if (tag.local !== 'speak' || tag.uri !== SSML_NAMESPACE) out.problems.push(`the root is not <speak> in ${SSML_NAMESPACE}`);
      if (attr('version') !== '1.0') out.problems.push('<speak> has no version="1.0"');
      out.lang = attr('xml:lang');
    } else if (tag.local === 'voice' && voiceDepth === 0) {
      out.voice = attr('name');
      voiceDepth = depth;
    } else if (tag.local === 'prosody' && out.prosody === null) {
      out.prosody = { pitch: attr('pitch'), rate: attr('rate'), volume: attr('volume') };
    }
  });
  parser.on('closetag', () => {
    if (depth === voiceDepth) voiceDepth = -1;  // only the first voice's text is spoken
    depth -= 1;
  });
  const addText = (text) => { if (voiceDepth > 0) out.text += text; };
  parser.on('text', addText);
  parser.on('cdata', addText);
  parser.write(body).close();
  if (out.voice === null) out.problems.push('no <voice name="..."> inside <speak>');
  return out;
}

// The text of strict UTF-8 bytes, or null.
function utf8(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function frame(opcode, payload) {
  const size = payload.length;
  const head = size < 126 ? Buffer.from([0x80 | opcode, size])
    : size < 65536 ? Buffer.from([0x80 | opcode, 126, size >> 8, size & 0xff])
      : Buffer.concat([Buffer.from([0x80 | opcode, 127]), (() => {
        const b = Buffer.alloc(8);
        b.writeBigUInt64BE(BigInt(size));
        return b;
      })()]);
  return Buffer.concat([head, payload]);
}

function closePayload(code, reason) {
  const text = Buffer.from(reason, 'utf8').subarray(0, 123);
  const out = Buffer.alloc(2 + text.length);
  out.writeUInt16BE(code);
  text.copy(out, 2);
  return out;
}

// Refuses a WebSocket handshake with a plain HTTP answer.
function refuse(socket, status, text) {
  const body = Buffer.from(text, 'utf8');
  socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status] ?? 'Status'}\r\n`
    + `Content-Type: text/plain; charset=utf-8\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${text}`);
}

// Why a handshake is not one of RFC 6455 version 13.
function handshakeProblems(req) {
  const problems = [];
  const h = req.headers;
  if (req.method !== 'GET') problems.push(`method ${req.method}, not GET`);
  if ((h.upgrade ?? '').toLowerCase() !== 'websocket') problems.push('no "Upgrade: websocket"');
  if (!(h.connection ?? '').toLowerCase().split(',').some((t) => t.trim() === 'upgrade')) {
    problems.push('no "Connection: Upgrade"');
  }
  if (h['sec-websocket-version'] !== '13') problems.push('no "Sec-WebSocket-Version: 13"');
  const key = h['sec-websocket-key'] ?? '';
  if (!/^[A-Za-z0-9+/]{22}==$/.test(key)) problems.push('Sec-WebSocket-Key is not 16 bytes in base64');
  return problems;
}

class Fake {
  constructor(script, scriptDir, recordDir) {
    this.voices = script.voices ?? [];
    this.faults = script.faults ?? {};
    this.mp3 = script.mp3 === undefined ? null : fs.readFileSync(path.resolve(scriptDir, script.mp3));
    this.records = path.join(recordDir, 'requests.jsonl');
    this.count = 0;
    this.connections = 0;
    this.hits = { list: 0, upgrade: 0, turn: 0 };
  }

  record(entry) {
    const line = { n: ++this.count, ...entry };
    fs.appendFileSync(this.records, `${JSON.stringify(line)}\n`);
    return line;
  }

  // Whether the fault counted under `kind` applies to this one.
  faulty(kind) {
    return this.hits[kind]++ < (this.faults.times ?? Infinity);
  }

  async request(req, res) {
    await new Promise((resolve) => req.on('end', resolve).on('error', resolve).resume());
    const { path: where, query } = parseTarget(req.url);
    this.record({ type: 'http', method: req.method, url: req.url, path: where, query, headers: req.headers });
    const send = (status, text, type = 'text/plain; charset=utf-8') => {
      res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(text) }).end(text);
    };
    if (where.endsWith('/edge/v1')) return send(400, 'a WebSocket upgrade is expected here');
    if (!where.endsWith('/voices/list')) return send(404, `no route for ${req.method} ${where}`);
    if (req.method !== 'GET') return send(405, `${req.method} is not allowed here`);
    const problems = accessProblems(query, 'trustedclienttoken');
    if (problems.length) return send(403, problems.join('; '));
    const fault = this.faulty('list');
    if (this.faults.listDelayMs) await new Promise((resolve) => setTimeout(resolve, this.faults.listDelayMs));
    if (fault && this.faults.list) return send(this.faults.list, `voice list fault ${this.faults.list}`);
    if (fault && 'listBody' in this.faults) return send(200, this.faults.listBody, 'application/json');
    return send(200, JSON.stringify(this.voices), 'application/json');
  }

  upgrade(req, socket, head) {
    socket.on('error', () => {});
    const { path: where, query } = parseTarget(req.url);
    const connection = ++this.connections;
    const shape = handshakeProblems(req);
    const routed = where.endsWith('/edge/v1');
    const access = [];
    if (shape.length === 0 && routed) {
      access.push(...accessProblems(query, 'TrustedClientToken'));
      if (!HEX32.test(query.ConnectionId ?? '')) access.push('ConnectionId is not 32 lower-case hex digits');
    }
    const problems = [...shape, ...(routed ? [] : [`no WebSocket at ${where}`]), ...access];
    this.record({ type: 'upgrade', connection, method: req.method, url: req.url, path: where, query,
      headers: req.headers, problems });
    if (shape.length) return refuse(socket, 400, shape.join('; '));
    if (!routed) return refuse(socket, 404, `no WebSocket at ${where}`);
    if (access.length) return refuse(socket, 403, access.join('; '));
    if (this.faulty('upgrade') && this.faults.upgrade) {
      return refuse(socket, this.faults.upgrade, `upgrade fault ${this.faults.upgrade}`);
    }
    const accept = createHash('sha1').update(req.headers['sec-websocket-key'] + WEBSOCKET_GUID).digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      + `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    new Connection(this, connection, socket).take(head);
  }
}

// One WebSocket connection: reads the client's frames, answers each ssml with a turn.
class Connection {
  constructor(fake, id, socket) {
    this.fake = fake;
    this.id = id;
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.pending = [];     // bytes come in pieces: joined once a whole frame may be there
    this.pendingSize = 0;
    this.need = 2;
    this.done = false;     // a close came, or the connection broke: nothing more is read
    this.message = null;   // {opcode, parts, size, frames} of a fragmented message
    this.closing = false;  // a close frame has gone out: nothing else may follow it
    this.configured = false;
    socket.on('data', (data) => this.take(data));
  }

  record(entry) {
    return this.fake.record({ ...entry, connection: this.id });
  }

  send(opcode, payload) {
    if (!this.closing && !this.socket.destroyed) this.socket.write(frame(opcode, payload));
  }

  // Sends a close frame (empty for a null code) and ends the connection soon, whether or not the client answers it.
  close(code, reason) {
    if (this.closing) return;
    this.send(8, code === null ? Buffer.alloc(0) : closePayload(code, reason));
    this.closing = true;
    setTimeout(() => this.socket.end(), 1000).unref();
  }

  // A frame that breaks RFC 6455 fails the connection: a close frame, then the end at once.
  broken(code, reason) {
    this.record({ type: 'error', code, reason });
    this.close(code, reason);
    this.done = true;
    this.socket.end();
  }

  take(data) {
    if (this.done) return;
    this.pending.push(data);
    this.pendingSize += data.length;
    if (this.buffer.length + this.pendingSize < this.need) return;
    this.buffer = Buffer.concat([this.buffer, ...this.pending]);
    this.pending = [];
    this.pendingSize = 0;
    for (;;) {
      const b = this.buffer;
      this.need = 2;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0;
      const opcode = b[0] & 0x0f;
      let size = b[1] & 0x7f;
      let at = 2;
      if (b[0] & 0x70) return this.broken(1002, 'reserved bits set');
      if ((b[1] & 0x80) === 0) return this.broken(1002, 'an unmasked frame from the client');
      if (![0, 1, 2, 8, 9, 10].includes(opcode)) return this.broken(1002, `unknown opcode ${opcode}`);
      if (opcode >= 8 && (!fin || size > 125)) return this.broken(1002, 'a fragmented or long control frame');
      if (size === 126) {
        this.need = 4;
        if (b.length < 4) return;
        size = b.readUInt16BE(2);
        at = 4;
        if (size < 126) return this.broken(1002, `length ${size} in 16 bits`);
      } else if (size === 127) {
        this.need = 10;
        if (b.length < 10) return;
        const big = b.readBigUInt64BE(2);
        at = 10;
        if (big < 65536n) return this.broken(1002, `length ${big} in 64 bits`);
        if (big > BigInt(MAX_MESSAGE)) return this.broken(1009, 'message too big');
        size = Number(big);
      }
      this.need = at + 4 + size;
      if (b.length < this.need) return;
      const mask = b.subarray(at, at + 4);
      const payload = Buffer.from(b.subarray(at + 4, at + 4 + size));
      for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
      this.buffer = b.subarray(at + 4 + size);
      this.need = 2;
      if (!this.frame(fin, opcode, payload) || this.done) return;
    }
  }

  // One whole frame; false once the connection is broken.
  frame(fin, opcode, payload) {
    if (opcode === 8) {
      const code = payload.length >= 2 ? payload.readUInt16BE(0) : null;
      this.record({ type: 'close', code, reason: payload.subarray(2).toString('utf8') });
      if (payload.length === 1) return this.broken(1002, 'a close payload of one byte'), false;
      // Codes a peer may send (RFC 6455 7.4): not 1004-1006, 1015 or anything under 1000.
      if (code !== null && !((code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999))) {
        return this.broken(1002, `close code ${code}`), false;
      }
      if (utf8(payload.subarray(2)) === null) return this.broken(1007, 'a close reason that is not UTF-8'), false;
      this.done = true;
      if (this.closing) {
        this.socket.end();
      } else {
        this.close(code, '');  // the client's code echoed, as RFC 6455 asks
        this.socket.end();
      }
      return false;
    }
    if (opcode === 9) {
      this.record({ type: 'ping', size: payload.length });
      this.send(10, payload);
      return true;
    }
    if (opcode === 10) {
      this.record({ type: 'pong', size: payload.length });
      return true;
    }
    if (opcode === 0 && !this.message) return this.broken(1002, 'a continuation frame with no message to continue'), false;
    if (opcode !== 0 && this.message) return this.broken(1002, 'a new message inside a fragmented one'), false;
    if (opcode !== 0) this.message = { opcode, parts: [], size: 0, frames: 0 };
    const m = this.message;
    m.parts.push(payload);
    m.size += payload.length;
    m.frames += 1;
    if (m.size > MAX_MESSAGE) return this.broken(1009, 'message too big'), false;
    if (!fin) return true;
    this.message = null;
    const whole = Buffer.concat(m.parts);
    if (m.opcode === 2) {
      this.record({ type: 'binary', frames: m.frames, size: whole.length });
      return true;
    }
    const text = utf8(whole);
    if (text === null) return this.broken(1007, 'a text message that is not UTF-8'), false;
    this.text(text, m.frames);
    return true;
  }

  text(text, frames) {
    const { headers, body, problems } = parseTextMessage(text);
    const entry = { type: 'text', frames, headers, body, path: header(headers, 'Path') ?? null };
    const need = (name, want) => {
      const value = header(headers, name);
      if (value === undefined || value === '') problems.push(`no ${name}`);
      else if (want && !want.test(value)) problems.push(`${name}:${value}`);
    };
    let ssml = null;
    if (entry.path === 'speech.config') {
      need('X-Timestamp');
      need('Content-Type', /^application\/json; charset=utf-8$/);
      try {
        entry.json = JSON.parse(body);
        entry.outputFormat = entry.json?.context?.synthesis?.audio?.outputFormat ?? null;
        if (typeof entry.outputFormat !== 'string') problems.push('no context.synthesis.audio.outputFormat');
      } catch (error) {
        entry.jsonError = error.message;
        problems.push('a body that is not JSON');
      }
      if (problems.length === 0) this.configured = true;
    } else if (entry.path === 'ssml') {
      need('X-RequestId', HEX32);
      need('Content-Type', /^application\/ssml\+xml$/);
      need('X-Timestamp');
      if (!this.configured) problems.push('no good speech.config before the ssml');
      entry.requestId = header(headers, 'X-RequestId') ?? null;
      try {
        ssml = parseSsml(body);
        Object.assign(entry, { voice: ssml.voice, text: ssml.text, lang: ssml.lang, prosody: ssml.prosody });
        problems.push(...ssml.problems);
      } catch (error) {
        entry.xmlError = error.message;
      }
    } else {
      problems.push(`a message with Path ${entry.path} from the client`);
    }
    entry.problems = problems;
    this.record(entry);
    if (this.closing) return;
    if (entry.xmlError) return this.close(1007, `SSML that is not well-formed XML: ${entry.xmlError}`);
    if (problems.length) return this.close(1007, problems[0]);
    if (ssml) this.turn(entry.requestId);
  }

  turn(id) {
    const fault = this.fake.faulty('turn');
    const faults = this.fake.faults;
    const textMessage = (pathName, json) => this.send(1, Buffer.from(
      `X-RequestId:${id}\r\nContent-Type:application/json; charset=utf-8\r\nPath:${pathName}\r\n\r\n${JSON.stringify(json)}`));
    const audioMessage = (head, bytes) => {
      const top = Buffer.from(head);
      const length = Buffer.alloc(2);
      length.writeUInt16BE(top.length);
      this.send(2, Buffer.concat([length, top, bytes]));
    };
    textMessage('turn.start', { context: { serviceTag: 'kavri-fake' } });
    if (!(fault && faults.noAudio)) {
      const mp3 = this.fake.mp3 ?? Buffer.alloc(0);
      for (let at = 0; at < mp3.length; at += AUDIO_PIECE) {
        audioMessage(`X-RequestId:${id}\r\nContent-Type:audio/mpeg\r\nPath:audio\r\n`, mp3.subarray(at, at + AUDIO_PIECE));
        if (at === 0) {
          textMessage('audio.metadata', { Metadata: [{ Type: 'WordBoundary',
            Data: { Offset: 1000000, Duration: 2500000, text: { Text: 'word', Length: 4, BoundaryType: 'WordBoundary' } } }] });
        }
      }
      audioMessage(`X-RequestId:${id}\r\nPath:audio\r\n`, Buffer.alloc(0));
    }
    if (fault && faults.closeBeforeTurnEnd) return this.close(1000, '');
    textMessage('turn.end', {});
  }
}

function main() {
  const [scriptPath, recordArg] = process.argv.slice(2);
  if (!scriptPath || !recordArg) die('usage: node voice-service.mjs SCRIPT.json RECORD_DIR');
  let script;
  let fake;
  let tls;
  const recordDir = path.resolve(recordArg);
  try {
    script = JSON.parse(fs.readFileSync(scriptPath, 'utf8'));
    checkScript(script);
    const scriptDir = path.dirname(path.resolve(scriptPath));
    tls = { cert: fs.readFileSync(path.resolve(scriptDir, script.tls.cert)),
      key: fs.readFileSync(path.resolve(scriptDir, script.tls.key)) };
    fs.mkdirSync(recordDir, { recursive: true });
    fake = new Fake(script, scriptDir, recordDir);
  } catch (error) {
    die(`${scriptPath}: ${error.message}`);
  }

  const server = https.createServer({ ...tls, ALPNProtocols: ['http/1.1'], requestTimeout: 0 }, (req, res) => {
    fake.request(req, res).catch((error) => {
      process.stderr.write(`voice-service: ${req.method} ${req.url}: ${error.stack}\n`);
      res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => {
    try {
      fake.upgrade(req, socket, head);
    } catch (error) {
      process.stderr.write(`voice-service: upgrade ${req.url}: ${error.stack}\n`);
      socket.destroy();
    }
  });
  // A client that refuses the certificate is an expected outcome of some tests, not news.
  server.on('tlsClientError', () => {});
  serveUntilStdinEnds(server);
}

main();
