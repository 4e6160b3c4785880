// Starting and stopping a fake service from the fakes' own tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Runs `program` on DIR/script.json, recording into DIR/record; resolves once
// it has printed its port. The fake joins `started` at once, so a test's
// clean-up finds it even when it never got that far.
export async function launch(program, dir, started) {
  const child = spawn(process.execPath, [program, path.join(dir, 'script.json'), path.join(dir, 'record')],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let stderr = '';
  child.stderr.on('data', (data) => { stderr += data; });
  const fake = { dir, child, exited, stderr: () => stderr };
  started.push(fake);
  const line = await withTimeout(new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')));
    });
    child.on('exit', () => reject(new Error(`the fake ended before its port line: ${stderr}`)));
  }), 10000, 'the port line');
  fake.port = JSON.parse(line).port;
  fake.records = () => {
    const file = path.join(dir, 'record', 'requests.jsonl');
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  };
  return fake;
}

export async function stop(fake) {
  fake.child.stdin.end();
  await withTimeout(fake.exited, 5000, 'the fake\'s end');
}
