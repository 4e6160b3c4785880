// The caption renderer test page: the renderer as the page builds it, a real
// caption font, and pixel reading, driven from Node through page.evaluate.
import { Application } from 'pixi.js';
import { CaptionRenderer } from '../../../web/caption-engine/caption-renderer';
import captionFontUrl from '@expo-google-fonts/bangers/400Regular/Bangers_400Regular.ttf';
import { CAPTION_FONT, type CaptionHarness, type Ink } from './contract';
import {
  FrameExporter,
  OUTPUT_IS_INPUT,
  type ExportOptions,
  type FrameExportProgress,
  type FrameRenderer,
} from '../../../web/caption-engine/frame-exporter';
import { setShellTransport } from '../../../web/shell';

let pixels: ImageData | null = null;
const reader = document.createElement('canvas').getContext('2d', { willReadFrequently: true });

function capture(image: CanvasImageSource, width: number, height: number): void {
  if (!reader) throw new Error('no 2-D canvas to read pixels with');
  reader.canvas.width = width;
  reader.canvas.height = height;
  reader.clearRect(0, 0, width, height);
  reader.drawImage(image, 0, 0);
  pixels = reader.getImageData(0, 0, width, height);
}

function kept(): ImageData {
  if (!pixels) throw new Error('no frame captured yet');
  return pixels;
}

const harness: CaptionHarness = {
  CaptionRenderer,
  Application,
  async loadCaptionFont() {
    const face = new FontFace(CAPTION_FONT, `url(${captionFontUrl})`);
    await face.load();
    document.fonts.add(face);
  },
  renderer: null,
  async show(scene) {
    harness.renderer?.destroy();
    harness.drops = [];
    const renderer = new CaptionRenderer({ width: scene.width, height: scene.height });
    harness.renderer = renderer;
    const canvas = await renderer.init();
    canvas.style.width = `${scene.width}px`;
    canvas.style.height = `${scene.height}px`;
    document.body.append(canvas);
    renderer.setWords(scene.words);
    renderer.setStyle(scene.style);
  },
  frame(time) {
    const renderer = harness.renderer;
    if (!renderer) throw new Error('no renderer shown');
    renderer.update(time);
    // Same task as the render: the WebGL drawing buffer still holds the frame.
    const canvas = renderer.app.canvas as HTMLCanvasElement;
    capture(canvas, canvas.width, canvas.height);
  },
  capture,
  pixel(x, y) {
    const { data, width } = kept();
    const at = (Math.round(y) * width + Math.round(x)) * 4;
    return [data[at], data[at + 1], data[at + 2], data[at + 3]];
  },
  ink(filter = {}) {
    const { data, width, height } = kept();
    const { rgb, tolerance = 0, minAlpha = 1 } = filter;
    const area = filter.within ?? { left: 0, top: 0, right: width - 1, bottom: height - 1 };
    const found: Ink = { count: 0, left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (let y = Math.max(0, area.top); y <= Math.min(height - 1, area.bottom); y++) {
      for (let x = Math.max(0, area.left); x <= Math.min(width - 1, area.right); x++) {
        const at = (y * width + x) * 4;
        if (data[at + 3] < minAlpha) continue;
        if (rgb && rgb.some((channel, c) => Math.abs(data[at + c] - channel) > tolerance)) continue;
        found.count++;
        found.left = Math.min(found.left, x);
        found.right = Math.max(found.right, x);
        found.top = Math.min(found.top, y);
        found.bottom = Math.max(found.bottom, y);
      }
    }
    return found;
  },
  wordBounds() {
    const texts = harness.renderer?.wordTexts ?? [];
    return texts
      .map((text) => {
        const { x, y, width, height } = text.getBounds();
        return { x, y, width, height };
      })
      .sort((a, b) => a.x - b.x);
  },
  drops: [],
  timeEach(count, step) {
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const begin = performance.now();
      step(i);
      times.push(performance.now() - begin);
    }
    return times;
  },
};

window.captionHarness = harness;

// The frame exporter on this page, its commands carried to a real backend by
// a function the test exposes (`kavriHostInvoke`): the page hands over each
// call whole, as the application's page does over its message channel.
export interface HostReply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

export type FrameExportRoad = 'stream' | 'stream-narrow' | 'pictures' | 'png';

export interface FrameExportRun {
  result?: string;
  error?: string;
  reports: FrameExportProgress[];
  rendererLeft: boolean;
  /** Frames the exporter had its renderer draw (the blank frame included), and the milliseconds they took. */
  renders: number;
  renderMs: number;
}

declare global {
  interface Window {
    kavriHostInvoke(cmd: string, args: Record<string, unknown>): Promise<HostReply>;
    /**
     * An export with the real renderer. On the road "stream" (the page's own)
     * the renderer gives its pixels and the caption's bounds, and the
     * exporter streams caption pictures to an ffmpeg started at once; on
     * "stream-narrow" the bounds it gives are too small, so the backend
     * refuses the first picture outside them and the exporter draws again
     * into files; on "pictures" it gives no bounds and the exporter writes
     * caption pictures to files; on "png" it gives neither, and the
     * exporter sends a PNG per frame.
     */
    frameExport(options: Omit<ExportOptions, 'onProgress'>, road?: FrameExportRoad): Promise<FrameExportRun>;
    /** Texts the exporter raises, which the tests in Node cannot import without PixiJS. */
    frameExportMessages: { outputIsInput: string };
  }
}

window.frameExportMessages = { outputIsInput: OUTPUT_IS_INPUT };

window.frameExport = async (options, road = 'stream') => {
  setShellTransport({
    fileBase: '',
    async invoke(cmd, args = {}) {
      const reply = await window.kavriHostInvoke(cmd, args);
      if (!reply.ok) throw reply.error;
      return reply.value;
    },
    async listen() {
      return () => {};
    },
  });
  const reports: FrameExportProgress[] = [];
  let renders = 0;
  let renderMs = 0;
  const exporter = new FrameExporter((width, height) => {
    const renderer: FrameRenderer = new CaptionRenderer({ width, height });
    const timed =
      <A extends unknown[], R>(step: (...args: A) => R) =>
      (...args: A): R => {
        renders++;
        const start = performance.now();
        const result = step(...args);
        renderMs += performance.now() - start;
        return result;
      };
    renderer.renderFrameBase64 = timed(renderer.renderFrameBase64.bind(renderer));
    if (road === 'png') {
      renderer.drawFrame = undefined;
      renderer.readFramePixels = undefined;
    } else {
      renderer.drawFrame = timed(renderer.drawFrame!.bind(renderer));
    }
    if (road === 'pictures' || road === 'png') renderer.sceneBounds = undefined;
    if (road === 'stream-narrow') {
      const bounds = renderer.sceneBounds!.bind(renderer);
      renderer.sceneBounds = (time) => {
        const found = bounds(time);
        return found && { ...found, maxX: found.minX + 1, maxY: found.minY + 1 };
      };
    }
    return renderer;
  });
  try {
    const result = await exporter.export({ ...options, onProgress: (progress) => reports.push(progress) });
    return { result, reports, rendererLeft: exporter.renderer !== null, renders, renderMs };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { error: message, reports, rendererLeft: exporter.renderer !== null, renders, renderMs };
  }
};
