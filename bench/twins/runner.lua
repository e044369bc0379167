-- lua runner.lua WORKLOAD REPEATS: runs bench/twins/WORKLOAD.lua REPEATS
-- times and prints the value and the best CPU seconds of one run.
local name, repeats = arg[1], tonumber(arg[2] or "1")
local dir = arg[0]:match("^(.*)/") or "."
local work = dofile(dir .. "/" .. name .. ".lua")
local best, value = math.huge, nil
for _ = 1, repeats do
  local t0 = os.clock()
  value = work()
  local t = os.clock() - t0
  if t < best then best = t end
end
print(string.format("%s %.6f", tostring(value), best))
