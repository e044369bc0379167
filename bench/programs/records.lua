local p = {x = 1, y = 2, vx = 3, vy = 4}
for _ = 1, 20000 do
  p = {x = (p.x + p.vx) % 10007, y = (p.y + p.vy) % 10009, vx = p.vy, vy = p.vx + 1}
end
print(p.x + p.y + p.vx + p.vy)
