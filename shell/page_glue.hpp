#pragma once

#include <string_view>

namespace kavri::shell {

// The script the shell puts into the top frame before any of the page's own:
// window.__KAVRI__ = { invoke(cmd, args), listen(event, handler), fileBase,
// carriesBytes }.
// "__KAVRI_KEY__" and "__KAVRI_FILE_BASE__" are replaced by JSON strings when
// the page loads. The invocation key lives only in this closure, so content
// of another origin cannot make calls that the shell accepts.
// Replies travel as a JSON envelope {"ok":...}, because a failed reply of the
// message channel would reach the page as an Error, while the page expects the
// plain message text as the rejection.
inline constexpr std::string_view kPageGlue = R"js((() => {
  'use strict';
  if (window.__KAVRI__) return;
  const key = __KAVRI_KEY__;
  const fileBase = __KAVRI_FILE_BASE__;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavri;
  const listeners = new Map();
  let nextListener = 1;

  // A Uint8Array argument travels apart, as the bytes of an ArrayBuffer, which
  // the channel copies as they are; in the JSON of the arguments it would be
  // an object with a key per byte.
  const split = (args) => {
    const plain = {};
    const bytes = {};
    for (const name of Object.keys(args)) {
      const value = args[name];
      if (value instanceof Uint8Array) {
        const whole = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength;
        bytes[name] = whole ? value.buffer : value.slice().buffer;
      } else {
        plain[name] = value;
      }
    }
    return { plain, bytes };
  };

  const invoke = (cmd, args) => {
    if (!channel) return Promise.reject('The application shell is not available');
    const { plain, bytes } = split(args === undefined || args === null || typeof args !== 'object' ? {} : args);
    return channel.postMessage({ cmd: String(cmd), args: plain, bytes, key }).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (error) => { throw String(error && error.message !== undefined ? error.message : error); });
  };

  const listen = (event, handler) => invoke('plugin:event|listen', { event: String(event) }).then(() => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const forEvent = listeners.get(event);
      if (!forEvent || !forEvent.delete(id)) return;
      invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
    };
  });

  // Called by the shell for every event, in emission order.
  const emit = (event, payload) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };

  Object.defineProperty(window, '__KAVRI__', {
    value: Object.freeze({ invoke, listen, fileBase, carriesBytes: true, _emit: emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();)js";

// Only with the test opt-in: window.__KAVRI_TEST__
//   .emitFromWorker(event, payload): the backend emits that event from a worker thread;
//   .queueDialogPick(path | null): the next file dialog answers that, without showing.
inline constexpr std::string_view kTestGlue = R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavriTest;
  if (!channel || window.__KAVRI_TEST__) return;
  window.__KAVRI_TEST__ = Object.freeze({
    emitFromWorker: (event, payload) =>
      channel.postMessage({ action: 'emit', event: String(event), payload: payload === undefined ? null : payload }),
    queueDialogPick: (path) => channel.postMessage({ action: 'pick', path: path === null ? null : String(path) }),
  });
})();)js";

}  // namespace kavri::shell
