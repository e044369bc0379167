local function merge_sort(v)
  if #v <= 1 then return v end
  local mid = #v // 2
  local left, right = {}, {}
  for i = 1, mid do left[#left + 1] = v[i] end
  for i = mid + 1, #v do right[#right + 1] = v[i] end
  left, right = merge_sort(left), merge_sort(right)
  local out, i, j = {}, 1, 1
  while i <= #left and j <= #right do
    if right[j] < left[i] then out[#out + 1] = right[j]; j = j + 1
    else out[#out + 1] = left[i]; i = i + 1 end
  end
  while i <= #left do out[#out + 1] = left[i]; i = i + 1 end
  while j <= #right do out[#out + 1] = right[j]; j = j + 1 end
  return out
end
local v, seed = {}, 7
for _ = 1, 4000 do
  v[#v + 1] = seed % 100000
  seed = (seed * 1103515245 + 12345) % 2147483648
end
local s = merge_sort(v)
print(s[1] + s[2000] + s[4000])
