// Runs the WebAssembly korvrt under node as the native one runs:
//   node --no-experimental-fetch run-node.js path/to/korvrt.js [switches] program.korvo [args]
// in a copy of the current directory, which the program sees as its own,
// with standard input, output and error passed byte for
// byte and the program's exit status as node's. Node has no display: a
// program that opens one stops with status 77 and "needs a window" on
// standard error, so that a caller can tell it from a failure.
'use strict';
const fs = require('fs');
const path = require('path');

const NEEDS_WINDOW = 77;
const korvrt = path.resolve(process.argv[2]);
const args = process.argv.slice(3);
const cwd = process.cwd();

let input = null;
let inputAt = 0;
const out = [];
const err = [];
function flush() {
    if (out.length) fs.writeSync(1, Buffer.from(out.splice(0)));
    if (err.length) fs.writeSync(2, Buffer.from(err.splice(0)));
}
function finish(code) {
    flush();
    process.exit(code);
}

function noWindow() {
    flush();
    fs.writeSync(2, 'needs a window\n');
    process.exit(NEEDS_WINDOW);
}

const Module = {
    arguments: args,
    thisProgram: 'korvrt',
    stdin() {
        if (input === null) {
            try { input = fs.readFileSync(0); } catch (e) { input = Buffer.alloc(0); }
        }
        return inputAt < input.length ? input[inputAt++] : null;
    },
    stdout(byte) { if (byte !== null) out.push(byte & 255); if (out.length > 65536) flush(); },
    stderr(byte) { if (byte !== null) err.push(byte & 255); },
    // What emscripten's own libraries say is not the program's output.
    print(text) { flush(); fs.writeSync(2, text + '\n'); },
    printErr(text) { flush(); fs.writeSync(2, text + '\n'); },
    preRun: [() => {
        const FS = Module.FS;
        // The directory is copied into the page's own file system (MEMFS),
        // where the program's files live in a page too.
        (function copy(from, to) {
            FS.mkdirTree(to);
            for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
                const source = path.join(from, entry.name), target = to + '/' + entry.name;
                if (entry.isDirectory()) copy(source, target);
                else if (entry.isFile()) FS.writeFile(target, fs.readFileSync(source));
            }
        })(cwd, cwd);
        FS.chdir(cwd);
        // What SDL_Init touches of a page; nothing of it is drawn.
        const listeners = { addEventListener() {}, removeEventListener() {} };
        globalThis.window = Object.assign({}, listeners);
        globalThis.document = Object.assign({ createElement: noWindow, querySelector: () => null }, listeners);
        if (!globalThis.navigator) globalThis.navigator = {};
    }],
    onExit: finish,
    onAbort(what) {
        flush();
        fs.writeSync(2, 'aborted: ' + what + '\n');
        process.exit(134);
    },
};
// A canvas that tells its size (start-up asks for the desktop's) and stops
// the run at anything else.
const canvasKnows = { width: 640, height: 480, addEventListener() {}, removeEventListener() {} };
Module.canvas = new Proxy(canvasKnows, { get: (target, key) => (key in target ? target[key] : noWindow()) });
process.on('exit', flush);
// The script reads Module as a free name: it is given as a parameter.
const code = fs.readFileSync(korvrt, 'utf8');
new Function('Module', 'require', '__dirname', '__filename', code)(Module, require, path.dirname(korvrt), korvrt);
