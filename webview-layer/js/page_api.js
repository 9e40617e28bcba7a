/*
 * The wvl page API: one function, called by the layer at document start in
 * the top frame with the per-process key and the name of the message handler.
 * It defines the frozen global `window.__WVL__`:
 *   core.invoke(cmd, args = {})  -> Promise of the command's answer
 *   event.listen(name, handler)  -> Promise of the listener's id
 *   event.unlisten(name, id)     -> Promise
 *   event.emit(name, payload)    -> Promise
 * Arguments are an object, or raw bytes (an ArrayBuffer or a typed array),
 * which travel base64-encoded since the message transport keeps only plain
 * values.
 * The key lives in this closure only; nothing the page can reach holds it.
 */
((key, handlerName) => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__WVL__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[handlerName];
  if (!handler) return;

  // Taken now, before any page script can replace them.
  const post = handler.postMessage.bind(handler);
  const PromiseCtor = Promise;
  const promiseThen = Promise.prototype.then;
  const then = (promise, onOk, onErr) => promiseThen.call(promise, onOk, onErr);
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const MapCtor = Map;
  const errorText = (err) => String(err && err.message !== undefined ? err.message : err);
  const isView = ArrayBuffer.isView;
  const ArrayBufferCtor = ArrayBuffer;
  const Uint8 = Uint8Array;
  const fromCharCode = String.fromCharCode;
  const toBase64 = typeof btoa === 'function' ? btoa : null;

  const bytesOf = (value) => {
    if (value instanceof ArrayBufferCtor) return new Uint8(value);
    if (isView(value)) return new Uint8(value.buffer, value.byteOffset, value.byteLength);
    return null;
  };
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return toBase64(text);
  };

  const invoke = (cmd, args = {}) =>
    new PromiseCtor((resolve, reject) => {
      let sent;
      try {
        const bytes = bytesOf(args);
        sent = post(bytes ? { k: key, c: cmd, b: base64(bytes) } : { k: key, c: cmd, a: args });
      } catch (err) {
        reject(errorText(err));
        return;
      }
      then(
        sent,
        (reply) => {
          if (reply && reply.ok === true) resolve(reply.v);
          else reject(reply && reply.e !== undefined ? reply.e : 'no answer');
        },
        (err) => reject(errorText(err)),
      );
    });

  // Local listeners: event name -> (id -> handler).
  const listeners = new MapCtor();
  let lastId = 0;

  const listen = (name, handler) => {
    const id = ++lastId;
    if (!listeners.has(name)) listeners.set(name, new MapCtor());
    listeners.get(name).set(id, handler);
    return then(
      invoke('plugin:event|listen', { event: name, handler: id }),
      () => id,
      (err) => {
        forget(name, id);
        throw err;
      },
    );
  };

  const forget = (name, id) => {
    const byId = listeners.get(name);
    if (!byId) return;
    byId.delete(id);
    if (byId.size === 0) listeners.delete(name);
  };

  const unlisten = (name, id) => {
    forget(name, id);
    return invoke('plugin:event|unlisten', { event: name, id });
  };

  const emit = (name, payload) => invoke('plugin:event|emit', { event: name, payload });

  // Called by the layer to deliver an event to this page's listeners.
  const dispatch = (name, payload) => {
    const byId = listeners.get(name);
    if (!byId) return;
    for (const [id, fn] of Array.from(byId)) {
      try {
        fn({ event: name, id, payload });
      } catch (err) {
        console.error(err);
      }
    }
  };

  const event = { listen, unlisten, emit };
  defineProperty(event, '__dispatch', { value: dispatch, enumerable: false });
  const api = freeze({ core: freeze({ invoke }), event: freeze(event) });
  defineProperty(window, '__WVL__', { value: api, writable: false, enumerable: false, configurable: false });
})
