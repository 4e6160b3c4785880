// The fake online service, driven with real HTTP requests on 127.0.0.1.
// Multipart bodies are built here byte by byte, not with the fake's parser.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { launch, stop, withTimeout } from './launch.mjs';

const FAKE = path.join(path.dirname(new URL(import.meta.url).pathname), 'fake-service.mjs');
// Whatever a failing test left behind: its fake and its folder.
const started = [];
after(() => started.forEach((fake) => {
  if (fake.child.exitCode === null && fake.child.signalCode === null) fake.child.kill('SIGKILL');
  fs.rmSync(fake.dir, { recursive: true, force: true });
}));

// Starts the fake with a script; resolves once it has printed its port.
async function start(script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavri-fake-test-'));
  fs.writeFileSync(path.join(dir, 'script.json'), JSON.stringify(script));
  const fake = await launch(FAKE, dir, started);
  fake.url = `http://127.0.0.1:${fake.port}`;
  return fake;
}

// One raw HTTP/1.1 exchange: what came back on the wire, and how the connection ended.
function rawExchange(port, request) {
  return withTimeout(new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(request));
    const chunks = [];
    socket.on('data', (data) => chunks.push(data));
    socket.on('error', () => {});
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  }), 10000, 'a raw exchange');
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('a route serves its responses in order and repeats the last; anything else is 404', async () => {
  const fake = await start({ routes: [
    { method: 'POST', path: '/openai/v1/chat/completions', responses: [
      { status: 201, json: { id: 1, text: 'é' } },
      { status: 429, headers: { 'Retry-After': '7' }, text: 'slow down ✓' },
      { base64: Buffer.from([0, 255, 13, 10]).toString('base64'), headers: { 'content-type': 'audio/flac' } },
    ] },
    { method: 'GET', path: '/empty', responses: [{ status: 204 }] },
  ] });
  const url = `${fake.url}/openai/v1/chat/completions`;
  const expected = [
    [201, 'application/json', Buffer.from('{"id":1,"text":"é"}')],
    [429, 'text/plain; charset=utf-8', Buffer.from('slow down ✓')],
    [200, 'audio/flac', Buffer.from([0, 255, 13, 10])],
    [200, 'audio/flac', Buffer.from([0, 255, 13, 10])],
    [200, 'audio/flac', Buffer.from([0, 255, 13, 10])],
  ];
  for (const [i, [status, type, body]] of expected.entries()) {
    const res = await fetch(`${url}?try=${i}`, { method: 'POST', body: `call ${i}` });
    assert.equal(res.status, status, `call ${i}`);
    assert.equal(res.headers.get('content-type'), type, `call ${i}`);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), body, `call ${i}`);
    if (i === 1) assert.equal(res.headers.get('retry-after'), '7');
  }
  const empty = await fetch(`${fake.url}/empty`);
  assert.equal(empty.status, 204);
  for (const [method, target] of [['GET', '/openai/v1/chat/completions'], ['POST', '/openai/v1/chat'],
    ['POST', '/empty'], ['DELETE', '/nothing?x=1']]) {
    const res = await fetch(`${fake.url}${target}`, { method });
    assert.equal(res.status, 404);
    assert.equal(await res.text(), `no route for ${method} ${target.split('?')[0]}`);
  }

  const records = fake.records();
  assert.equal(records.length, 10);
  assert.deepEqual(records.map((r) => r.n), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.deepEqual(records.slice(0, 5).map((r) => [r.method, r.path, r.query]),
    expected.map((_, i) => ['POST', '/openai/v1/chat/completions', `try=${i}`]));
  assert.equal(records[9].query, 'x=1');
  assert.equal(records[6].query, '');
  assert.equal(records[2].bodySize, 6);
  assert.equal(fs.readFileSync(records[2].bodyFile, 'utf8'), 'call 2');
  assert.equal(records[2].headers.host, `127.0.0.1:${fake.port}`);
  assert.equal(records[2].json, undefined);
  await stop(fake);
});

test('multipart parts are recorded byte for byte, and a body that is not multipart says why', async () => {
  const fake = await start({ routes: [{ method: 'POST', path: '/up', responses: [{ json: {} }] }] });
  // Audio bytes that hold CRLF, "--", and a near-copy of the delimiter.
  const audio = Buffer.concat([Buffer.from([0, 1, 2, 255]), Buffer.from('\r\n--\r\n--kavri b:1=\r\n\r\nx--kavri b:1=2\r\n'),
    Buffer.alloc(70000, 0x2d), Buffer.from('\r\n')]);
  const multipart = (boundary, parts, end = `--${boundary}--\r\n`) => Buffer.concat([
    ...parts.flatMap(([headers, content]) => [Buffer.from(`--${boundary}\r\n${headers}\r\n\r\n`), content,
      Buffer.from('\r\n')]),
    Buffer.from(end),
  ]);
  const fileHead = 'Content-Disposition: form-data; name="file"; filename="a \\"b\\"; c.flac"\r\nContent-Type: audio/flac';
  const cases = [
    {
      contentType: 'multipart/form-data; boundary="kavri b:1=2"',
      body: multipart('kavri b:1=2', [
        [fileHead, audio],
        ['Content-Disposition: form-data; name="model"', Buffer.from('whisper-large-v3')],
        ['content-disposition: form-data; name="prompt"', Buffer.from('mot clé\r\nligne')],
        ['Content-Disposition: form-data; name="empty"', Buffer.alloc(0)],
      ]),
      parts: [
        { name: 'file', filename: 'a "b"; c.flac', contentType: 'audio/flac', bytes: audio },
        { name: 'model', filename: null, contentType: null, bytes: Buffer.from('whisper-large-v3'), text: 'whisper-large-v3' },
        { name: 'prompt', filename: null, contentType: null, bytes: Buffer.from('mot clé\r\nligne'), text: 'mot clé\r\nligne' },
        { name: 'empty', filename: null, contentType: null, bytes: Buffer.alloc(0), text: '' },
      ],
    },
    {
      contentType: 'Multipart/Form-Data;boundary=XyZ',
      body: multipart('XyZ', [['Content-Disposition: form-data; name="a"', Buffer.from('1')]], '--XyZ--'),
      parts: [{ name: 'a', filename: null, contentType: null, bytes: Buffer.from('1'), text: '1' }],
    },
    { contentType: 'multipart/form-data', body: Buffer.from('--x\r\n\r\n--x--'), partsError: /no boundary/ },
    {
      contentType: 'multipart/form-data; boundary=x',
      body: multipart('x', [['Content-Disposition: form-data; name="a"', Buffer.from('1')]], ''),
      partsError: /no closing boundary/,
    },
    {
      contentType: 'multipart/form-data; boundary=x',
      body: multipart('x', [['Content-Type: text/plain', Buffer.from('1')]]),
      partsError: /Content-Disposition/,
    },
    {
      contentType: 'multipart/form-data; boundary=x',
      body: Buffer.concat([Buffer.from('preamble\r\n'), multipart('x', [['Content-Disposition: form-data; name="a"', Buffer.from('1')]])]),
      partsError: /does not start with the boundary/,
    },
  ];
  for (const c of cases) {
    const res = await fetch(`${fake.url}/up`, { method: 'POST', headers: { 'content-type': c.contentType }, body: c.body });
    assert.equal(res.status, 200);
    await res.arrayBuffer();
  }
  const records = fake.records();
  assert.equal(records.length, cases.length);
  for (const [i, c] of cases.entries()) {
    const r = records[i];
    assert.equal(r.bodySize, c.body.length, `case ${i}`);
    assert.equal(sha256(fs.readFileSync(r.bodyFile)), sha256(c.body), `case ${i}`);
    if (c.partsError) {
      assert.match(r.partsError, c.partsError, `case ${i}`);
      assert.equal(r.parts, undefined, `case ${i}`);
      continue;
    }
    assert.equal(r.partsError, undefined, `case ${i}: ${r.partsError}`);
    assert.deepEqual(r.parts.map(({ name, filename, contentType, size, text }) => ({ name, filename, contentType, size, text })),
      c.parts.map(({ name, filename, contentType, bytes, text }) => ({ name, filename, contentType, size: bytes.length, text })),
      `case ${i}`);
    for (const [j, part] of c.parts.entries()) {
      assert.ok(fs.readFileSync(r.parts[j].file).equals(part.bytes), `case ${i}, part ${j}`);
    }
  }
  await stop(fake);
});

test('a JSON body is recorded as its value; a broken one is not', async () => {
  const fake = await start({ routes: [{ method: 'POST', path: '/chat', responses: [{ json: { ok: true } }] }] });
  const value = { model: 'llama', messages: [{ role: 'user', content: 'ça va ?' }], n: 1.5, none: null };
  const cases = [
    ['application/json', JSON.stringify(value), value],
    ['application/json; charset=utf-8', '[1,"2"]', [1, '2']],
    ['application/json', '{"cut":', undefined],
    ['text/plain', '{"a":1}', undefined],
  ];
  for (const [type, body] of cases) {
    await (await fetch(`${fake.url}/chat`, { method: 'POST', headers: { 'content-type': type }, body })).json();
  }
  const records = fake.records();
  for (const [i, [, body, json]] of cases.entries()) {
    assert.deepEqual(records[i].json, json, `case ${i}`);
    assert.equal(records[i].bodySize, Buffer.byteLength(body), `case ${i}`);
  }
  assert.ok(records[2].jsonError);
  assert.equal(records[3].jsonError, undefined);
  await stop(fake);
});

test('cutAfter announces the whole length and drops the connection after N bytes', async () => {
  const big = path.join(os.tmpdir(), `kavri-fake-big-${process.pid}.bin`);
  const bytes = Buffer.alloc(3 * 1024 * 1024 + 17);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 0xff;
  fs.writeFileSync(big, bytes);
  const fake = await start({ routes: [
    { method: 'GET', path: '/model.bin', responses: [{ file: big, cutAfter: 1000000 }, { file: big }] },
    { method: 'GET', path: '/small', responses: [{ text: 'abcdefghij', cutAfter: 4 }] },
  ] });
  try {
    // The cut must come at once, not when an idle keep-alive connection would time out.
    let t0 = performance.now();
    const res = await fetch(`${fake.url}/model.bin`);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-length'), String(bytes.length));
    await assert.rejects(res.arrayBuffer());
    assert.ok(performance.now() - t0 < 2000, 'the cut comes at once');

    const whole = await fetch(`${fake.url}/model.bin`);
    assert.equal(sha256(Buffer.from(await whole.arrayBuffer())), sha256(bytes));

    t0 = performance.now();
    const wire = await rawExchange(fake.port, 'GET /small HTTP/1.1\r\nHost: x\r\n\r\n');
    assert.ok(performance.now() - t0 < 2000, 'the raw cut comes at once');
    const [head, body] = [wire.subarray(0, wire.indexOf('\r\n\r\n')).toString(), wire.subarray(wire.indexOf('\r\n\r\n') + 4)];
    assert.match(head, /^content-length: 10$/im);
    assert.equal(body.toString(), 'abcd');
  } finally {
    fs.rmSync(big, { force: true });
    await stop(fake);
  }
});

test('chunked sends several chunks and no content-length', async () => {
  const text = 'Le renard brun rapide saute par-dessus le chien paresseux.';
  const fake = await start({ routes: [{ method: 'GET', path: '/stream', responses: [{ chunked: true, text }] }] });
  const wire = await rawExchange(fake.port, 'GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n');
  const split = wire.indexOf('\r\n\r\n');
  const head = wire.subarray(0, split).toString();
  assert.match(head, /^transfer-encoding: chunked$/im);
  assert.doesNotMatch(head, /content-length/i);
  // Decode the chunk framing by hand.
  const chunks = [];
  let rest = wire.subarray(split + 4);
  for (let guard = 0; guard < 1000; guard++) {
    const eol = rest.indexOf('\r\n');
    const size = parseInt(rest.subarray(0, eol).toString(), 16);
    if (size === 0) break;
    chunks.push(rest.subarray(eol + 2, eol + 2 + size));
    rest = rest.subarray(eol + 2 + size + 2);
  }
  assert.ok(chunks.length >= 3, `${chunks.length} chunks`);
  assert.equal(Buffer.concat(chunks).toString(), text);

  const res = await fetch(`${fake.url}/stream`);
  assert.equal(res.headers.get('content-length'), null);
  assert.equal(await res.text(), text);
  await stop(fake);
});

test('delayMs waits before the answer, holdMs before the end; the record is there first', async () => {
  const fake = await start({ routes: [
    { method: 'POST', path: '/slow', responses: [{ delayMs: 400, json: 1 }] },
    { method: 'GET', path: '/held', responses: [{ chunked: true, holdMs: 400, text: 'abcdef' }] },
    { method: 'GET', path: '/held-cut', responses: [{ holdMs: 400, cutAfter: 2, text: 'abcdef' }] },
  ] });
  let t0 = performance.now();
  const slow = await fetch(`${fake.url}/slow`, { method: 'POST', body: 'x' });
  assert.ok(performance.now() - t0 >= 380, 'the delay');
  assert.equal(fake.records().length, 1, 'recorded before the answer');
  assert.equal(await slow.json(), 1);

  for (const [target, complete] of [['/held', true], ['/held-cut', false]]) {
    t0 = performance.now();
    const res = await fetch(`${fake.url}${target}`);
    const reader = res.body.getReader();
    const first = await reader.read();
    assert.ok(performance.now() - t0 < 300, `${target}: the first bytes come at once`);
    assert.ok(first.value.length > 0);
    const rest = (async () => {
      for (let guard = 0; guard < 100; guard++) if ((await reader.read()).done) return;
    })();
    if (complete) await rest; else await assert.rejects(rest);
    assert.ok(performance.now() - t0 >= 380, `${target}: the hold`);
  }
  await stop(fake);
});

test('paceMs spreads a body over time, one 64 KiB piece after another', async () => {
  const bytes = Buffer.alloc(5 * 64 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 0xff;
  const fake = await start({ routes: [
    { method: 'GET', path: '/paced', responses: [{ base64: bytes.toString('base64'), paceMs: 150 }] },
  ] });
  const t0 = performance.now();
  const res = await fetch(`${fake.url}/paced`);
  assert.equal(res.headers.get('content-length'), String(bytes.length));
  const reader = res.body.getReader();
  const arrivals = [];
  const got = [];
  for (let guard = 0; guard < 1000; guard++) {
    const { done, value } = await reader.read();
    if (done) break;
    got.push(value);
    arrivals.push(performance.now() - t0);
  }
  assert.equal(sha256(Buffer.concat(got)), sha256(bytes));
  assert.ok(arrivals[0] < 140, `the first piece comes at once (${arrivals[0]} ms)`);
  assert.ok(arrivals.at(-1) >= 4 * 150 - 20, `the last piece after four waits (${arrivals.at(-1)} ms)`);
  await stop(fake);
});

test('a body sent after "Expect: 100-continue" is read and recorded', async () => {
  const fake = await start({ routes: [{ method: 'POST', path: '/up', responses: [{ text: 'got it' }] }] });
  const body = Buffer.alloc(2 * 1024 * 1024, 7);
  const answer = await withTimeout(new Promise((resolve, reject) => {
    const req = http.request(`${fake.url}/up`, { method: 'POST', headers: { expect: '100-continue', 'content-length': body.length } });
    req.on('continue', () => req.end(body));
    req.on('response', (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(text));
    });
    req.on('error', reject);
  }), 10000, 'the answer');
  assert.equal(answer, 'got it');
  const [r] = fake.records();
  assert.equal(r.headers.expect, '100-continue');
  assert.equal(r.bodySize, body.length);
  await stop(fake);
});

test('the fake ends when its input closes or on SIGTERM, and refuses a broken script', async () => {
  const closing = await start({ routes: [] });
  closing.child.stdin.end();
  assert.deepEqual(await withTimeout(closing.exited, 5000, 'the end on closed input'), { code: 0, signal: null });
  await assert.rejects(fetch(closing.url));

  const signalled = await start({ routes: [] });
  signalled.child.kill('SIGTERM');
  assert.equal((await withTimeout(signalled.exited, 5000, 'the end on SIGTERM')).code, 0);

  for (const [script, complaint] of [
    [{ routes: [{ method: 'GET', path: '/', responses: [] }] }, /non-empty/],
    [{ routes: [{ method: 'GET', path: '/', responses: [{ text: 'a', json: 1 }] }] }, /more than one body/],
    [{ routes: [{ method: 'GET', path: '/', responses: [{ delay: 5 }] }] }, /unknown key "delay"/],
  ]) {
    await assert.rejects(start(script), complaint);
  }
});
