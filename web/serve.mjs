// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Serves a static folder on 127.0.0.1 only: the page for a user
// (scripts/web) and for the browser test. Prints the page's address once
// listening.
//
//   node web/serve.mjs FOLDER [PORT]      PORT 0 (the default): any free port
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.flac': 'audio/flac',
  '.wav': 'audio/wav',
};

// A handler serving `root`: only files inside it, never a listing.
export function staticHandler(root) {
  const base = fs.realpathSync(root);
  return (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let name;
    try {
      name = decodeURIComponent(url.pathname);
    } catch {
      name = '';
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(base, path.normalize(name));
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405).end();
      return;
    }
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile() || !(file === base || file.startsWith(base + path.sep))) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(file)] ?? 'application/octet-stream',
        'Content-Length': stat.size,
        'Cache-Control': 'no-cache',
        'X-Content-Type-Options': 'nosniff',
      });
      if (request.method === 'HEAD') response.end();
      else fs.createReadStream(file).pipe(response);
    });
  };
}

// Listens on 127.0.0.1:port; resolves to the server once it listens.
export function serve(root, port = 0) {
  const server = http.createServer(staticHandler(root));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) {
  const [root, port = '0'] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node web/serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const server = await serve(root, Number(port));
  console.log(`Serving the page at http://127.0.0.1:${server.address().port}/ (Ctrl-C to stop)`);
}
