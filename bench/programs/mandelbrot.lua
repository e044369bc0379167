local function escape(cr, ci)
  local zr, zi, k = 0.0, 0.0, 0
  while k < 50 do
    if zr * zr + zi * zi > 4.0 then return k end
    zr, zi = zr * zr - zi * zi + cr, 2.0 * (zr * zi) + ci
    k = k + 1
  end
  return k
end
local acc = 0
for y = 0, 39 do
  for x = 0, 39 do
    acc = acc + escape(x * 0.075 - 2.0, y * 0.075 - 1.5)
  end
end
print(acc)
