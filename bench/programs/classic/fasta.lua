-- fasta: DNA sequences, one repeated from a fixed text and two drawn from
-- weighted alphabets by a linear congruential generator.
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

local n = tonumber(arg and arg[1]) or 1000
repeat_fasta("ONE", "Homo sapiens alu", ALU, 2 * n)
random_fasta("TWO", "IUB ambiguity codes", IUB, 3 * n)
random_fasta("THREE", "Homo sapiens frequency", HOMO_SAPIENS, 5 * n)
io.write(table.concat(out))
