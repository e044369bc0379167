-- The sum of i for i below 1,000,000 with a compare-and-jump loop.
return function()
  local s, i, n = 0, 0, 1000000
  while i < n do
    s = s + i
    i = i + 1
  end
  return s
end
