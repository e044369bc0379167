local function adder(k) return function(x) return x + k end end
local acc = 1
for i = 0, 29999 do
  local f = adder(i % 10)
  acc = (f(acc) + f(i)) % 1000003
end
print(acc)
