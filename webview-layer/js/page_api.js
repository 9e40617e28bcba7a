/*
 * The wvl page API, called by the layer at document start in the top frame
 * with the message handler's name and the document channel's name. It defines
 * the frozen global `window.__WVL__`:
 *   core.invoke(cmd, args = {})  -> Promise of the command's answer
 *   event.listen(name, handler)  -> Promise of the listener's id
 *   event.unlisten(name, id)     -> Promise
 *   event.emit(name, payload)    -> Promise
 * Arguments: an object, or bytes (ArrayBuffer, typed array) sent as base64.
 * The other half, in the layer's script world, announces this document (a
 * random id, its address), hands the id here and passes on its events.
 */
((handlerName, channel) => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__WVL__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[handlerName];
  if (!handler) return;

  // Taken now, before any page script can replace them.
  const post = handler.postMessage.bind(handler);
  const apply = Reflect.apply;
  const construct = Reflect.construct;
  const PromiseCtor = Promise;
  const promiseThen = Promise.prototype.then;
  const promiseReject = Promise.reject;
  // Not a bound Function.prototype.call: that costs kilobytes per call.
  const then = (promise, onOk, onErr) => apply(promiseThen, promise, [onOk, onErr]);
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const keys = Object.keys;
  const isArray = Array.isArray;
  const arrayFrom = Array.from;
  const MapCtor = Map;
  const mapProto = Map.prototype;
  const { get: mapGet, set: mapSet, has: mapHas, delete: mapDelete } = mapProto;
  const mapSize = Object.getOwnPropertyDescriptor(mapProto, 'size').get;
  const WeakSetCtor = WeakSet;
  const { add: weakAdd, has: weakHas } = WeakSet.prototype;
  const parse = JSON.parse;
  const isView = ArrayBuffer.isView;
  const ArrayBufferCtor = ArrayBuffer;
  const EventTargetCtor = EventTarget;
  const Uint8 = Uint8Array;
  const fromCharCode = String.fromCharCode;
  const charCodeAt = String.prototype.charCodeAt;
  const slice = String.prototype.slice;
  const toBase64 = typeof btoa === 'function' ? btoa : null;
  const doc = document;
  const { addEventListener: addListener, removeEventListener: removeListener, dispatchEvent } = EventTarget.prototype;
  const CustomEventCtor = CustomEvent;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;

  // The transport never answers a message holding a proxy, which nothing
  // tells from its target: the page's Proxy notes each one it makes.
  const proxies = new WeakSetCtor();
  const OriginalProxy = Proxy;
  const made = (p) => {
    apply(weakAdd, proxies, [p]);
    return p;
  };
  const revocable = (target, traps) => {
    const r = OriginalProxy.revocable(target, traps);
    made(r.proxy);
    return r;
  };
  const ProxyCtor = new OriginalProxy(OriginalProxy, {
    construct: (target, args, newTarget) =>
      made(construct(target, args, newTarget === ProxyCtor ? target : newTarget)),
    get: (target, name) => (name === 'revocable' ? revocable : target[name]),
  });
  defineProperty(window, 'Proxy', { value: ProxyCtor, writable: true, enumerable: false, configurable: true });

  // This document's id, from the other half.
  let token = '';

  const bytesOf = (v) =>
    v instanceof ArrayBufferCtor ? new Uint8(v) : isView(v) ? new Uint8(v.buffer, v.byteOffset, v.byteLength) : null;
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += apply(fromCharCode, null, bytes.subarray(i, i + 0x8000));
    }
    return toBase64(text);
  };

  // Why `value` cannot travel, or null when it can.
  const unsendable = (value, depth) => {
    const type = typeof value;
    if (type === 'function') return 'a function cannot be sent';
    if (type === 'symbol') return 'a symbol cannot be sent';
    if (type !== 'object' || value === null) return null;
    if (depth > 128) return 'arguments nested more than 128 levels deep';
    if (apply(weakHas, proxies, [value])) return 'a Proxy cannot be sent';
    if (value instanceof EventTargetCtor) return 'a DOM object cannot be sent';
    if (value instanceof ArrayBufferCtor || isView(value)) return null;
    const names = isArray(value) ? null : keys(value);
    const n = names ? names.length : value.length;
    for (let i = 0; i < n; i++) {
      const why = unsendable(value[names ? names[i] : i], depth + 1);
      if (why) return why;
    }
    return null;
  };

  // A rejection's text (sent as "\x01" and JSON when a message cannot carry it).
  const errorText = (err) => {
    const text = String(err && err.message !== undefined ? err.message : err);
    if (apply(charCodeAt, text, [0]) === 1) {
      try {
        return parse(apply(slice, text, [1]));
      } catch (e) {
        return text;
      }
    }
    return text;
  };

  const rejected = (why) => apply(promiseReject, PromiseCtor, [why]);
  const failed = (err) => {
    throw errorText(err);
  };
  // WebKit's promise carries the answer.
  const invoke = (cmd, args = {}) => {
    if (typeof cmd !== 'string') return rejected('invalid command name: expected a string');
    let sent;
    try {
      const bytes = bytesOf(args);
      if (!bytes) {
        const why = unsendable(args, 0);
        if (why) return rejected('invalid args for command ' + cmd + ': ' + why);
      }
      sent = post(bytes ? { t: token, c: cmd, b: base64(bytes) } : { t: token, c: cmd, a: args });
    } catch (err) {
      return rejected(errorText(err));
    }
    return then(sent, undefined, failed);
  };

  // Local listeners: event name -> (id -> handler).
  const listeners = new MapCtor();
  let lastId = 0;

  const forget = (name, id) => {
    const byId = apply(mapGet, listeners, [name]);
    if (!byId) return;
    apply(mapDelete, byId, [id]);
    if (apply(mapSize, byId, []) === 0) apply(mapDelete, listeners, [name]);
  };

  const listen = (name, handler) => {
    const id = ++lastId;
    if (!apply(mapHas, listeners, [name])) apply(mapSet, listeners, [name, new MapCtor()]);
    apply(mapSet, apply(mapGet, listeners, [name]), [id, handler]);
    return then(
      invoke('plugin:event|listen', { event: name, handler: id }),
      () => id,
      (err) => {
        forget(name, id);
        throw err;
      },
    );
  };

  const unlisten = (name, id) => {
    forget(name, id);
    return invoke('plugin:event|unlisten', { event: name, id });
  };

  const emit = (name, payload) => invoke('plugin:event|emit', { event: name, payload });

  // Hands one event to this page's listeners.
  const dispatch = (name, payload) => {
    const byId = apply(mapGet, listeners, [name]);
    if (!byId) return;
    for (const [id, fn] of arrayFrom(byId)) {
      try {
        fn({ event: name, id, payload });
      } catch (err) {
        console.error(err);
      }
    }
  };

  // An event from the layer: the JSON text of [name, payload].
  const onEvent = (e) => {
    const text = apply(detailOf, e, []);
    if (typeof text !== 'string') return;
    let message;
    try {
      message = parse(text);
    } catch (err) {}
    if (!message) return;
    dispatch(message[0], message[1]);
  };

  // The id comes once, before any page script: an answer when the other
  // half ran first, else when it starts.
  const onId = (e) => {
    const id = apply(detailOf, e, []);
    if (token || typeof id !== 'string' || id === '') return;
    token = id;
    apply(removeListener, doc, [channel + ':id', onId]);
    apply(addListener, doc, [channel + ':event:' + id, onEvent]);
    apply(dispatchEvent, doc, [new CustomEventCtor(channel + ':got')]);
  };
  apply(addListener, doc, [channel + ':id', onId]);
  if (!token) apply(dispatchEvent, doc, [new CustomEventCtor(channel + ':ask')]);

  const event = { listen, unlisten, emit };
  defineProperty(event, '__dispatch', { value: dispatch, enumerable: false });
  const api = freeze({ core: freeze({ invoke }), event: freeze(event) });
  defineProperty(window, '__WVL__', { value: api, writable: false, enumerable: false, configurable: false });
})
