-- 100,000 records Point{x = i, y = 3} made in a loop, both fields read and summed.
return function()
  local s, i = 0, 0
  while i < 100000 do
    local p = {x = i, y = 3}
    s = s + p.x + p.y
    i = i + 1
  end
  return s
end
