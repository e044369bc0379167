local scale = 3
local scaled = {}
for x = 0, 59999 do scaled[#scaled + 1] = x * scale end
local odd = {}
for _, x in ipairs(scaled) do if x % 2 == 1 then odd[#odd + 1] = x end end
local acc = 0
for _, x in ipairs(odd) do acc = (acc + x) % 1000003 end
print(acc)
