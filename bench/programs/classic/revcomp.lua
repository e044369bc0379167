-- reverse-complement: the reverse complement of each sequence of a FASTA text,
-- wrapped at 60 columns. The text is the fasta program's output for N, made
-- here first, since a run reads no input.
local IM, IA, IC = 139968, 3877, 29573
local seed = 42
local function random(max)
  seed = (seed * IA + IC) % IM
  return max * seed / IM
end

local ALU = "GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG" ..
  "GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA" ..
  "CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT" ..
  "ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA" ..
  "GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG" ..
  "AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC" ..
  "AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA"

local IUB = {
  {"a", 0.27}, {"c", 0.12}, {"g", 0.12}, {"t", 0.27},
  {"B", 0.02}, {"D", 0.02}, {"H", 0.02}, {"K", 0.02},
  {"M", 0.02}, {"N", 0.02}, {"R", 0.02}, {"S", 0.02},
  {"V", 0.02}, {"W", 0.02}, {"Y", 0.02},
}
local HOMO_SAPIENS = {
  {"a", 0.3029549426680}, {"c", 0.1979883004921},
  {"g", 0.1975473066391}, {"t", 0.3015094502008},
}

local out = {}
local function write(s) out[#out + 1] = s end

local function repeat_fasta(id, desc, s, n)
  write(">" .. id .. " " .. desc .. "\n")
  local len, pos = #s, 1
  local line = {}
  for i = 1, n do
    line[#line + 1] = s:sub(pos, pos)
    pos = pos + 1
    if pos > len then pos = 1 end
    if #line == 60 or i == n then write(table.concat(line) .. "\n"); line = {} end
  end
end

local function random_fasta(id, desc, table_, n)
  write(">" .. id .. " " .. desc .. "\n")
  local acc = 0.0
  local cumulative = {}
  for i, entry in ipairs(table_) do acc = acc + entry[2]; cumulative[i] = acc end
  local line = {}
  for i = 1, n do
    local r = random(1.0)
    local k = 1
    while k < #table_ and r >= cumulative[k] do k = k + 1 end
    line[#line + 1] = table_[k][1]
    if #line == 60 or i == n then write(table.concat(line) .. "\n"); line = {} end
  end
end

local complement = {
  A = "T", C = "G", G = "C", T = "A", U = "A", M = "K", R = "Y", W = "W", S = "S",
  Y = "R", K = "M", V = "B", H = "D", D = "H", B = "V", N = "N",
}

local function reverse_complement(text)
  local result = {}
  local header, parts = nil, {}
  local function flush()
    if not header then return end
    result[#result + 1] = header .. "\n"
    local seq = table.concat(parts)
    local line = {}
    for i = #seq, 1, -1 do
      local c = seq:sub(i, i):upper()
      line[#line + 1] = complement[c] or c
      if #line == 60 or i == 1 then result[#result + 1] = table.concat(line) .. "\n"; line = {} end
    end
  end
  for l in text:gmatch("[^\n]+") do
    if l:sub(1, 1) == ">" then flush(); header, parts = l, {} else parts[#parts + 1] = l end
  end
  flush()
  return table.concat(result)
end

local n = tonumber(arg and arg[1]) or 1000
repeat_fasta("ONE", "Homo sapiens alu", ALU, 2 * n)
random_fasta("TWO", "IUB ambiguity codes", IUB, 3 * n)
random_fasta("THREE", "Homo sapiens frequency", HOMO_SAPIENS, 5 * n)
io.write(reverse_complement(table.concat(out)))
