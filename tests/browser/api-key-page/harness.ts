// The page's API key module as the page builds it, for tests that drive it
// from Node through page.evaluate with the shell transport wired to kavri-host.
import * as apiKey from '../../../web/workspace/api-key';

declare global {
  interface Window {
    kavriApiKey: typeof apiKey;
  }
}

window.kavriApiKey = apiKey;
const ready = document.createElement('main');
ready.className = 'api-key-page';
ready.textContent = 'API key test page';
document.body.append(ready);
