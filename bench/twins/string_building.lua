-- s = s .. tostring(i) for 10,000 values of i; the result's length.
return function()
  local s, i = "", 0
  while i < 10000 do
    s = s .. tostring(i)
    i = i + 1
  end
  return #s
end
