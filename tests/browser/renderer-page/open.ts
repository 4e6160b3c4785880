import type { Browser } from 'playwright-core';
import { openWatchedPage, type StaticServer, type WatchedPage } from '../chromium';

/**
 * Opens the built test page at `pageUrl` and waits for its harness and the
 * caption font, which must be in the document before any text is measured.
 */
export async function openRendererPage(browser: Browser, server: StaticServer, pageUrl: string): Promise<WatchedPage> {
  const watched = await openWatchedPage(browser, server);
  await watched.page.goto(pageUrl, { waitUntil: 'load' });
  await watched.page.waitForFunction(() => window.captionHarness !== undefined);
  await watched.page.evaluate(() => window.captionHarness.loadCaptionFont());
  return watched;
}
