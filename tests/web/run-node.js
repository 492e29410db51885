// Runs the WebAssembly korvrt under node as the native one runs:
//   node --no-experimental-fetch run-node.js path/to/korvrt.js [switches] program.korvo [args]
// in a copy of the current directory, which the program sees as its own,
// with the environment, standard input, output and error passed byte for
// byte, and the program's exit status as node's. There is no canvas: the
// display is SDL's dummy one, as in the native suite.
'use strict';
const fs = require('fs');
const path = require('path');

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
        // The environment, as a process started here would have it.
        Object.assign(Module.ENV, process.env);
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
        // The default TrueType font where the runtime looks, as korvbind
        // --web packages it for a page.
        const font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
        if (fs.existsSync(font)) {
            FS.mkdirTree(path.dirname(font));
            FS.writeFile(font, fs.readFileSync(font));
        }
    }],
    onExit: finish,
    onAbort(what) {
        flush();
        fs.writeSync(2, 'aborted: ' + what + '\n');
        process.exit(134);
    },
};
process.on('exit', flush);
// The script reads Module as a free name: it is given as a parameter.
const code = fs.readFileSync(korvrt, 'utf8');
new Function('Module', 'require', '__dirname', '__filename', code)(Module, require, path.dirname(korvrt), korvrt);
