local d = {}
for i = 0, 2999 do d[tostring(i)] = 0 end
for i = 0, 49999 do
  local key = tostring((i * 7919) % 3000)
  d[key] = d[key] + 1
end
local n = 0
for _ in pairs(d) do n = n + 1 end
print(n + d["42"])
