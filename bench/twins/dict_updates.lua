-- 10,000 updates of one dictionary under 100 string keys; the entry count.
return function()
  local d, i = {}, 0
  while i < 10000 do
    d[tostring(i % 100)] = i
    i = i + 1
  end
  local n = 0
  for _ in pairs(d) do n = n + 1 end
  return n
end
