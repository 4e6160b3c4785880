// A tiny X11 client over the display's Unix socket: just enough of the core
// protocol to find a program's top-level windows, read their title and size
// hints, and ask one to close the way a window manager's close button does
// (a WM_DELETE_WINDOW client message). No library is needed for this.
import { connect, type Socket } from 'node:net';

const WM_NAME = 39;
const WM_NORMAL_HINTS = 40;
const ANY_PROPERTY_TYPE = 0;

/** Flags of WM_NORMAL_HINTS (ICCCM 4.1.2.3). */
export const P_MIN_SIZE = 1 << 4;
export const P_MAX_SIZE = 1 << 5;

export interface SizeHints {
  flags: number;
  minWidth: number;
  minHeight: number;
  maxWidth: number;
  maxHeight: number;
}

export interface TopLevel {
  id: number;
  /** _NET_WM_NAME, else WM_NAME; null when neither is set. */
  title: string | null;
  /** _NET_WM_PID, when set. */
  pid: number | null;
  width: number;
  height: number;
  sizeHints: SizeHints | null;
}

interface Pending {
  resolve(reply: Buffer): void;
  reject(error: Error): void;
}

class XConnection {
  private buffer = Buffer.alloc(0);
  private sequence = 0;
  private readonly pending = new Map<number, Pending>();
  private failure: Error | null = null;
  /** The first X error for a request that has no reply. */
  lastError: Error | null = null;
  root = 0;

  private constructor(private readonly socket: Socket) {}

  static async open(display: number): Promise<XConnection> {
    const socket = connect(`/tmp/.X11-unix/X${display}`);
    await new Promise<void>((resolve, reject) => {
      socket.once('connect', resolve);
      socket.once('error', reject);
    });
    const connection = new XConnection(socket);
    await connection.setup();
    return connection;
  }

  private async setup(): Promise<void> {
    // Little-endian, protocol 11.0, no authorisation (our Xvfb runs without -auth).
    const request = Buffer.alloc(12);
    request.write('l', 0, 'latin1');
    request.writeUInt16LE(11, 2);
    request.writeUInt16LE(0, 4);
    this.socket.write(request);

    const header = await this.readSetup();
    if (header[0] !== 1) {
      const reason = header.subarray(8, 8 + header[1]!).toString('latin1');
      throw new Error(`X server refused the connection: ${reason}`);
    }
    const vendorLength = header.readUInt16LE(8 + 16);
    const formatCount = header[8 + 21]!;
    const screensAt = 8 + 32 + pad4(vendorLength) + 8 * formatCount;
    this.root = header.readUInt32LE(screensAt);

    this.socket.on('data', (chunk: Buffer) => this.receive(chunk));
    const fail = (error: Error) => {
      this.failure = error;
      for (const waiter of this.pending.values()) waiter.reject(error);
      this.pending.clear();
    };
    this.socket.on('error', fail);
    this.socket.on('close', () => fail(new Error('X connection closed')));
    if (this.buffer.length > 0) this.receive(Buffer.alloc(0));
  }

  private readSetup(): Promise<Buffer> {
    return new Promise((resolve, reject) => {
      const onData = (chunk: Buffer) => {
        this.buffer = Buffer.concat([this.buffer, chunk]);
        if (this.buffer.length < 8) return;
        const total = 8 + this.buffer.readUInt16LE(6) * 4;
        if (this.buffer.length < total) return;
        this.socket.off('data', onData);
        this.socket.off('error', reject);
        const setup = this.buffer.subarray(0, total);
        this.buffer = this.buffer.subarray(total);
        resolve(setup);
      };
      this.socket.on('data', onData);
      this.socket.once('error', reject);
    });
  }

  private receive(chunk: Buffer): void {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      if (this.buffer.length < 32) return;
      const kind = this.buffer[0]!;
      const total = kind === 1 ? 32 + this.buffer.readUInt32LE(4) * 4 : 32;
      if (this.buffer.length < total) return;
      const packet = this.buffer.subarray(0, total);
      this.buffer = this.buffer.subarray(total);
      if (kind > 1) continue; // an event: not asked for
      const waiter = this.pending.get(packet.readUInt16LE(2));
      if (!waiter) {
        if (kind === 0) this.lastError ??= new Error(`X error ${packet[1]} for request ${packet[10]}`);
        continue;
      }
      this.pending.delete(packet.readUInt16LE(2));
      if (kind === 1) waiter.resolve(Buffer.from(packet));
      else waiter.reject(new Error(`X error ${packet[1]} for request ${packet[10]}`));
    }
  }

  /** Sends one request; resolves with its reply, or with an empty buffer for a request without one. */
  request(opcode: number, data: number, body: Buffer, hasReply: boolean): Promise<Buffer> {
    if (this.failure) return Promise.reject(this.failure);
    const head = Buffer.alloc(4);
    head[0] = opcode;
    head[1] = data;
    head.writeUInt16LE((4 + body.length) / 4, 2);
    this.sequence = (this.sequence + 1) & 0xffff;
    this.socket.write(Buffer.concat([head, body]));
    if (!hasReply) return Promise.resolve(Buffer.alloc(0));
    return new Promise((resolve, reject) => this.pending.set(this.sequence, { resolve, reject }));
  }

  close(): void {
    this.socket.destroy();
  }
}

function pad4(n: number): number {
  return (n + 3) & ~3;
}

function u32s(...values: number[]): Buffer {
  const out = Buffer.alloc(values.length * 4);
  values.forEach((value, index) => out.writeUInt32LE(value >>> 0, index * 4));
  return out;
}

async function internAtom(x: XConnection, name: string): Promise<number> {
  const body = Buffer.alloc(4 + pad4(name.length));
  body.writeUInt16LE(name.length, 0);
  body.write(name, 4, 'latin1');
  const reply = await x.request(16, 0, body, true);
  return reply.readUInt32LE(8);
}

async function getProperty(
  x: XConnection,
  window: number,
  property: number,
): Promise<{ format: number; value: Buffer } | null> {
  const reply = await x.request(20, 0, u32s(window, property, ANY_PROPERTY_TYPE, 0, 1 << 20), true);
  const type = reply.readUInt32LE(8);
  if (type === 0) return null;
  const format = reply[1]!;
  const count = reply.readUInt32LE(16);
  return { format, value: reply.subarray(32, 32 + count * (format / 8)) };
}

async function topLevelsOn(x: XConnection): Promise<TopLevel[]> {
  const [netWmName, netWmPid] = await Promise.all([internAtom(x, '_NET_WM_NAME'), internAtom(x, '_NET_WM_PID')]);
  const tree = await x.request(15, 0, u32s(x.root), true);
  const count = tree.readUInt16LE(16);
  const windows: TopLevel[] = [];
  for (let i = 0; i < count; i++) {
    const id = tree.readUInt32LE(32 + 4 * i);
    let attributes: Buffer;
    try {
      attributes = await x.request(3, 0, u32s(id), true);
    } catch {
      continue; // gone meanwhile
    }
    const viewable = attributes[26] === 2;
    const overrideRedirect = attributes[27] === 1;
    if (!viewable || overrideRedirect) continue;
    const [geometry, utf8Name, latinName, pid, hints] = await Promise.all([
      x.request(14, 0, u32s(id), true),
      getProperty(x, id, netWmName),
      getProperty(x, id, WM_NAME),
      getProperty(x, id, netWmPid),
      getProperty(x, id, WM_NORMAL_HINTS),
    ]);
    let sizeHints: SizeHints | null = null;
    if (hints && hints.format === 32 && hints.value.length >= 9 * 4) {
      const field = (index: number) => hints.value.readUInt32LE(index * 4);
      sizeHints = { flags: field(0), minWidth: field(5), minHeight: field(6), maxWidth: field(7), maxHeight: field(8) };
    }
    windows.push({
      id,
      title: utf8Name ? utf8Name.value.toString('utf8') : latinName ? latinName.value.toString('latin1') : null,
      pid: pid && pid.format === 32 && pid.value.length >= 4 ? pid.value.readUInt32LE(0) : null,
      width: geometry.readUInt16LE(16),
      height: geometry.readUInt16LE(18),
      sizeHints,
    });
  }
  return windows;
}

/** The mapped top-level windows on display `:display` (with no window manager, the children of the root window). */
export async function listTopLevels(display: number): Promise<TopLevel[]> {
  const x = await XConnection.open(display);
  try {
    return await topLevelsOn(x);
  } finally {
    x.close();
  }
}

/**
 * Asks a window to close as a window manager's close button does: a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
 */
export async function requestClose(display: number, window: number): Promise<void> {
  const x = await XConnection.open(display);
  try {
    const [protocols, deleteWindow] = await Promise.all([
      internAtom(x, 'WM_PROTOCOLS'),
      internAtom(x, 'WM_DELETE_WINDOW'),
    ]);
    const event = Buffer.alloc(32);
    event[0] = 33; // ClientMessage
    event[1] = 32; // format
    event.writeUInt32LE(window, 4);
    event.writeUInt32LE(protocols, 8);
    event.writeUInt32LE(deleteWindow, 12);
    event.writeUInt32LE(0, 16); // CurrentTime
    // SendEvent: no propagation, empty event mask (delivered to the window's owner).
    await x.request(25, 0, Buffer.concat([u32s(window, 0), event]), false);
    // GetInputFocus: a round trip, so the event has been handled by the server (or its error seen).
    await x.request(43, 0, Buffer.alloc(0), true);
    if (x.lastError) throw x.lastError;
  } finally {
    x.close();
  }
}
