#pragma once

#include <string_view>

namespace kavri::shell {

// The script the shell puts into the top frame before any of the page's own:
// window.__KAVRI__ = { invoke(cmd, args), listen(event, handler), fileBase,
// carriesBytes }.
// "__KAVRI_KEY__", "__KAVRI_FILE_BASE__" and "__KAVRI_CALL_URL__" are
// replaced by JSON strings when the page loads. The invocation key lives only in this closure, so content
// of another origin cannot make calls that the shell accepts.
// Replies travel as a JSON envelope {"ok":...}, because a failed reply of the
// message channel would reach the page as an Error, while the page expects the
// plain message text as the rejection.
inline constexpr std::string_view kPageGlue = R"js((() => {
  'use strict';
  if (window.__KAVRI__) return;
  const key = __KAVRI_KEY__;
  const fileBase = __KAVRI_FILE_BASE__;
  const callUrl = __KAVRI_CALL_URL__;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavri;
  const listeners = new Map();
  let nextListener = 1;

  const settle = (text) => {
    const reply = JSON.parse(text);
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  const failure = (error) => { throw String(error && error.message !== undefined ? error.message : error); };

  // A call whose arguments hold Uint8Array values goes as a POST to the page's
  // own origin, the bytes as they are after its JSON head: the message
  // channel would lose them, and base64 in JSON costs several times more.
  // Body: head size (4 bytes, little-endian), head {cmd, args, bytes: [{name,
  // size}]} as UTF-8 JSON, then each byte argument in that order.
  const byteCall = (cmd, args) => {
    const plain = {};
    const parts = [];
    for (const name of Object.keys(args)) {
      if (args[name] instanceof Uint8Array) parts.push({ name, data: args[name] });
      else plain[name] = args[name];
    }
    const head = new TextEncoder().encode(JSON.stringify({
      cmd: String(cmd), args: plain, bytes: parts.map((part) => ({ name: part.name, size: part.data.length })),
    }));
    const body = new Uint8Array(4 + head.length + parts.reduce((sum, part) => sum + part.data.length, 0));
    new DataView(body.buffer).setUint32(0, head.length, true);
    body.set(head, 4);
    let at = 4 + head.length;
    for (const part of parts) {
      body.set(part.data, at);
      at += part.data.length;
    }
    return fetch(callUrl, { method: 'POST', body, headers: { 'X-Kavri-Key': key }, cache: 'no-store' })
      .then((response) => response.text(), failure)
      .then(settle);
  };

  const invoke = (cmd, args) => {
    if (!channel) return Promise.reject('The application shell is not available');
    const given = args === undefined || args === null || typeof args !== 'object' ? {} : args;
    if (Object.keys(given).some((name) => given[name] instanceof Uint8Array)) return byteCall(cmd, given);
    return channel.postMessage({ cmd: String(cmd), args: given, key }).then(settle, failure);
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
