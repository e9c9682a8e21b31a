/// <reference types="vitest" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

// The server embeds the built files; the C++ build passes the folder it embeds from.
const outDir = process.env.TARVIK_WEB_OUT ?? fileURLToPath(new URL('../build/web-dist', import.meta.url));

export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    outDir,
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
    reportCompressedSize: false,
  },
  server: {
    proxy: { '/api': 'http://127.0.0.1:44593' },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
