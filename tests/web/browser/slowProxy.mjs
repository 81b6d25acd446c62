// A loopback TCP proxy for the browser tests: passes each connection to the server, can hold the
// browser's bytes to a slow rate, and can cut every open connection at once.
import net from 'node:net';

// target: the server's port. Through the returned `state`, at any time: bytesPerSecond (browser to
// server; 0 means no limit), refuse (new connections are closed at once, as by a server that is
// gone); forwarded counts the browser's bytes passed on.
export function startSlowProxy({ target, bytesPerSecond = 0 }) {
  const sockets = new Set();
  const state = { bytesPerSecond, refuse: false, forwarded: 0 };
  const server = net.createServer((client) => {
    if (state.refuse) {
      client.destroy();
      return;
    }
    const upstream = net.connect({ host: '127.0.0.1', port: target });
    sockets.add(client);
    sockets.add(upstream);
    const end = () => {
      sockets.delete(client);
      sockets.delete(upstream);
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end);
    upstream.on('error', end);
    client.on('close', end);
    // The server's reply is passed on whole before the browser's side is closed.
    upstream.on('end', () => client.end());
    upstream.on('close', () => { sockets.delete(upstream); client.end(); });
    upstream.on('data', (chunk) => client.write(chunk));
    // The browser's bytes go on in pieces, each after the time its size takes at the set rate.
    const queue = [];
    let pumping = false;
    const pump = () => {
      if (pumping) return;
      pumping = true;
      const step = () => {
        // Bytes still queued for a connection that was closed never reach the server.
        if (upstream.destroyed) queue.length = 0;
        const chunk = queue.shift();
        if (!chunk) {
          pumping = false;
          client.resume();
          return;
        }
        const rate = state.bytesPerSecond;
        const piece = rate > 0 ? chunk.subarray(0, Math.max(1, Math.floor(rate / 20))) : chunk;
        if (piece.length < chunk.length) queue.unshift(chunk.subarray(piece.length));
        upstream.write(piece);
        state.forwarded += piece.length;
        setTimeout(step, rate > 0 ? (1000 * piece.length) / rate : 0);
      };
      step();
    };
    client.on('data', (chunk) => {
      queue.push(chunk);
      if (queue.length > 4) client.pause();
      pump();
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        url: `http://127.0.0.1:${port}/`,
        state,
        // Closes every connection now open, as a network drop would; new ones are still taken.
        cutAll() {
          for (const socket of sockets) socket.destroy();
          sockets.clear();
        },
        stop() {
          for (const socket of sockets) socket.destroy();
          return new Promise((done) => server.close(() => done()));
        },
      });
    });
  });
}
