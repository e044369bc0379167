local parts = {}
for i = 0, 7999 do parts[#parts + 1] = "w" .. i .. "-" .. ((i * 31) % 97) end
local text = table.concat(parts, " ")
local pieces = 1
for _ in text:gmatch("-") do pieces = pieces + 1 end
print(#text + pieces)
