-- mandelbrot: the Mandelbrot set as a bitmap of N by N pixels, eight to a byte,
-- written as a PBM header and the bytes in hexadecimal.
local n = tonumber(arg and arg[1]) or 200
local w, h = n, n
local hex = "0123456789abcdef"
local out = {"P4\n" .. w .. " " .. h .. "\n"}
for y = 0, h - 1 do
  local ci = 2.0 * y / h - 1.0
  local row = {}
  local bits, count = 0, 0
  for x = 0, w - 1 do
    local cr = 2.0 * x / w - 1.5
    local zr, zi, tr, ti = 0.0, 0.0, 0.0, 0.0
    local i = 0
    while i < 50 and tr + ti <= 4.0 do
      zi = 2.0 * zr * zi + ci
      zr = tr - ti + cr
      tr = zr * zr
      ti = zi * zi
      i = i + 1
    end
    bits = bits * 2
    if tr + ti <= 4.0 then bits = bits + 1 end
    count = count + 1
    if count == 8 or x == w - 1 then
      bits = bits << (8 - count)
      row[#row + 1] = hex:sub(bits // 16 + 1, bits // 16 + 1) .. hex:sub(bits % 16 + 1, bits % 16 + 1)
      bits, count = 0, 0
    end
  end
  out[#out + 1] = table.concat(row) .. "\n"
end
io.write(table.concat(out))
