-- Neovim's built-in client driving `tavrine lsp`: open a file, wait for
-- its diagnostics, then hover, definition, references, completion, rename
-- (applied to the buffer), a formatting request the server refuses, and
-- completion taken through the client's omnifunc.
-- Run by run_nvim_client.sh, which makes the project in $TAVRINE_ROOT.
local bin = os.getenv("TAVRINE_BIN")
local root = os.getenv("TAVRINE_ROOT")
local passed, failed = 0, 0

local function check(name, ok, detail)
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    io.stderr:write("FAIL " .. name .. ": " .. vim.inspect(detail) .. "\n")
  end
end

local function finish()
  io.stdout:write(string.format("%d passed, %d failed\n", passed, failed))
  os.exit(failed == 0 and 0 or 1)
end

vim.cmd("edit " .. root .. "/main.tvn")
local buf = vim.api.nvim_get_current_buf()
local client_id = vim.lsp.start_client({ cmd = { bin, "lsp" }, root_dir = root, name = "tavrine" })
check("client started", client_id ~= nil, client_id)
if not client_id then finish() end
vim.lsp.buf_attach_client(buf, client_id)
local client
vim.wait(10000, function()
  client = vim.lsp.get_client_by_id(client_id)
  return client ~= nil and client.initialized
end, 20)
check("initialized", client ~= nil and client.initialized, "no initialize reply")
if not (client and client.initialized) then finish() end
check("server name", client.server_capabilities.hoverProvider == true, client.server_capabilities)

-- The opened text has a reader error on its last line.
local got = vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
local diagnostics = vim.diagnostic.get(buf)
check("diagnostics published", got and diagnostics[1].lnum == 8 and diagnostics[1].source == "tavrine", diagnostics)

local function at(line, character)
  return { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = line, character = character } }
end
local function request(method, params)
  local response = client.request_sync(method, params, 10000, buf)
  if not response then return nil, "no response" end
  return response.result, response.err
end

local hover = request("textDocument/hover", at(4, 17))
check("hover", hover and hover.contents.value == "```tavrine\ndef area [r]\n```", hover)

local definition = request("textDocument/definition", at(4, 17))
check("definition", definition and definition.uri == vim.uri_from_fname(root .. "/lib/shapes.tvn")
  and definition.range.start.line == 4, definition)

local references = request("textDocument/references",
  vim.tbl_extend("force", at(4, 17), { context = { includeDeclaration = true } }))
check("references", references and #references == 4, references)

local completion = request("textDocument/completion", at(4, 16))
local labels = {}
for _, item in ipairs(completion or {}) do labels[item.label] = item.kind end
check("completion", labels["shapes.area"] == 3 and labels["shapes.Vec3"] == 7, completion)

local edit, rename_error = request("textDocument/rename", vim.tbl_extend("force", at(3, 5), { newName = "sum" }))
check("rename", edit and edit.changes ~= nil and rename_error == nil, rename_error or edit)
if edit then
  vim.lsp.util.apply_workspace_edit(edit, client.offset_encoding)
  local line = vim.api.nvim_buf_get_lines(buf, 3, 4, false)[1]
  check("rename applied", line == "def sum [xs]", line)
end

local _, refused = request("textDocument/formatting", { textDocument = { uri = vim.uri_from_bufnr(buf) },
  options = { tabSize = 2, insertSpaces = true } })
check("formatting refused", refused and refused.code == -32601
  and refused.message == "method not found: textDocument/formatting", refused)

-- Completion as a user takes it: typed on a new line, asked for with
-- CTRL-X CTRL-O through the client's omnifunc, the first item accepted. The
-- client's own word boundary stops at "." and "-"; the items must say what
-- they replace, or the qualifier is inserted twice.
vim.bo[buf].omnifunc = "v:lua.vim.lsp.omnifunc"
vim.opt.completeopt = "menuone,noinsert"
local function keys(text) vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(text, true, false, true), "n", false) end
-- Calls done once `ready` holds, looking every 20 ms for up to 5 s (the
-- typed keys run only while this script waits outside Lua).
local function when(ready, done)
  local tries = 0
  local function look()
    tries = tries + 1
    if ready() or tries > 250 then return done() end
    vim.defer_fn(look, 20)
  end
  vim.defer_fn(look, 20)
end
local completions = {
  { typed = "shapes.", want = "  shapes.Vec3" },
  { typed = "shapes.tw", want = "  shapes.twice" },
}
local function complete(i)
  local case = completions[i]
  if not case then
    client.stop()
    vim.wait(5000, function() return client.is_stopped() end, 20)
    check("stopped", client.is_stopped(), "still running")
    return finish()
  end
  vim.api.nvim_buf_set_lines(buf, 5, 5, false, { "  " .. case.typed })
  vim.api.nvim_win_set_cursor(0, { 6, 0 })
  keys("A<C-x><C-o>")
  when(function() return vim.fn.pumvisible() == 1 end, function()
    keys("<C-y><Esc>")
    when(function() return vim.api.nvim_get_mode().mode == "n" end, function()
      local line = vim.api.nvim_buf_get_lines(buf, 5, 6, false)[1]
      check("completion inserted after " .. case.typed, line == case.want, line)
      vim.api.nvim_buf_set_lines(buf, 5, 6, false, {})
      complete(i + 1)
    end)
  end)
end
complete(1)
