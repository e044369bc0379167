// A whole agent session through the official client: `node
// client_session.mjs TAVRINE_BINARY`. Exits 0 when every step holds, 1
// with the failed step otherwise.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ResourceUpdatedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, readFileSync, rmSync, chmodSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const binary = process.argv[2];
const root = mkdtempSync(join(tmpdir(), "tavrine-sdk-"));
const app =
  'use "std/cli.tvn"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n  cli.response "hi" "" 0\n';
writeFileSync(join(root, "main.tvn"), app);
writeFileSync(join(root, "lib.tvn"), "def  twice [x: Int] -> Int\n    * x 2\n");
writeFileSync(join(root, "a_test.tvn"), 'test "adds"\n  = 2 (+ 1 1)\n');

const transport = new StdioClientTransport({ command: binary, args: ["mcp", root], stderr: "ignore" });
const client = new Client({ name: "tavrine-test", version: "1.0.0" });
const updates = [];
client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => updates.push(n.params.uri));

async function step(name, body) {
  try {
    await body();
  } catch (error) {
    console.error(`step failed: ${name}: ${error.stack ?? error}`);
    process.exitCode = 1;
    throw error;
  }
}

try {
  await step("initialize", async () => {
    await client.connect(transport);
    assert.equal(client.getServerVersion().name, "tavrine");
    assert.equal(client.getServerVersion().version, "0.1.3");
  });
  await step("tools/list", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ["tavrine_apply_edits", "tavrine_check", "tavrine_docs_search", "tavrine_format", "tavrine_project",
       "tavrine_rename_plan", "tavrine_symbols", "tavrine_test", "tavrine_undo_edit"]);
  });
  let revision;
  await step("project", async () => {
    const r = await client.callTool({ name: "tavrine_project", arguments: {} });
    assert.equal(r.isError, false);
    assert.equal(r.structuredContent.entry, "main.tvn");
    assert.equal(r.structuredContent.files.length, 3);
    revision = r.structuredContent.revision;
  });
  await step("check", async () => {
    const r = await client.callTool({ name: "tavrine_check", arguments: { entry: "a_test.tvn" } });
    assert.equal(r.structuredContent.ok, true, JSON.stringify(r.structuredContent));
    const broken = await client.callTool({ name: "tavrine_check", arguments: { overlays: { "main.tvn": "f (\n" } } });
    assert.equal(broken.structuredContent.ok, false);
    assert.ok(broken.structuredContent.diagnostics.length > 0);
  });
  await step("format", async () => {
    const r = await client.callTool({ name: "tavrine_format", arguments: { path: "lib.tvn" } });
    assert.equal(r.structuredContent.ok, true);
    assert.equal(r.structuredContent.content, "def twice [x: Int] -> Int\n  * x 2\n");
  });
  await step("docs search", async () => {
    const r = await client.callTool({ name: "tavrine_docs_search", arguments: { query: "command line", limit: 3 } });
    assert.equal(r.structuredContent.ok, true);
    assert.ok(r.structuredContent.results.length > 0);
    assert.ok(r.structuredContent.results[0].uri.startsWith("tavrine://"));
  });
  await step("test", async () => {
    const r = await client.callTool({ name: "tavrine_test", arguments: {} });
    assert.equal(r.structuredContent.passed, 1);
  });
  await step("a failing call is a result the agent sees", async () => {
    const r = await client.callTool({ name: "tavrine_format", arguments: { path: "missing.tvn" } });
    assert.equal(r.isError, true);
    assert.equal(r.structuredContent.ok, false);
    assert.equal(r.content[0].text, "source file does not exist: missing.tvn");
  });
  await step("resources list, read, subscribe", async () => {
    const { resources } = await client.listResources();
    assert.equal(resources[0].uri, "tavrine://docs/index");
    const all = [...resources];
    let cursor;
    for (let page = await client.listResources(); ; page = await client.listResources({ cursor })) {
      if (page !== undefined && cursor !== undefined) all.push(...page.resources);
      cursor = page.nextCursor;
      if (!cursor) break;
    }
    assert.ok(all.some((r) => r.uri === "tavrine://workspace/lib.tvn"));
    const read = await client.readResource({ uri: "tavrine://stdlib/cli" });
    assert.equal(read.contents[0].mimeType, "text/x-tavrine");
    assert.ok(read.contents[0].text.includes("record Response"));
    await client.subscribeResource({ uri: "tavrine://workspace/lib.tvn" });
  });
  await step("an offset of 2**63 is answered, not left to the time-out", async () => {
    // JavaScript writes 2**63 as 9223372036854776000: beyond the Int range.
    await assert.rejects(
      client.callTool({ name: "tavrine_symbols", arguments: { path: "lib.tvn", offset: 2 ** 63 } }, undefined,
                      { timeout: 10000 }),
      (e) => e.code === -32602);
    const r = await client.callTool({ name: "tavrine_project", arguments: {} });
    assert.equal(r.isError, false);
  });
  await step("apply then undo", async () => {
    chmodSync(join(root, "lib.tvn"), 0o751);
    const text = readFileSync(join(root, "lib.tvn"), "utf8");
    const applied = await client.callTool({
      name: "tavrine_apply_edits",
      arguments: {
        revision,
        edits: [{ path: "lib.tvn", start: 5, end: 10, expected: "twice", replacement: "double" }],
      },
    });
    assert.equal(applied.isError, false, JSON.stringify(applied.structuredContent));
    assert.equal(readFileSync(join(root, "lib.tvn"), "utf8"), text.replace("twice", "double"));
    assert.equal(statSync(join(root, "lib.tvn")).mode & 0o7777, 0o751);  // an edit keeps the file's mode
    for (let i = 0; i < 50 && updates.length === 0; ++i) await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(updates, ["tavrine://workspace/lib.tvn"]);
    const undone = await client.callTool({
      name: "tavrine_undo_edit",
      arguments: { revision: applied.structuredContent.revision },
    });
    assert.equal(undone.structuredContent.revision, revision);
    assert.equal(readFileSync(join(root, "lib.tvn"), "utf8"), text);
    assert.equal(statSync(join(root, "lib.tvn")).mode & 0o7777, 0o751);
  });
  await step("eight calls at once", async () => {
    const calls = Array.from({ length: 8 }, (_, i) =>
      client.callTool({ name: i % 2 ? "tavrine_project" : "tavrine_docs_search", arguments: i % 2 ? {} : { query: "test" } }));
    const results = await Promise.all(calls);
    for (const r of results) assert.equal(r.isError, false);
  });
} catch {
  // reported by step
} finally {
  await client.close().catch(() => {});
  rmSync(root, { recursive: true, force: true });
}
