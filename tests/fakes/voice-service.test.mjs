// The fake voice service, driven over real TLS on 127.0.0.1. The WebSocket
// handshake and every frame are written and read here by hand, not with the
// fake's own code, so that a misreading of RFC 6455 there is not repeated here.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes, X509Certificate } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { after, before, test } from 'node:test';
import { launch, stop, withTimeout } from './launch.mjs';

const HERE = path.dirname(new URL(import.meta.url).pathname);
const FAKE = path.join(HERE, 'voice-service.mjs');
const TOKEN = '6A5AA1D4EAFF4E9FB37E23D68491D6F4';
const PREFIX = '/consumer/speech/synthesize/readaloud';
const VOICE = 'Microsoft Server Speech Text to Speech Voice (en-US, AriaNeural)';

let certs;
let ca;
const started = [];
before(() => {
  certs = fs.mkdtempSync(path.join(os.tmpdir(), 'kavri-voice-certs-'));
  execFileSync('bash', [path.join(HERE, 'make-test-ca.sh'), certs], { stdio: ['ignore', 'ignore', 'pipe'] });
  ca = fs.readFileSync(path.join(certs, 'ca.pem'));
});
// Whatever a failing test left behind: its fake and its folder.
after(() => {
  started.forEach((fake) => {
    if (fake.child.exitCode === null && fake.child.signalCode === null) fake.child.kill('SIGKILL');
    fs.rmSync(fake.dir, { recursive: true, force: true });
  });
  if (certs) fs.rmSync(certs, { recursive: true, force: true });
});

// Starts the fake; `mp3` (bytes) is written beside the script. Resolves once it has told its port.
async function start(script, { mp3, untrusted = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavri-voice-test-'));
  const full = { tls: untrusted ? { cert: path.join(certs, 'untrusted.pem'), key: path.join(certs, 'untrusted-key.pem') }
    : { cert: path.join(certs, 'server.pem'), key: path.join(certs, 'server-key.pem') }, ...script };
  if (mp3) {
    fs.writeFileSync(path.join(dir, 'speech.mp3'), mp3);
    full.mp3 = 'speech.mp3';  // relative to the script's folder
  }
  fs.writeFileSync(path.join(dir, 'script.json'), JSON.stringify(full));
  const fake = await launch(FAKE, dir, started);
  return fake;
}

// The service's access token, worked out here on its own: SHA-256 of the Windows
// file time of the last 5-minute mark and the client token, in upper-case hex.
function gec(token = TOKEN, ms = Date.now()) {
  let ticks = BigInt(Math.floor(ms / 1000)) + 11644473600n;
  ticks -= ticks % 300n;
  return createHash('sha256').update(`${ticks * 10000000n}${token}`).digest('hex').toUpperCase();
}
const access = (tokenKey, over = {}) => new URLSearchParams(Object.entries({
  [tokenKey]: TOKEN, 'Sec-MS-GEC': gec(), 'Sec-MS-GEC-Version': '1-130.0.2849.68', ...over,
}).filter(([, v]) => v !== null)).toString();
const listTarget = (over = {}, prefix = PREFIX) => `${prefix}/voices/list?${access('trustedclienttoken', over)}`;
const hex32 = () => randomBytes(16).toString('hex');
const edgeTarget = (over = {}, prefix = PREFIX) => `${prefix}/edge/v1?${access('TrustedClientToken',
  { ConnectionId: hex32(), ...over })}`;

// One HTTPS request trusting only the test CA.
function get(port, target, { method = 'GET', headers = {}, servername } = {}) {
  return withTimeout(new Promise((resolve, reject) => {
    const req = https.request({ host: '127.0.0.1', port, path: target, method, headers, ca, servername, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (d) => chunks.push(d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      });
    req.on('error', reject);
    req.end();
  }), 10000, `${method} ${target}`);
}

// Bytes of one connection as they come, taken by count or up to a separator.
class Wire {
  constructor(socket) {
    this.buffer = Buffer.alloc(0);
    this.ended = false;
    this.wake = () => {};
    socket.on('data', (d) => { this.buffer = Buffer.concat([this.buffer, d]); this.wake(); });
    socket.on('close', () => { this.ended = true; this.wake(); });
    socket.on('error', () => {});
  }

  async wait() {
    if (this.ended) throw new Error('the connection ended');
    await new Promise((resolve) => { this.wake = resolve; });
  }

  async take(n) {
    while (this.buffer.length < n) await this.wait();
    const out = this.buffer.subarray(0, n);
    this.buffer = this.buffer.subarray(n);
    return out;
  }

  async until(separator) {
    for (let at; (at = this.buffer.indexOf(separator)) < 0;) await this.wait();
    return (await this.take(this.buffer.indexOf(separator) + separator.length)).toString('latin1');
  }

  // Resolves once the other side has closed the connection.
  async end() {
    while (!this.ended) await new Promise((resolve) => { this.wake = resolve; });
  }
}

// A client frame, masked unless told otherwise; `wide` writes a short length in 16 bits.
function clientFrame(opcode, payload, { fin = true, masked = true, rsv = 0, wide = false } = {}) {
  const data = Buffer.from(payload);
  const size = data.length;
  let head;
  if (size < 126 && !wide) {
    head = Buffer.from([(fin ? 0x80 : 0) | rsv | opcode, (masked ? 0x80 : 0) | size]);
  } else if (size < 65536) {
    head = Buffer.from([(fin ? 0x80 : 0) | rsv | opcode, (masked ? 0x80 : 0) | 126, size >> 8, size & 0xff]);
  } else {
    head = Buffer.alloc(10);
    head[0] = (fin ? 0x80 : 0) | rsv | opcode;
    head[1] = (masked ? 0x80 : 0) | 127;
    head.writeBigUInt64BE(BigInt(size), 2);
  }
  if (!masked) return Buffer.concat([head, data]);
  const mask = randomBytes(4);
  return Buffer.concat([head, mask, data.map((byte, i) => byte ^ mask[i & 3])]);
}

// Opens a TLS connection and asks for a WebSocket; `status` is the answer's.
async function connect(port, target, { headers = {}, servername } = {}) {
  const socket = tls.connect({ host: '127.0.0.1', port, ca, servername });
  const wire = new Wire(socket);
  await withTimeout(new Promise((resolve, reject) => {
    socket.once('secureConnect', resolve);
    socket.once('error', reject);
  }), 10000, 'the TLS handshake');
  const key = randomBytes(16).toString('base64');
  const lines = { Host: `127.0.0.1:${port}`, Upgrade: 'websocket', Connection: 'Upgrade', 'Sec-WebSocket-Key': key,
    'Sec-WebSocket-Version': '13', Origin: 'chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold', ...headers };
  socket.write(`GET ${target} HTTP/1.1\r\n${Object.entries(lines).filter(([, v]) => v !== null)
    .map(([k, v]) => `${k}: ${v}\r\n`).join('')}\r\n`);
  const head = await withTimeout(wire.until('\r\n\r\n'), 10000, 'the handshake answer');
  const status = Number(head.split(' ')[1]);
  const ws = {
    socket, wire, status, head,
    closed: false,  // a close frame has gone out
    send: (opcode, payload, options) => {
      if (opcode === 8) ws.closed = true;
      socket.write(clientFrame(opcode, payload, options));
    },
    text: (text, options) => socket.write(clientFrame(1, Buffer.from(text, 'utf8'), options)),
  };
  if (status === 101) {
    const accept = /^sec-websocket-accept: *(\S+)\r$/im.exec(head)?.[1];
    assert.equal(accept, createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64'));
  } else {
    const size = Number(/^content-length: *(\d+)/im.exec(head)[1]);
    ws.body = (await wire.take(size)).toString('utf8');
  }
  return ws;
}

// One server frame; the fake promises whole, unmasked messages.
async function readFrame(wire) {
  const [b0, b1] = await wire.take(2);
  assert.equal(b0 & 0x80, 0x80, 'no fragments from the server');
  assert.equal(b0 & 0x70, 0, 'no reserved bits from the server');
  assert.equal(b1 & 0x80, 0, 'server frames are not masked');
  let size = b1 & 0x7f;
  if (size === 126) size = (await wire.take(2)).readUInt16BE(0);
  else if (size === 127) size = Number((await wire.take(8)).readBigUInt64BE(0));
  return { opcode: b0 & 0x0f, payload: Buffer.from(await wire.take(size)) };
}

// Server messages up to a turn.end or a close frame, decoded. A close is answered, as a client must.
async function readTurn(ws) {
  const out = [];
  for (let guard = 0; guard < 10000; guard++) {
    const { opcode, payload } = await withTimeout(readFrame(ws.wire), 10000, 'a server frame');
    if (opcode === 8) {
      if (!ws.closed) ws.send(8, payload.subarray(0, 2));
      out.push({ kind: 'close', code: payload.length ? payload.readUInt16BE(0) : null,
        reason: payload.subarray(2).toString('utf8') });
      return out;
    }
    if (opcode === 10) {
      out.push({ kind: 'pong', payload: payload.toString('utf8') });
    } else if (opcode === 1) {
      const text = payload.toString('utf8');
      const split = text.indexOf('\r\n\r\n');
      const headers = Object.fromEntries(text.slice(0, split).split('\r\n').map((l) => [l.slice(0, l.indexOf(':')),
        l.slice(l.indexOf(':') + 1)]));
      out.push({ kind: 'text', headers, path: headers.Path, body: text.slice(split + 4) });
      if (headers.Path === 'turn.end') return out;
    } else {
      assert.equal(opcode, 2, 'only text, binary, pong and close frames');
      const size = payload.readUInt16BE(0);
      out.push({ kind: 'binary', header: payload.subarray(2, 2 + size).toString('utf8'), audio: payload.subarray(2 + size) });
    }
  }
  throw new Error('no end of turn');
}

const timestamp = () => `${new Date().toString()}Z`;
const configMessage = (format = 'audio-24khz-48kbitrate-mono-mp3') => `X-Timestamp:${timestamp()}\r\n`
  + 'Content-Type:application/json; charset=utf-8\r\nPath:speech.config\r\n\r\n'
  + `{"context":{"synthesis":{"audio":{"metadataoptions":{"sentenceBoundaryEnabled":"false","wordBoundaryEnabled":"true"},"outputFormat":"${format}"}}}}\r\n`;
const speak = (text, voice = VOICE) => "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' xml:lang='en-US'>"
  + `<voice name='${voice}'><prosody pitch='+0Hz' rate='+0%' volume='+0%'>${text}</prosody></voice></speak>`;
const ssmlMessage = (id, body) => `X-RequestId:${id}\r\nContent-Type:application/ssml+xml\r\nX-Timestamp:${timestamp()}\r\n`
  + `Path:ssml\r\n\r\n${body}`;

// Checks a turn's shape and gives its audio joined; every message carries the request id.
function turnAudio(messages, id, { audio = true, end = 'turn.end' } = {}) {
  const texts = messages.filter((m) => m.kind === 'text');
  for (const m of texts) assert.equal(m.headers['X-RequestId'], id);
  assert.equal(texts[0].path, 'turn.start');
  assert.equal(messages[0], texts[0], 'turn.start comes first');
  const binaries = messages.filter((m) => m.kind === 'binary');
  if (!audio) assert.equal(binaries.length, 0, 'no audio messages at all');
  const pieces = binaries.slice(0, -1);
  for (const m of pieces) {
    assert.equal(m.header, `X-RequestId:${id}\r\nContent-Type:audio/mpeg\r\nPath:audio\r\n`);
    assert.ok(m.audio.length >= 1 && m.audio.length <= 4096, `${m.audio.length} bytes in one message`);
  }
  if (audio) {
    const last = binaries.at(-1);
    assert.deepEqual([last.header, last.audio.length], [`X-RequestId:${id}\r\nPath:audio\r\n`, 0], 'the closing audio message');
    if (pieces.length) assert.equal(messages[messages.indexOf(pieces[0]) + 1].path, 'audio.metadata');
  }
  const tail = messages.at(-1);
  if (end === 'turn.end') assert.equal(tail.path, 'turn.end');
  else assert.deepEqual([tail.kind, tail.code], ['close', end]);
  assert.equal(texts.filter((m) => m.path === 'turn.end').length, end === 'turn.end' ? 1 : 0);
  return Buffer.concat(pieces.map((m) => m.audio));
}

const bytes = (n, seed = 7) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 131 + seed) & 0xff));
const voices = [
  { Name: 'Microsoft Server Speech Text to Speech Voice (fr-FR, DeniseNeural)', ShortName: 'fr-FR-DeniseNeural',
    Gender: 'Female', Locale: 'fr-FR', SuggestedCodec: 'audio-24khz-48kbitrate-mono-mp3',
    FriendlyName: 'Microsoft Denise Online (Natural) - French (France)', Status: 'GA',
    VoiceTag: { ContentCategories: ['General'], VoicePersonalities: ['Friendly', 'Positive'] } },
  { Name: 'Zeta "quoted" \\ é ✓', Locale: null },
  { ShortName: 'no-name' },
  { Name: VOICE, Gender: 'Female', Extra: [1, { deep: true }] },
];

test('the test certificates: the server\'s names 127.0.0.1 and localhost and is signed by the CA; the other is not', () => {
  const caCert = new X509Certificate(ca);
  const server = new X509Certificate(fs.readFileSync(path.join(certs, 'server.pem')));
  const untrusted = new X509Certificate(fs.readFileSync(path.join(certs, 'untrusted.pem')));
  assert.equal(caCert.ca, true);
  assert.equal(server.ca, false);
  assert.ok(server.checkIssued(caCert) && server.verify(caCert.publicKey));
  assert.equal(server.checkIP('127.0.0.1'), '127.0.0.1');
  assert.equal(server.checkHost('localhost'), 'localhost');
  assert.equal(server.checkHost('example.com'), undefined);
  assert.equal(untrusted.checkIP('127.0.0.1'), '127.0.0.1');
  assert.ok(!untrusted.checkIssued(caCert) && !untrusted.verify(caCert.publicKey));
  for (const cert of [caCert, server, untrusted]) assert.equal(cert.publicKey.asymmetricKeyType, 'ec');
  for (const name of ['server-key.pem', 'untrusted-key.pem']) assert.ok(fs.existsSync(path.join(certs, name)));
  assert.ok(!fs.existsSync(path.join(certs, 'ca-key.pem')), 'the CA key is gone');
});

test('the voice list comes exactly as scripted, in order, under any path prefix; each request is recorded', async () => {
  const fake = await start({ voices });
  const first = await get(fake.port, listTarget(), { headers: { 'X-Kavri-Check': 'yes' } });
  assert.equal(first.status, 200);
  assert.equal(first.headers['content-type'], 'application/json');
  assert.equal(first.body.toString('utf8'), JSON.stringify(voices));
  assert.deepEqual(JSON.parse(first.body).map((v) => v.Name), voices.map((v) => v.Name));
  const other = await get(fake.port, listTarget({}, '/another/prefix'), { servername: 'localhost' });
  assert.equal(other.body.toString('utf8'), JSON.stringify(voices));

  const records = fake.records();
  assert.equal(records.filter((r) => r.type === 'http' && r.path.endsWith('/voices/list')).length, 2);
  const [r] = records;
  assert.deepEqual([r.n, r.type, r.method, r.path], [1, 'http', 'GET', `${PREFIX}/voices/list`]);
  assert.deepEqual(r.query, { trustedclienttoken: TOKEN, 'Sec-MS-GEC': gec(), 'Sec-MS-GEC-Version': '1-130.0.2849.68' });
  assert.equal(r.url, listTarget());
  assert.equal(r.headers['x-kavri-check'], 'yes');
  assert.equal(r.headers.host, `127.0.0.1:${fake.port}`);
  assert.equal(records[1].path, '/another/prefix/voices/list');
  await stop(fake);

  const empty = await start({});
  assert.equal((await get(empty.port, listTarget())).body.toString(), '[]');
  await stop(empty);
});

test('requests the service would refuse are refused, and recorded all the same', async () => {
  const fake = await start({ voices });
  const hourAgo = gec(TOKEN, Date.now() - 3600 * 1000);
  const cases = [
    [listTarget({ 'Sec-MS-GEC': null }), 'GET', 403, /no Sec-MS-GEC in the query/],
    [listTarget({ 'Sec-MS-GEC-Version': null }), 'GET', 403, /no Sec-MS-GEC-Version/],
    [listTarget({ trustedclienttoken: null }), 'GET', 403, /no trustedclienttoken/],
    [listTarget({ 'Sec-MS-GEC': hourAgo }), 'GET', 403, /not the one for this time/],
    [listTarget({ 'Sec-MS-GEC': gec('0000') }), 'GET', 403, /not the one/],
    [listTarget({ 'Sec-MS-GEC': gec().toLowerCase() }), 'GET', 403, /not the one/],
    [listTarget({ TrustedClientToken: TOKEN, trustedclienttoken: null }), 'GET', 403, /no trustedclienttoken/],
    [listTarget(), 'POST', 405, /POST is not allowed/],
    [`${PREFIX}/voices/lists?${access('trustedclienttoken')}`, 'GET', 404, /no route for GET/],
    [edgeTarget(), 'GET', 400, /WebSocket upgrade is expected/],
  ];
  for (const [target, method, status, text] of cases) {
    const res = await get(fake.port, target, { method });
    assert.equal(res.status, status, target);
    assert.match(res.body.toString(), text, target);
  }
  // The last 5 minutes still pass, for a request made just across the mark.
  assert.equal((await get(fake.port, listTarget({ 'Sec-MS-GEC': gec(TOKEN, Date.now() - 300 * 1000) }))).status, 200);
  assert.equal(fake.records().length, cases.length + 1);
  await stop(fake);
});

test('voice-list faults: a status, a body, a delay, and only the first N with times', async () => {
  const list = JSON.stringify(voices);
  const cases = [
    [{ list: 500 }, [[500, 'voice list fault 500'], [500, 'voice list fault 500'], [500, 'voice list fault 500']]],
    [{ list: 503, times: 1 }, [[503, 'voice list fault 503'], [200, list], [200, list]]],
    [{ listBody: '{"cut":' }, [[200, '{"cut":'], [200, '{"cut":'], [200, '{"cut":']]],
    [{ listBody: '[]', times: 2 }, [[200, '[]'], [200, '[]'], [200, list]]],
  ];
  // Each case on a fake of its own, side by side.
  await Promise.all(cases.map(async ([faults, answers]) => {
    const fake = await start({ voices, faults });
    for (const [i, [status, body]] of answers.entries()) {
      const res = await get(fake.port, listTarget());
      assert.deepEqual([res.status, res.body.toString()], [status, body], `${JSON.stringify(faults)}, request ${i}`);
      assert.equal(res.headers['content-type'], status === 200 ? 'application/json' : 'text/plain; charset=utf-8');
    }
    await stop(fake);
  }));

  const slow = await start({ voices, faults: { listDelayMs: 400 } });
  const t0 = performance.now();
  const answer = get(slow.port, listTarget());
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(slow.records().length, 1, 'recorded before the answer');
  assert.equal((await answer).body.toString(), list);
  assert.ok(performance.now() - t0 >= 380, 'the delay');
  await stop(slow);
});

test('a synthesis: masked, fragmented and long messages, pings, two turns, the audio byte for byte, a clean close', async () => {
  const mp3 = bytes(3 * 4096 + 100);
  const fake = await start({ voices }, { mp3 });
  const connectionId = hex32();
  const ws = await connect(fake.port, edgeTarget({ ConnectionId: connectionId }));
  assert.equal(ws.status, 101);
  ws.text(configMessage());
  ws.send(9, 'p1');

  // One SSML in three frames, with a ping between them: control frames may come mid-message.
  const id = hex32();
  const first = Buffer.from(ssmlMessage(id, speak('Tom &amp; Jerry &lt;b&gt;')), 'utf8');
  ws.send(1, first.subarray(0, 40), { fin: false });
  ws.send(0, first.subarray(40, 200), { fin: false });
  ws.send(9, 'p2');
  ws.send(0, first.subarray(200));
  const turn1 = await readTurn(ws);
  assert.deepEqual(turn1.filter((m) => m.kind === 'pong').map((m) => m.payload), ['p1', 'p2']);
  assert.ok(turn1.indexOf(turn1.find((m) => m.payload === 'p2')) < turn1.findIndex((m) => m.path === 'turn.start'));
  assert.ok(turnAudio(turn1.filter((m) => m.kind !== 'pong'), id).equals(mp3));

  // A text long enough for a 64-bit length.
  const long = 'Ünïcödé ✓ '.repeat(8000);
  const id2 = hex32();
  ws.text(ssmlMessage(id2, speak(long)));
  assert.ok(turnAudio(await readTurn(ws), id2).equals(mp3));

  // A binary message is only counted: the service has no use for one.
  ws.send(2, bytes(70000), { fin: false });
  ws.send(0, bytes(300));
  ws.send(8, Buffer.concat([Buffer.from([0x03, 0xe8]), Buffer.from('bye')]));
  assert.deepEqual(await readTurn(ws), [{ kind: 'close', code: 1000, reason: '' }]);
  await withTimeout(ws.wire.end(), 5000, 'the end of the connection');

  const records = fake.records();
  assert.deepEqual(records.map((r) => [r.type, r.connection, r.path ?? null]), [
    ['upgrade', 1, `${PREFIX}/edge/v1`], ['text', 1, 'speech.config'], ['ping', 1, null], ['ping', 1, null],
    ['text', 1, 'ssml'], ['text', 1, 'ssml'], ['binary', 1, null], ['close', 1, null]]);
  const [upgrade, config, , , ssml, ssml2, binary, close] = records;
  assert.deepEqual([binary.frames, binary.size], [2, 70300]);
  assert.deepEqual(upgrade.query, { TrustedClientToken: TOKEN, 'Sec-MS-GEC': gec(),
    'Sec-MS-GEC-Version': '1-130.0.2849.68', ConnectionId: connectionId });
  assert.equal(upgrade.headers.origin, 'chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold');
  assert.deepEqual(upgrade.problems, []);
  assert.deepEqual(Object.keys(config.headers), ['X-Timestamp', 'Content-Type', 'Path']);
  assert.equal(config.headers['Content-Type'], 'application/json; charset=utf-8');
  assert.equal(config.outputFormat, 'audio-24khz-48kbitrate-mono-mp3');
  assert.equal(config.json.context.synthesis.audio.metadataoptions.wordBoundaryEnabled, 'true');
  assert.deepEqual([config.frames, config.problems], [1, []]);
  assert.deepEqual([ssml.frames, ssml.requestId, ssml.voice, ssml.text, ssml.lang, ssml.problems],
    [3, id, VOICE, 'Tom & Jerry <b>', 'en-US', []]);
  assert.deepEqual(ssml.prosody, { pitch: '+0Hz', rate: '+0%', volume: '+0%' });
  assert.equal(ssml.body, speak('Tom &amp; Jerry &lt;b&gt;'));
  assert.deepEqual([ssml2.frames, ssml2.requestId, ssml2.text], [1, id2, long]);
  assert.deepEqual([close.code, close.reason], [1000, 'bye']);
  await stop(fake);
});

test('SSML is read by a strict XML parser: entities decoded, anything not well-formed refused', async () => {
  const fake = await start({ voices }, { mp3: bytes(10) });
  const good = [
    [speak('Tom &amp; Jerry &lt;b&gt;'), VOICE, 'Tom & Jerry <b>'],
    [speak('&#233;t&#xE9; &quot;x&quot; &apos;y&apos; &gt;'), VOICE, 'été "x" \'y\' >'],
    [speak('<![CDATA[a < b & c]]> d'), VOICE, 'a < b & c d'],
    [speak(''), VOICE, ''],
    [speak('x', 'A &amp; B'), 'A & B', 'x'],
    ['<?xml version="1.0"?>\n<speak version="1.0" xmlns="http://www.w3.org/2001/10/synthesis"><voice name="v">'
      + 'a<break/>b</voice></speak>\n', 'v', 'ab'],
    ["<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis'>outside<voice name='v1'>one</voice>"
      + "<voice name='v2'>two</voice></speak>", 'v1', 'one'],
  ];
  const ws = await connect(fake.port, edgeTarget());
  ws.text(configMessage());
  for (const [body] of good) {
    const id = hex32();
    ws.text(ssmlMessage(id, body));
    assert.ok(turnAudio(await readTurn(ws), id).equals(bytes(10)));
  }
  const seen = fake.records().filter((r) => r.path === 'ssml');
  assert.deepEqual(seen.map((r) => [r.voice, r.text, r.xmlError]), good.map(([, voice, text]) => [voice, text, undefined]));

  const broken = [
    [speak('Tom & Jerry'), 'xmlError'],
    [speak('<b>bold'), 'xmlError'],
    [speak('a&nbsp;b'), 'xmlError'],
    [`${speak('a')}${speak('b')}`, 'xmlError'],
    ["<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis'><voice name='v'><x:y/></voice></speak>", 'xmlError'],
    ["<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis'><voice name='v'>a</speak>", 'xmlError'],
    ['', 'xmlError'],
    ["<speak version='1.0'><voice name='v'>a</voice></speak>", 'problems'],
    ["<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis'>a</speak>", 'problems'],
    ["<speech version='1.0' xmlns='http://www.w3.org/2001/10/synthesis'><voice name='v'>a</voice></speech>", 'problems'],
  ];
  for (const [body, what] of broken) {
    const bad = await connect(fake.port, edgeTarget());
    bad.text(configMessage());
    bad.text(ssmlMessage(hex32(), body));
    const [answer, ...more] = await readTurn(bad);
    assert.deepEqual([answer.kind, answer.code, more.length], ['close', 1007, 0], body);
    await withTimeout(bad.wire.end(), 5000, 'the end after a bad SSML');
    const r = fake.records().filter((e) => e.path === 'ssml').at(-1);
    assert.equal(r.body, body);
    if (what === 'xmlError') {
      assert.equal(typeof r.xmlError, 'string', body);
      assert.match(answer.reason, /not well-formed XML/);
      assert.equal(r.text, undefined);
    } else {
      assert.equal(r.xmlError, undefined, body);
      assert.ok(r.problems.length > 0, body);
    }
  }
  await stop(fake);
});

test('the audio goes in messages of at most 4096 bytes whatever its size, and not at all without an mp3', async () => {
  await Promise.all([1, 4095, 4096, 4097, 8192, 20000, 0].map(async (size) => {
    const mp3 = bytes(size, size);
    const fake = await start({}, size ? { mp3 } : {});
    const ws = await connect(fake.port, edgeTarget());
    ws.text(configMessage());
    const id = hex32();
    ws.text(ssmlMessage(id, speak('a')));
    const turn = await readTurn(ws);
    assert.ok(turnAudio(turn, id).equals(mp3), `${size} bytes`);
    const sizes = turn.filter((m) => m.kind === 'binary').map((m) => m.audio.length);
    const full = Math.floor(size / 4096);
    assert.deepEqual(sizes, [...Array(full).fill(4096), ...(size % 4096 ? [size % 4096] : []), 0], `${size} bytes`);
    await stop(fake);
  }));
});

test('turn and upgrade faults, and times limiting them to the first ones', async () => {
  const mp3 = bytes(5000);
  const turn = async (fake) => {
    const ws = await connect(fake.port, edgeTarget());
    ws.text(configMessage());
    const id = hex32();
    ws.text(ssmlMessage(id, speak('a')));
    return { ws, id, messages: await readTurn(ws) };
  };

  const noAudio = await start({ faults: { noAudio: true } }, { mp3 });
  let t = await turn(noAudio);
  assert.deepEqual(t.messages.map((m) => m.path), ['turn.start', 'turn.end']);
  turnAudio(t.messages, t.id, { audio: false });
  await stop(noAudio);

  const closing = await start({ faults: { closeBeforeTurnEnd: true, times: 1 } }, { mp3 });
  t = await turn(closing);
  assert.ok(turnAudio(t.messages, t.id, { end: 1000 }).equals(mp3));
  await withTimeout(t.ws.wire.end(), 5000, 'the end after the early close');
  t = await turn(closing);
  assert.ok(turnAudio(t.messages, t.id).equals(mp3), 'the second turn is whole');
  await stop(closing);

  const refusing = await start({ faults: { upgrade: 403, times: 2 } }, { mp3 });
  for (let i = 0; i < 2; i++) {
    const ws = await connect(refusing.port, edgeTarget());
    assert.deepEqual([ws.status, ws.body], [403, 'upgrade fault 403']);
    await withTimeout(ws.wire.end(), 5000, 'the end after a refusal');
  }
  t = await turn(refusing);
  assert.ok(turnAudio(t.messages, t.id).equals(mp3));
  assert.deepEqual(refusing.records().filter((r) => r.type === 'upgrade').map((r) => [r.connection, r.problems]),
    [[1, []], [2, []], [3, []]]);
  await stop(refusing);
});

test('a handshake, a frame or a message the service would not take ends the exchange, and says why', async () => {
  const fake = await start({ voices }, { mp3: bytes(10) });
  const handshakes = [
    [edgeTarget({ ConnectionId: null }), {}, 403, /ConnectionId/],
    [edgeTarget({ ConnectionId: hex32().toUpperCase() }), {}, 403, /ConnectionId/],
    [edgeTarget({ 'Sec-MS-GEC': gec('other') }), {}, 403, /Sec-MS-GEC/],
    [edgeTarget({ TrustedClientToken: null }), {}, 403, /no TrustedClientToken/],
    [edgeTarget().replace('/edge/v1?', '/edge/v2?'), {}, 404, /no WebSocket at/],
    [edgeTarget(), { 'Sec-WebSocket-Version': '8' }, 400, /Sec-WebSocket-Version: 13/],
    [edgeTarget(), { 'Sec-WebSocket-Key': 'c2hvcnQ=' }, 400, /Sec-WebSocket-Key/],
  ];
  for (const [target, headers, status, why] of handshakes) {
    const ws = await connect(fake.port, target, { headers });
    assert.equal(ws.status, status, target);
    assert.match(ws.body, why);
    assert.match(fake.records().at(-1).problems.join(), why);
  }

  const frames = [
    [(ws) => ws.send(1, configMessage(), { masked: false }), 1002, /unmasked/],
    [(ws) => ws.send(1, configMessage(), { rsv: 0x40 }), 1002, /reserved bits/],
    [(ws) => ws.send(3, 'x'), 1002, /unknown opcode 3/],
    [(ws) => ws.send(0, 'x'), 1002, /continuation frame with no message/],
    [(ws) => { ws.send(1, 'a', { fin: false }); ws.send(1, 'b'); }, 1002, /new message inside a fragmented one/],
    [(ws) => ws.send(1, 'short', { wide: true }), 1002, /length 5 in 16 bits/],
    [(ws) => ws.send(9, 'x', { fin: false }), 1002, /control frame/],
    [(ws) => ws.send(9, Buffer.alloc(126)), 1002, /control frame/],
    [(ws) => ws.send(1, Buffer.from([0x50, 0x61, 0xc3, 0x28])), 1007, /not UTF-8/],
    [(ws) => ws.send(8, Buffer.from([0x03])), 1002, /one byte/],
    [(ws) => ws.send(8, Buffer.from([0x03, 0xed])), 1002, /close code 1005/],
    [(ws) => ws.send(8, Buffer.from([0x03, 0xe8, 0xff])), 1007, /close reason/],
  ];
  for (const [act, code, why] of frames) {
    const ws = await connect(fake.port, edgeTarget());
    act(ws);
    const [answer] = await readTurn(ws);
    assert.deepEqual([answer.kind, answer.code], ['close', code], String(act));
    assert.match(answer.reason, why);
    await withTimeout(ws.wire.end(), 5000, 'the end after a broken frame');
    const r = fake.records().at(-1);
    assert.deepEqual([r.type, r.code], ['error', code]);
    assert.match(r.reason, why);
  }

  const id = hex32();
  const noId = ssmlMessage(id, speak('a')).replace(`X-RequestId:${id}\r\n`, '');
  const messages = [
    [[ssmlMessage(id, speak('a'))], /no good speech.config before the ssml/],
    [[configMessage(), noId], /no X-RequestId/],
    [[configMessage(), ssmlMessage(id.toUpperCase(), speak('a'))], /X-RequestId:/],
    [[configMessage(), ssmlMessage('1234', speak('a'))], /X-RequestId:1234/],
    [[configMessage(), ssmlMessage(id, speak('a')).replace('application/ssml+xml', 'text/xml')], /Content-Type:text\/xml/],
    [[configMessage(), ssmlMessage(id, speak('a')).replace(/X-Timestamp:[^\r]*\r\n/, '')], /no X-Timestamp/],
    [[configMessage().replace('; charset=utf-8', ''), ssmlMessage(id, speak('a'))], /Content-Type:application\/json(\n|$)/],
    [[configMessage().replace('"outputFormat"', '"format"')], /outputFormat/],
    [['Path:speech.config\r\nX-Timestamp:x\r\nContent-Type:application/json; charset=utf-8\r\n\r\n{oops'], /not JSON/],
    [[configMessage().replace('\r\n\r\n', '\r\n')], /no empty line/],
    [['X-Timestamp:x\r\nPath:turn.start\r\n\r\n{}'], /Path turn.start from the client/],
  ];
  for (const [sent, why] of messages) {
    const ws = await connect(fake.port, edgeTarget());
    for (const m of sent) ws.text(m);
    const answer = await readTurn(ws);
    assert.deepEqual(answer.map((m) => [m.kind, m.code]), [['close', 1007]], sent.join(' + '));
    await withTimeout(ws.wire.end(), 5000, 'the end after a bad message');
    const records = fake.records();
    const connection = records.filter((r) => r.type === 'upgrade').at(-1).connection;
    const problems = records.filter((r) => r.connection === connection && r.type === 'text').flatMap((r) => r.problems);
    assert.match(problems.join('\n'), why, sent.join(' + '));
  }
  await stop(fake);
});

test('a client that trusts only the test CA refuses the untrusted certificate', async () => {
  const fake = await start({ voices }, { untrusted: true });
  await assert.rejects(get(fake.port, listTarget()), (error) => /SELF_SIGNED|UNABLE_TO_VERIFY/.test(error.code));
  await assert.rejects(connect(fake.port, edgeTarget()), (error) => /SELF_SIGNED|UNABLE_TO_VERIFY/.test(error.code));
  assert.deepEqual(fake.records(), []);
  await stop(fake);
});

test('the fake ends when its input closes or on SIGTERM, and refuses a broken script', async () => {
  const closing = await start({ voices });
  closing.child.stdin.end();
  assert.deepEqual(await withTimeout(closing.exited, 5000, 'the end on closed input'), { code: 0, signal: null });
  await assert.rejects(get(closing.port, listTarget()));

  const signalled = await start({});
  signalled.child.kill('SIGTERM');
  assert.equal((await withTimeout(signalled.exited, 5000, 'the end on SIGTERM')).code, 0);

  await Promise.all([
    [{ voice: [] }, /unknown key "voice"/],
    [{ faults: { lists: 500 } }, /faults: unknown key "lists"/],
    [{ faults: { list: '500' } }, /"list" must be an HTTP status/],
    [{ faults: { upgrade: 101 } }, /"upgrade" must be an HTTP status/],
    [{ faults: { times: 0 } }, /"times"/],
    [{ faults: { noAudio: 1 } }, /"noAudio" must be true or false/],
    [{ tls: { cert: 'a.pem' } }, /"tls" must be/],
    [{ tls: { cert: path.join(certs, 'server.pem'), key: path.join(certs, 'server-key.pem'), ca: 'x' } }, /"tls" must be/],
    [{ mp3: 'missing.mp3' }, /ENOENT/],
  ].map(([script, complaint]) => assert.rejects(start(script), complaint)));
});
