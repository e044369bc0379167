-- binary-trees: many trees allocated, walked and dropped beside one that lives long.
local function bottom_up(depth)
  if depth == 0 then return {} end
  depth = depth - 1
  return {bottom_up(depth), bottom_up(depth)}
end

local function check(tree)
  if tree[1] then return 1 + check(tree[1]) + check(tree[2]) end
  return 1
end

local n = tonumber(arg and arg[1]) or 10
local min_depth = 4
local max_depth = math.max(min_depth + 2, n)
local out = {}
local stretch = max_depth + 1
out[#out + 1] = string.format("stretch tree of depth %d\t check: %d", stretch, check(bottom_up(stretch)))
local long_lived = bottom_up(max_depth)
for depth = min_depth, max_depth, 2 do
  local iterations = 1 << (max_depth - depth + min_depth)
  local sum = 0
  for _ = 1, iterations do sum = sum + check(bottom_up(depth)) end
  out[#out + 1] = string.format("%d\t trees of depth %d\t check: %d", iterations, depth, sum)
end
out[#out + 1] = string.format("long lived tree of depth %d\t check: %d", max_depth, check(long_lived))
io.write(table.concat(out, "\n"), "\n")
