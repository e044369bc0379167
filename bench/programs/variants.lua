local function make(i)
  if i % 3 == 0 then return {tag = "Square", v = i % 100}
  elseif i % 3 == 1 then return {tag = "Rect", v = i % 50}
  else return {tag = "Dot"} end
end
local function area(s)
  if s.tag == "Square" then return s.v * s.v
  elseif s.tag == "Rect" then return s.v * 2
  else return 1 end
end
local acc = 0
for i = 0, 29999 do acc = (acc + area(make(i))) % 1000003 end
print(acc)
