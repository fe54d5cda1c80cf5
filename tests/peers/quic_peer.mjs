// A stand-in for the alert service's QUIC endpoint, for tests and
// benchmarks, on @matrixai/quic (quiche: a QUIC stack other than the
// client's). Serves on 127.0.0.1 (or --host) and prints "PORT <n>" on
// standard output once it listens.
//
//   node quic_peer.mjs --cert FILE --key FILE --script FILE --record FILE
//                      [--alpn NAME] [--host ADDRESS]
//
// The script is a JSON object {"connections": [entry, ...]}, one entry per
// connection in the order they arrive (connections past the end get the
// last entry), and optionally "transport": {...}, settings of the
// library's server config for every connection (its transport parameters:
// "initialMaxStreamsBidi": 0 allows the client no stream of its own,
// "initialMaxStreamDataBidiRemote": 0 lets it send nothing on one). An
// entry may hold
//   "reply": "text"         the reply line after the auth line (a line feed
//                           is added); default {"status":"ok"}
//   "reply_hex": "..."      the reply as these bytes instead (no line feed
//                           added)
//   "end_reply": true       end the bidirectional stream after the reply
//   "no_reply": true        never answer the auth line
//   "reply_every": s        write the reply one byte every s seconds
//   "pause_reading": true   read nothing of the bidirectional stream
//                           until a {"resume_reading": true} action: the
//                           reply and the actions start once it opens
//                           (the library still takes its first chunk,
//                           the auth line, off the transport, which then
//                           gives back window for it once that is half
//                           the stream's window or more)
//   "actions": [...]        then, in order:
//      {"message": "json", "pad_to": n}  one unidirectional stream: the
//                           4-byte length and the text (padded with spaces
//                           to n bytes)
//      {"message": ..., "trickle": s}  the same stream written one byte
//                           every s seconds while the next actions go on
//      {"stream_hex": "...", "count": n, "end": false}  n streams (default
//                           1) with exactly these bytes, ended unless
//                           "end" is false (then left open for good)
//      {"together": [{"message": ..., "pad_to": n}, ...]}  one stream
//                           each, opened in order and written all at once
//      {"reversed": [{"message": ...}, ...]}  one stream each, opened in
//                           order, written last first, 0.3 s apart
//      {"burst": "json", "count": n}  n message streams back to back
//      {"sleep": s}  {"wait_lines": n} (n lines after the auth line)
//      {"resume_reading": true}  read the bidirectional stream again
//      {"close": [code, "reason"]}  close the connection (application)
// After the actions the connection stays open until the client goes.
// Every event goes to the record file as one line:
//   connect <conn>
//   established <conn>             its handshake is complete at the peer,
//                                  and a packet has gone since (the one
//                                  that confirms the handshake to the
//                                  client goes first)
//   auth <conn> <hex of the first line, line feed included>
//   line <conn> <hex of each later line, line feed included>
//   left_open <conn> <stream id>   a stream written and never ended
//   trickling <conn> <stream id>   a trickled stream opened
//   stopped <conn> <stream id>     the client asked to stop sending on it
//   closed <conn> <app|transport> <code> <reason as text>
//   sent <conn> <count of message streams written>
// A stream is opened only while the client grants stream credit: the
// library cannot open one without it.

import Logger, { LogLevel } from '@matrixai/logger';
import { QUICServer, errors, events } from '@matrixai/quic';
import { webcrypto } from 'node:crypto';
import fs from 'node:fs';
import process from 'node:process';

function options() {
  const args = process.argv.slice(2);
  const out = { alpn: 'palvorine-alerts', host: '127.0.0.1' };
  for (let i = 0; i < args.length; i += 2) out[args[i].replace(/^--/, '')] = args[i + 1];
  return out;
}

const opts = options();
const script = opts.script ? JSON.parse(fs.readFileSync(opts.script, 'utf8')) : { connections: [{}] };
const entries = script.connections && script.connections.length ? script.connections : [{}];
const record = (...words) => {
  if (opts.record) fs.appendFileSync(opts.record, words.join(' ') + '\n');
};
const hex = (bytes) => Buffer.from(bytes).toString('hex');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The retry tokens' key, made fresh for each run.
const tokenKey = await webcrypto.subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, true, ['sign', 'verify']);
const crypto = {
  key: await webcrypto.subtle.exportKey('raw', tokenKey),
  ops: {
    async sign(key, data) {
      const k = await webcrypto.subtle.importKey('raw', key, { name: 'HMAC', hash: 'SHA-256' }, true, ['sign']);
      return webcrypto.subtle.sign('HMAC', k, data);
    },
    async verify(key, data, sig) {
      const k = await webcrypto.subtle.importKey('raw', key, { name: 'HMAC', hash: 'SHA-256' }, true, ['verify']);
      return webcrypto.subtle.verify('HMAC', k, sig, data);
    },
  },
};

function framed(text, padTo) {
  let body = Buffer.from(text, 'utf8');
  if (padTo && body.length < padTo) body = Buffer.concat([body, Buffer.alloc(padTo - body.length, 0x20)]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  return Buffer.concat([length, body]);
}

// Connections that have ended: their loops stop.
const ended = new WeakSet();
function checkOpen(connection) {
  if (ended.has(connection)) throw new Error('connection closed');
}

// A new unidirectional stream once the client grants stream credit, with
// its writer; a stop the client asks for on it is recorded.
async function newUniStream(connection, n) {
  while (connection.conn.peerStreamsLeftUni() === 0) {
    checkOpen(connection);
    await sleep(1);
  }
  const stream = connection.newStream('uni');
  stream.addEventListener(events.EventQUICStreamError.name, (event) => {
    if (event.detail instanceof errors.ErrorQUICStreamPeerWrite) record('stopped', n, stream.streamId);
  });
  const writer = stream.writable.getWriter();
  writer.closed.catch(() => {});
  return { stream, writer };
}

// `bytes` on a new unidirectional stream, then its end.
async function sendStream(connection, n, bytes) {
  const { writer } = await newUniStream(connection, n);
  await writer.write(bytes);
  await writer.close();
}

// `bytes` one at a time, `every` seconds apart, until the client stops
// the stream or goes.
async function trickle(writer, bytes, every) {
  try {
    for (let i = 0; i < bytes.length; i += 1) {
      if (i > 0) await sleep(every * 1000);
      await writer.write(bytes.subarray(i, i + 1));
    }
    await writer.close();
  } catch {
    // stopped
  }
}

// The bidirectional stream: the auth line, then later lines, while
// reading is not paused.
function readLines(stream, n, state) {
  const reader = stream.readable.getReader();
  let pending = Buffer.alloc(0);
  (async () => {
    for (;;) {
      for (let at = pending.indexOf(0x0a); at >= 0 && !state.paused; at = pending.indexOf(0x0a)) {
        const line = pending.subarray(0, at + 1);
        pending = pending.subarray(at + 1);
        if (!state.authed) {
          state.authed = true;
          record('auth', n, hex(line));
          state.onAuth();
        } else {
          state.lines += 1;
          record('line', n, hex(line));
        }
      }
      while (state.paused) {
        await new Promise((resolve) => {
          state.resume = resolve;
        });
      }
      if (pending.indexOf(0x0a) >= 0) continue;
      let chunk;
      try {
        chunk = await reader.read();
      } catch {
        return;
      }
      if (chunk.done) return;
      pending = Buffer.concat([pending, Buffer.from(chunk.value)]);
    }
  })();
}

function resumeReading(state) {
  state.paused = false;
  state.resume?.();
}

async function play(connection, n, entry, state, bidi) {
  if (entry.no_reply) return;
  const writer = bidi.writable.getWriter();
  const reply =
    entry.reply_hex !== undefined
      ? Buffer.from(entry.reply_hex, 'hex')
      : Buffer.from((entry.reply ?? '{"status":"ok"}') + '\n', 'utf8');
  if (entry.reply_every !== undefined) {
    for (let i = 0; i < reply.length; i += 1) {
      if (i > 0) await sleep(entry.reply_every * 1000);
      await writer.write(reply.subarray(i, i + 1));
    }
  } else {
    await writer.write(reply);
  }
  if (entry.end_reply) await writer.close();
  else writer.releaseLock();
  let sent = 0;
  for (const action of entry.actions ?? []) {
    if (action.message !== undefined && action.trickle !== undefined) {
      const { stream, writer: trickled } = await newUniStream(connection, n);
      record('trickling', n, stream.streamId);
      void trickle(trickled, framed(action.message, action.pad_to), action.trickle);
    } else if (action.message !== undefined) {
      await sendStream(connection, n, framed(action.message, action.pad_to));
      sent += 1;
    } else if (action.stream_hex !== undefined) {
      const bytes = Buffer.from(action.stream_hex, 'hex');
      for (let i = 0; i < (action.count ?? 1); i += 1) {
        if (action.end === false) {
          const { stream, writer: open } = await newUniStream(connection, n);
          await open.write(bytes);
          record('left_open', n, stream.streamId);
        } else {
          await sendStream(connection, n, bytes);
        }
      }
    } else if (action.together !== undefined) {
      const writes = [];
      for (const item of action.together) {
        const { writer: each } = await newUniStream(connection, n);
        writes.push(each.write(framed(item.message, item.pad_to)).then(() => each.close()));
        sent += 1;
      }
      await Promise.all(writes);
    } else if (action.reversed !== undefined) {
      const opened = [];
      for (let i = 0; i < action.reversed.length; i += 1) opened.push(await newUniStream(connection, n));
      for (let i = action.reversed.length - 1; i >= 0; i -= 1) {
        await opened[i].writer.write(framed(action.reversed[i].message, action.reversed[i].pad_to));
        await opened[i].writer.close();
        sent += 1;
        if (i > 0) await sleep(300);
      }
    } else if (action.burst !== undefined) {
      // Streams in flight together, as many as the credit allows, each
      // opened in order.
      const bytes = framed(action.burst);
      const inFlight = new Set();
      for (let i = 0; i < action.count; i += 1) {
        while (connection.conn.peerStreamsLeftUni() === 0 || inFlight.size >= 64) {
          checkOpen(connection);
          if (inFlight.size > 0) await Promise.race(inFlight);
          else await sleep(1);
        }
        const done = sendStream(connection, n, bytes).finally(() => inFlight.delete(done));
        inFlight.add(done);
        sent += 1;
      }
      await Promise.all(inFlight);
    } else if (action.sleep !== undefined) {
      await sleep(action.sleep * 1000);
    } else if (action.resume_reading !== undefined) {
      resumeReading(state);
    } else if (action.wait_lines !== undefined) {
      while (state.lines < action.wait_lines && !ended.has(connection)) await sleep(5);
    } else if (action.close !== undefined) {
      await connection.stop({ isApp: true, errorCode: action.close[0], reason: Buffer.from(action.close[1] ?? '') });
    }
  }
  record('sent', n, sent);
}

const server = new QUICServer({
  crypto,
  // The library's own lines only when something is wrong: at INFO it
  // writes several per stream.
  logger: new Logger('quic-peer', LogLevel.WARN),
  config: {
    key: fs.readFileSync(opts.key, 'utf8'),
    cert: fs.readFileSync(opts.cert, 'utf8'),
    verifyPeer: false,
    applicationProtos: [opts.alpn],
    maxIdleTimeout: 60000,
    ...(script.transport ?? {}),
  },
});

let count = 0;
server.addEventListener(events.EventQUICServerConnection.name, (event) => {
  const connection = event.detail;
  count += 1;
  const n = count;
  const entry = entries[Math.min(n, entries.length) - 1];
  record('connect', n);
  void (async () => {
    while (!connection.conn.isEstablished()) {
      if (ended.has(connection)) return;
      await sleep(1);
    }
    const sent = connection.conn.stats().sent;
    while (connection.conn.stats().sent <= sent) {
      if (ended.has(connection)) return;
      await sleep(1);
    }
    record('established', n);
  })().catch(() => {});
  connection.closedP.then(
    () => ended.add(connection),
    () => ended.add(connection),
  );
  connection.addEventListener(
    events.EventQUICConnectionError.name,
    (error) => {
      ended.add(connection);
      const data = error.detail?.data;
      if (!data) return record('closed', n, 'unknown', '-', String(error.detail?.message ?? ''));
      record('closed', n, data.isApp ? 'app' : 'transport', data.errorCode, Buffer.from(data.reason ?? []).toString());
    },
    { once: true },
  );
  connection.addEventListener(events.EventQUICConnectionStream.name, (streamEvent) => {
    const stream = streamEvent.detail;
    const state = {
      authed: false,
      lines: 0,
      paused: entry.pause_reading === true,
      onAuth: () => {},
    };
    const start = () => play(connection, n, entry, state, stream).catch(() => {});
    if (state.paused) start();
    else state.onAuth = start;
    readLines(stream, n, state);
  });
});

await server.start({ host: opts.host, port: 0 });
process.stdout.write(`PORT ${server.port}\n`);

// A connection whose handshake failed lingers until it times out: the
// stop does not wait for it long.
const stop = async () => {
  await Promise.race([server.stop({ force: true }).catch(() => {}), sleep(200)]);
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
