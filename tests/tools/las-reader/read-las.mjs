// Reads a LAS file with loaders.gl's LAS loader (the laz-rs one, which reads LAS 1.4 and point
// formats 6 to 10) and prints what it found: one line of JSON with the header as the loader
// read it, then one line per point, "x,y,z,intensity", with the shortest digits that read back
// as the same doubles.
//
//     node read-las.mjs FILE.las
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {dirname, join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {parse} from '@loaders.gl/core';
import {LAZRsLoader} from '@loaders.gl/las';

// The loader fetches its WebAssembly by URL, which Node cannot do for a file: given here from
// the installed package instead.
const require = createRequire(import.meta.url);
const wasmDir = join(dirname(require.resolve('@loaders.gl/las')), 'libs', 'laz-rs-wasm');
const wasm = await import(pathToFileURL(join(wasmDir, 'laz_rs_wasm.js')).href);
wasm.initSync({module: readFileSync(join(wasmDir, 'laz_rs_wasm_bg.wasm'))});

const bytes = readFileSync(process.argv[2]);
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const mesh = await parse(buffer, LAZRsLoader, {las: {fp64: true, shape: 'mesh'}, worker: false});

const lines = [JSON.stringify({...mesh.loaderData, vertexCount: mesh.header.vertexCount})];
const positions = mesh.attributes.POSITION.value;
const intensities = mesh.attributes.intensity.value;
for (let i = 0; i < mesh.header.vertexCount; i++) {
  lines.push(`${positions[3 * i]},${positions[3 * i + 1]},${positions[3 * i + 2]},${intensities[i]}`);
}
process.stdout.write(lines.join('\n') + '\n');
