-- range(0, 100,000), mapped by x * k (k captured by a closure), filtered
-- to the even values, reduced by +.
return function()
  local k = 3
  local scale = function(x) return x * k end
  local even = function(x) return x % 2 == 0 end
  local add = function(a, b) return a + b end
  local range = {}
  for i = 0, 99999 do range[i + 1] = i end
  local mapped = {}
  for i = 1, #range do mapped[i] = scale(range[i]) end
  local kept, n = {}, 0
  for i = 1, #mapped do
    local x = mapped[i]
    if even(x) then n = n + 1; kept[n] = x end
  end
  local acc = 0
  for i = 1, n do acc = add(acc, kept[i]) end
  return acc
end
