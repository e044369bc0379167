// The protocol library that editors are built on, driving `tavrine lsp`
// over documents of real sizes: a 5 MB document answers semantic tokens,
// symbols and folding ranges, and 500 distinct edits of a 200 KB document,
// each awaited to its diagnostics, leave the server's resident memory
// bounded. Times belong to bench/lsp, not here.
//   node large_documents.mjs TAVRINE_BIN   (from the directory holding node_modules)
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(join(process.cwd(), "node_modules") + "/");
const rpc = require("vscode-jsonrpc/node");
const protocol = require("vscode-languageserver-protocol");

const bin = process.argv[2];
const root = realpathSync(mkdtempSync(join(tmpdir(), "tavrine-lsp-large-")));
// Under the sanitizers (scripts/sanitize) each edit costs many times more:
// fewer of them still run every road.
const SANITIZED = Boolean(process.env.TAVRINE_SANITIZED);
const EDITS = SANITIZED ? 50 : 500;
const MEMORY_MIB = 300;

// A module of `count` small functions over a record, each reading fields.
function module(count) {
  const parts = ["record Point\n  x: Int\n  y: Int\n"];
  for (let i = 0; i < count; ++i) {
    parts.push(`def f${i} [p: Point a: Int] -> Int\n  let c (+ a p.x)\n  let d (* c p.y)\n  + c (- d ${i})\n`);
  }
  return parts.join("\n");
}

const child = spawn(bin, ["lsp"], { stdio: ["pipe", "pipe", "inherit"] });
const connection = protocol.createProtocolConnection(
  new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
const waiting = new Map();
connection.onNotification(protocol.PublishDiagnosticsNotification.type, (params) => {
  const resolve = waiting.get(params.uri);
  if (resolve) {
    waiting.delete(params.uri);
    resolve(params);
  }
});
connection.listen();
const published = (uri) => new Promise((resolve) => waiting.set(uri, resolve));
const residentMiB = () => {
  const status = readFileSync(`/proc/${child.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
};

let failed = 0;
async function check(name, body) {
  try {
    await body();
  } catch (e) {
    failed++;
    console.error(`FAIL ${name}: ${e.stack || e}`);
  }
}

const timer = setTimeout(() => {
  console.error("the server did not finish within 240 seconds");
  process.exit(1);
}, 240000);

try {
  await connection.sendRequest(protocol.InitializeRequest.type, {
    processId: process.pid, rootUri: pathToFileURL(root).href, capabilities: {}, workspaceFolders: null,
  });
  await connection.sendNotification(protocol.InitializedNotification.type, {});

  await check("a 5 MB document answers tokens, symbols and folding", async () => {
    const uri = pathToFileURL(join(root, "huge.tvn")).href;
    const text = module(57000);
    assert.ok(text.length > 5_000_000);
    const arrived = published(uri);
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: "tavrine", version: 1, text },
    });
    await arrived;
    const doc = { textDocument: { uri } };
    const tokens = await connection.sendRequest(protocol.SemanticTokensRequest.type, doc);
    assert.ok(tokens.data.length > 57000 * 5 * 10);
    const symbols = await connection.sendRequest(protocol.DocumentSymbolRequest.type, doc);
    assert.equal(symbols.length, 57001);
    assert.equal(symbols.at(-1).name, "f56999");
    const folds = await connection.sendRequest(protocol.FoldingRangeRequest.type, doc);
    assert.equal(folds.length, 57001);
    const closed = published(uri);
    await connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, doc);
    await closed;
  });

  await check(`${EDITS} edits of a 200 KB document stay under ${MEMORY_MIB} MiB`, async () => {
    const uri = pathToFileURL(join(root, "large.tvn")).href;
    const text = module(2300);
    assert.ok(text.length > 200_000);
    let arrived = published(uri);
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: "tavrine", version: 1, text },
    });
    assert.deepEqual((await arrived).diagnostics, []);
    for (let i = 0; i < EDITS; ++i) {
      arrived = published(uri);
      await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
        textDocument: { uri, version: i + 2 },
        contentChanges: [{ text: text.replace("(- d 7)", `(- d ${100000 + i})`) }],
      });
      await arrived;
    }
    // Under the sanitizers their quarantine of freed memory and their
    // shadow memory dwarf the server's own: no ceiling.
    if (!SANITIZED) {
      const resident = residentMiB();
      assert.ok(resident < MEMORY_MIB, `resident memory ${resident.toFixed(0)} MiB after ${EDITS} edits`);
    }
    // Still answering, with the last text.
    const symbols = await connection.sendRequest(protocol.DocumentSymbolRequest.type, { textDocument: { uri } });
    assert.equal(symbols.length, 2301);
  });

  await check("shutdown and exit", async () => {
    assert.equal(await connection.sendRequest(protocol.ShutdownRequest.type, undefined), null);
    const exited = new Promise((resolve) => child.on("exit", resolve));
    await connection.sendNotification(protocol.ExitNotification.type);
    assert.equal(await exited, 0);
  });
} finally {
  clearTimeout(timer);
  connection.dispose();
  child.kill();
  rmSync(root, { recursive: true, force: true });
}
console.log(failed === 0 ? "large documents: all passed" : `large documents: ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
