// A private session bus with gnome-keyring-daemon serving a fresh, unlocked
// keyring (private_keyring.sh beside this file), for tests that run the real
// program or kavri-host against a real keyring without touching the user's.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'private_keyring.sh');

export interface PrivateKeyring {
  /** What a program needs to use this keyring: its session bus. */
  env: { DBUS_SESSION_BUS_ADDRESS: string };
  /** Ends the bus and the keyring daemon, and removes their home. */
  stop(): Promise<void>;
}

/** Starts the bus and the keyring; resolves once the keyring serves. */
export function startPrivateKeyring(): Promise<PrivateKeyring> {
  // The command inside prints the bus address, then waits for its input to end:
  // stop() ends it, and so does this process's end, which closes the pipe.
  const child = spawn(
    'bash',
    [SCRIPT, 'unlocked', 'bash', '-c', 'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk: string) => {
    stderr = (stderr + chunk).slice(-8192);
  });
  const ended = new Promise<void>((resolve) => child.once('close', () => resolve()));

  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => fail('no bus address within 30 s'), 30_000);
    function fail(why: string) {
      clearTimeout(timer);
      child.stdin.end();
      reject(new Error(`the private keyring did not start: ${why}\n${stderr}`));
    }
    child.once('error', (error) => fail(error.message));
    child.once('exit', (code, signal) => fail(`it ended (${code ?? signal})`));
    createInterface({ input: child.stdout }).once('line', (address) => {
      clearTimeout(timer);
      child.removeAllListeners('exit');
      if (!address.startsWith('unix:')) {
        fail(`unexpected address ${JSON.stringify(address)}`);
        return;
      }
      resolve({
        env: { DBUS_SESSION_BUS_ADDRESS: address },
        async stop() {
          child.stdin.end();
          await ended;
        },
      });
    });
  });
}
