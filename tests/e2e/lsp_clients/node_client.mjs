// The protocol library that editors are built on, driving `tavrine lsp`
// through every method it answers over a small three-module project.
//   node node_client.mjs TAVRINE_BIN   (from the directory holding node_modules)
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync, mkdirSync, rmSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(join(process.cwd(), "node_modules") + "/");
const rpc = require("vscode-jsonrpc/node");
const protocol = require("vscode-languageserver-protocol");

const bin = process.argv[2];
const root = realpathSync(mkdtempSync(join(tmpdir(), "tavrine-lsp-node-")));
const files = {
  "main.tvn":
    'use "lib/shapes"\nuse "std/vectors"\n\n' +
    "def total [xs]\n  let n (shapes.area 2)\n  let n (+ n 1)\n  vectors.contains? xs n\n\n" +
    "def extra []\n  shapes.area 1 2 3\n\ndef fix []\n  helper 1\n",
  "lib/shapes.tvn":
    "record Vec3\n  x: Float\n  y: Float\n\ndef area [r]\n  * r r\n\ndef twice [r]\n  + (area r) (area r)\n\n" +
    'protocol Describe\n  describe [value]\n\nimplement Describe Vec3\n  describe [value]\n    "v"\n',
  "lib/util.tvn": "export [helper]\n\ndef helper [n]\n  n\n",
};
// A parameter used as the head of paths: renaming it must edit them too.
// Opened only (never on disk), after main.tvn is closed: it declares an
// app and would otherwise be the project's entry.
const geoText =
    'use "std/cli.tvn"\n\napp demo\n  cli\n    main main\n\nrecord Point\n  x: Int\n  y: Int\n\n' +
    "def manhattan [p: Point] -> Int\n  + p.x p.y\n\n" +
    "def main [args: Vector[String]]\n  let d\n    manhattan\n      Point\n        :x 3\n        :y 4\n" +
    '  cli.response (concat (str d) "\\n") "" 0\n';
for (const [path, text] of Object.entries(files)) {
  mkdirSync(join(root, path, ".."), { recursive: true });
  writeFileSync(join(root, path), text);
}
const uri = (path) => pathToFileURL(join(root, path)).href;
const main = uri("main.tvn");
const shapes = uri("lib/shapes.tvn");
const pos = (line, character) => ({ line, character });
const at = (u, line, character) => ({ textDocument: { uri: u }, position: pos(line, character) });

const child = spawn(bin, ["lsp"], { stdio: ["pipe", "pipe", "inherit"] });
const connection = protocol.createProtocolConnection(
  new rpc.StreamMessageReader(child.stdout),
  new rpc.StreamMessageWriter(child.stdin),
);
const diagnostics = [];
let diagnosticsArrived = () => {};
connection.onNotification(protocol.PublishDiagnosticsNotification.type, (params) => {
  diagnostics.push(params);
  diagnosticsArrived();
});
connection.listen();
const nextDiagnostics = () => new Promise((resolve) => (diagnosticsArrived = resolve));

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed++;
  } catch (e) {
    failed++;
    console.error(`FAIL ${name}: ${e.stack || e}`);
  }
}

// The fixture's bad call and misspelt name, which the checker reports and
// the code actions mend.
const fixtureProblems = [
  ["S0002", "shapes.area expects 1 arguments, got 3"],
  ["S0001", "unknown name helper; did you mean header?"],
];

const timer = setTimeout(() => {
  console.error("the server did not answer within 60 seconds");
  process.exit(1);
}, 60000);

try {
  await check("initialize", async () => {
    const r = await connection.sendRequest(protocol.InitializeRequest.type, {
      processId: process.pid, rootUri: pathToFileURL(root).href, capabilities: {}, workspaceFolders: null,
    });
    assert.equal(r.serverInfo.name, "tavrine");
    assert.equal(r.capabilities.textDocumentSync, 1);
    assert.deepEqual(r.capabilities.semanticTokensProvider.legend.tokenModifiers, ["declaration", "readonly"]);
    assert.equal(Object.keys(r.capabilities).length, 19);
    await connection.sendNotification(protocol.InitializedNotification.type, {});
  });

  await check("didOpen publishes diagnostics", async () => {
    const arrived = nextDiagnostics();
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: main, languageId: "tavrine", version: 1, text: files["main.tvn"] },
    });
    await arrived;
    const last = diagnostics.at(-1);
    assert.equal(last.uri, main);
    assert.deepEqual(last.diagnostics.map((d) => [d.code, d.message]), fixtureProblems);
  });

  await check("didChange republishes with the reader's error", async () => {
    const arrived = nextDiagnostics();
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: main, version: 2 },
      contentChanges: [{ text: files["main.tvn"] + "\ndef broken []\n  (\n" }],
    });
    await arrived;
    const d = diagnostics.at(-1).diagnostics;
    assert.ok(d.length > 0);
    assert.equal(d[0].severity, 1);
    assert.equal(d[0].source, "tavrine");
    assert.equal(d[0].range.start.line, 15);
    const restored = nextDiagnostics();
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: main, version: 3 },
      contentChanges: [{ text: files["main.tvn"] }],
    });
    await restored;
    assert.deepEqual(diagnostics.at(-1).diagnostics.map((d) => [d.code, d.message]), fixtureProblems);
  });

  const request = (type, params) => connection.sendRequest(type, params);

  await check("documentSymbol", async () => {
    const r = await request(protocol.DocumentSymbolRequest.type, { textDocument: { uri: main } });
    assert.deepEqual(r.map((s) => [s.name, s.kind]), [["total", 12], ["extra", 12], ["fix", 12]]);
    assert.deepEqual(r[0].selectionRange, { start: pos(3, 4), end: pos(3, 9) });
  });
  await check("semanticTokens/full", async () => {
    const r = await request(protocol.SemanticTokensRequest.type, { textDocument: { uri: main } });
    assert.equal(r.data.length % 5, 0);
    assert.deepEqual(r.data.slice(0, 5), [0, 0, 3, 12, 0]);  // "use", a keyword
  });
  await check("foldingRange", async () => {
    const r = await request(protocol.FoldingRangeRequest.type, { textDocument: { uri: main } });
    assert.ok(r.length >= 3);
    assert.ok(r.every((f) => f.startLine < f.endLine));
  });
  await check("documentLink", async () => {
    const r = await request(protocol.DocumentLinkRequest.type, { textDocument: { uri: main } });
    assert.deepEqual(r, [{ range: { start: pos(0, 5), end: pos(0, 15) }, target: shapes, tooltip: "Open lib/shapes.tvn" }]);
  });
  await check("selectionRange", async () => {
    const r = await request(protocol.SelectionRangeRequest.type, {
      textDocument: { uri: main }, positions: [pos(4, 19), pos(99, 1)],
    });
    assert.equal(r.length, 2);
    assert.deepEqual(r[0].range, { start: pos(4, 16), end: pos(4, 20) });
    assert.ok(r[0].parent.parent);
    assert.deepEqual(r[1], { range: { start: pos(99, 1), end: pos(99, 1) } });
  });
  await check("workspace/symbol", async () => {
    const r = await request(protocol.WorkspaceSymbolRequest.type, { query: "twi" });
    assert.deepEqual(r.map((s) => [s.name, s.location.uri]), [["twice", shapes]]);
  });
  await check("definition", async () => {
    const r = await request(protocol.DefinitionRequest.type, at(main, 4, 17));
    assert.deepEqual(r, { uri: shapes, range: { start: pos(4, 4), end: pos(4, 8) } });
    assert.equal(await request(protocol.DefinitionRequest.type, at(main, 6, 12)), null);
  });
  await check("implementation", async () => {
    const r = await request(protocol.ImplementationRequest.type, at(shapes, 10, 10));
    assert.deepEqual(r, [{ uri: shapes, range: { start: pos(13, 10), end: pos(13, 18) } }]);
  });
  await check("hover", async () => {
    const r = await request(protocol.HoverRequest.type, at(main, 4, 17));
    assert.deepEqual(r.contents, { kind: "markdown", value: "```tavrine\ndef area [r]\n```" });
    const k = await request(protocol.HoverRequest.type, at(main, 3, 1));
    assert.equal(k.contents.value, "**Tavrine keyword** `def`");
  });
  await check("completion", async () => {
    const r = await request(protocol.CompletionRequest.type, at(main, 4, 16));
    assert.ok(r.some((c) => c.label === "shapes.area" && c.kind === 3 && c.detail === "def area [r]"));
  });
  await check("signatureHelp", async () => {
    const r = await request(protocol.SignatureHelpRequest.type, at(main, 4, 20));
    assert.equal(r.signatures[0].label, "def area [r]");
    assert.equal(r.activeParameter, 0);
  });
  await check("references", async () => {
    const r = await request(protocol.ReferencesRequest.type, { ...at(main, 4, 17), context: { includeDeclaration: true } });
    assert.equal(r.length, 5);
    assert.equal(r[0].uri, shapes);
  });
  await check("documentHighlight", async () => {
    const r = await request(protocol.DocumentHighlightRequest.type, at(main, 5, 6));
    assert.deepEqual(r.map((h) => h.kind), [3, 2]);
  });
  await check("codeAction", async () => {
    const r = await request(protocol.CodeActionRequest.type, {
      textDocument: { uri: main }, range: { start: pos(9, 0), end: pos(12, 10) }, context: { diagnostics: [] },
    });
    assert.deepEqual(r.map((a) => a.title), ["Replace with header", "Remove extra arguments", "Import lib/util"]);
    assert.equal(r[1].edit.changes[main].length, 2);
  });
  await check("prepareRename and rename", async () => {
    const p = await request(protocol.PrepareRenameRequest.type, at(main, 4, 17));
    assert.equal(p.placeholder, "area");
    const r = await request(protocol.RenameRequest.type, { ...at(main, 4, 17), newName: "surface" });
    assert.equal(r.changes[shapes].length, 3);
    assert.equal(r.changes[main].length, 2);
    await assert.rejects(request(protocol.RenameRequest.type, { ...at(main, 2, 0), newName: "x" }),
      (e) => e.code === -32602 && e.message === "symbol cannot be renamed");
  });
  await check("call hierarchy", async () => {
    const [item] = await request(protocol.CallHierarchyPrepareRequest.type, at(main, 4, 17));
    assert.equal(item.name, "area");
    const incoming = await request(protocol.CallHierarchyIncomingCallsRequest.type, { item });
    assert.deepEqual(incoming.map((c) => c.from.name).sort(), ["extra", "total", "twice"]);
    const twice = incoming.find((c) => c.from.name === "twice").from;
    const outgoing = await request(protocol.CallHierarchyOutgoingCallsRequest.type, { item: twice });
    assert.deepEqual(outgoing.map((c) => [c.to.name, c.fromRanges.length]), [["area", 2]]);
  });
  await check("type hierarchy", async () => {
    const [item] = await request(protocol.TypeHierarchyPrepareRequest.type, at(shapes, 0, 8));
    assert.equal(item.name, "Vec3");
    const supers = await request(protocol.TypeHierarchySupertypesRequest.type, { item });
    assert.deepEqual(supers.map((t) => [t.name, t.kind]), [["Describe", 11]]);
    const subs = await request(protocol.TypeHierarchySubtypesRequest.type, { item: supers[0] });
    assert.deepEqual(subs.map((t) => t.name), ["Vec3"]);
  });
  await check("tavrine/expand", async () => {
    const r = await connection.sendRequest("tavrine/expand", { textDocument: { uri: main } });
    assert.equal(r.entry, "main.tvn");
    assert.equal(r.modules[0].path, "main.tvn");
    await assert.rejects(connection.sendRequest("tavrine/expand", { textDocument: { uri: uri("none.tvn") } }),
      (e) => e.code === -32602 && e.message === "document is not in the Tavrine workspace: none.tvn");
  });
  await check("a refused formatting request", async () => {
    await assert.rejects(request(protocol.DocumentFormattingRequest.type, {
      textDocument: { uri: main }, options: { tabSize: 2, insertSpaces: true },
    }), (e) => e.code === -32601 && e.message === "method not found: textDocument/formatting");
  });
  await check("didClose clears the document's diagnostics", async () => {
    const arrived = nextDiagnostics();
    await connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, { textDocument: { uri: main } });
    await arrived;
    assert.deepEqual(diagnostics.at(-1), { uri: main, diagnostics: [] });
  });
  await check("rename of a path-head parameter, applied, checks clean", async () => {
    const geo = uri("geo.tvn");
    let arrived = nextDiagnostics();
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: geo, languageId: "tavrine", version: 1, text: geoText },
    });
    await arrived;
    assert.deepEqual(diagnostics.at(-1), { uri: geo, diagnostics: [] });
    const head = at(geo, 11, 4);  // the p of p.x
    const refs = await request(protocol.ReferencesRequest.type, { ...head, context: { includeDeclaration: true } });
    assert.deepEqual(refs.map((r) => [r.range.start.line, r.range.start.character]), [[10, 15], [11, 4], [11, 8]]);
    assert.equal((await request(protocol.DocumentHighlightRequest.type, head)).length, 3);
    assert.deepEqual((await request(protocol.DefinitionRequest.type, head)).range.start, pos(10, 15));
    assert.ok(await request(protocol.HoverRequest.type, head));
    const edit = await request(protocol.RenameRequest.type, { ...head, newName: "point" });
    const edits = edit.changes[geo];
    assert.equal(edits.length, 3);
    const lines = geoText.split("\n");
    for (const e of [...edits].sort((a, b) => b.range.start.line - a.range.start.line ||
                                              b.range.start.character - a.range.start.character)) {
      const line = lines[e.range.start.line];
      lines[e.range.start.line] = line.slice(0, e.range.start.character) + e.newText + line.slice(e.range.end.character);
    }
    const renamed = lines.join("\n");
    assert.ok(renamed.includes("+ point.x point.y"));
    arrived = nextDiagnostics();
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: geo, version: 2 }, contentChanges: [{ text: renamed }],
    });
    await arrived;
    assert.deepEqual(diagnostics.at(-1), { uri: geo, diagnostics: [] });
    arrived = nextDiagnostics();
    await connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, { textDocument: { uri: geo } });
    await arrived;
  });
  await check("faulty params are refused under the id and the session goes on", async () => {
    for (const position of [{ line: "one", character: 0 }, { line: 1.5, character: 0 }, { line: 2 ** 63, character: 0 }]) {
      await assert.rejects(request(protocol.HoverRequest.type, { textDocument: { uri: main }, position }),
        (e) => e.code === -32602);
    }
    const r = await request(protocol.WorkspaceSymbolRequest.type, { query: "twi" });
    assert.equal(r.length, 1);
  });
  await check("shutdown and exit", async () => {
    assert.equal(await request(protocol.ShutdownRequest.type, undefined), null);
    await assert.rejects(request(protocol.HoverRequest.type, at(main, 4, 17)), (e) => e.code === -32600);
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
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
