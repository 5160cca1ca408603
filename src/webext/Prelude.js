// Installed in every frame before page script runs: builds the bridge root from the native
// side's class descriptions and turns method calls into synchronous requests.
(function (send, keep, release, evalInPage, isMain) {
  'use strict';
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const defineProperty = Object.defineProperty;
  const isArray = Array.isArray;
  const hasOwn = Object.prototype.hasOwnProperty;
  const DateType = Date;
  const getTime = Date.prototype.getTime;
  const isWellFormed = String.prototype.isWellFormed;
  const toWellFormed = String.prototype.toWellFormed;
  const apply = Reflect.apply;
  const BULK = 65536;
  const HANDLE = Symbol('oriole.handle');
  const wrappers = new Map();
  const classes = new Map();

  function replacer(key, value) {
    const raw = this[key];
    if (raw === undefined) return { $undefined: 1 };
    if (raw instanceof DateType) return { $date: getTime.call(raw) };
    if (typeof raw === 'function') return { $fn: keep(raw) };
    if (raw !== null && typeof raw === 'object' && raw[HANDLE] !== undefined)
      return { $obj: raw[HANDLE] };
    if (typeof value === 'string' && isWellFormed && !isWellFormed.call(value))
      return toWellFormed.call(value);
    return value;
  }

  function reviver(key, value) {
    if (value !== null && typeof value === 'object' && !isArray(value)) {
      if ('$undefined' in value) return undefined;
      if ('$date' in value) return new DateType(value.$date);
      if ('$obj' in value) return wrap(value.$obj, value.class);
      if ('$fn' in value) return null;
    }
    return value;
  }

  // Arguments that JSON carries as they are need no replacer (the common case, and cheaper).
  function plain(args) {
    for (let i = 0; i < args.length; i++) {
      const value = args[i];
      const type = typeof value;
      if (type === 'number' || type === 'boolean' || value === null) continue;
      if (type === 'string' && (!isWellFormed || isWellFormed.call(value))) continue;
      return false;
    }
    return true;
  }

  // Long text arguments travel after the request's JSON, not escaped inside it; the native
  // side converts lone surrogates as toWellFormed does.
  function takeBulk(message) {
    const args = message.args;
    let texts = null;
    for (let i = 0; args !== undefined && i < args.length; i++) {
      if (typeof args[i] !== 'string' || args[i].length < BULK) continue;
      if (!texts) { texts = []; message.bulk = []; }
      message.bulk.push(i);
      texts.push(args[i]);
      args[i] = null;
    }
    return texts;
  }

  function request(message) {
    const bulk = takeBulk(message);
    const tagged = message.args !== undefined ? !plain(message.args) : 'value' in message;
    const json = tagged ? stringify(message, replacer) : stringify(message);
    const reply = bulk ? apply(send, null, [json].concat(bulk)) : send(json);
    // A long text result comes apart from the answer's JSON: [JSON, result].
    const text = typeof reply === 'string' ? reply : reply[0];
    const answer = text.indexOf('"$') < 0 ? parse(text) : parse(text, reviver);
    if (typeof reply !== 'string' && answer && typeof answer === 'object' && answer.bulkResult) {
      delete answer.bulkResult;
      answer.result = reply[1];
    }
    // Functions passed along that native code did not keep are let go at once.
    if (answer && answer.release) release(answer.release);
    // Callbacks native code evaluated while answering run now, in order, in the page's main
    // frame, before the call returns.
    if (answer && answer.eval) for (const script of answer.eval) evalInPage(script);
    if (answer && typeof answer === 'object' && 'error' in answer) throw new Error(answer.error);
    return answer ? answer.result : undefined;
  }

  function describe(name) {
    let description = classes.get(name);
    if (!description) {
      description = request({ op: 'describe', class: name });
      classes.set(name, description);
    }
    return description;
  }

  function wrap(id, className) {
    let wrapper = wrappers.get(id);
    if (wrapper) return wrapper;
    const description = describe(className);
    wrapper = {};
    for (const [name, selector] of description.methods) {
      wrapper[name] = function () {
        return request({ op: 'call', obj: id, sel: selector, args: Array.prototype.slice.call(arguments) });
      };
    }
    // Constant fields are read once and kept; an assignment still goes to native code, and
    // what native code then holds is kept instead.
    const constant = new Set(description.constant || []);
    const kept = new Map();
    const sent = id === rootId ? rootMembers : {};
    for (const key of description.properties) {
      defineProperty(wrapper, key, {
        get() {
          if (kept.has(key)) return kept.get(key);
          const value = hasOwn.call(sent, key) ? handleValue(sent[key]) : request({ op: 'get', obj: id, key: key });
          if (constant.has(key)) kept.set(key, value);
          return value;
        },
        set(value) {
          const now = request({ op: 'set', obj: id, key: key, value: value });
          if (constant.has(key)) kept.set(key, now);
          delete sent[key];
        },
        enumerable: true,
      });
    }
    defineProperty(wrapper, HANDLE, { value: id });
    wrappers.set(id, wrapper);
    return wrapper;
  }

  // The root answer carries the members a page may keep, so reading them costs nothing more.
  function handleValue(value) {
    return value !== null && typeof value === 'object' && '$obj' in value
      ? wrap(value.$obj, value.class) : value;
  }
  const rootAnswer = parse(send(stringify({ op: 'root', main: isMain })));
  if (!rootAnswer || 'error' in rootAnswer) throw new Error(rootAnswer ? rootAnswer.error : 'no bridge');
  const rootId = rootAnswer.result.$obj;
  const rootMembers = rootAnswer.members || {};
  const root = wrap(rootId, rootAnswer.result.class);
  for (const name of ['oriole', 'hostkitjs', 'KLXLabJs'])
    defineProperty(window, name, { value: root, writable: true, configurable: true, enumerable: false });
  return { revive: (text) => parse(text, reviver), marshal: (value) => stringify(value, replacer) };
})
