#!/usr/bin/python3
"""Writes a program of about SIZE bytes in our language and its Lua twin of
the same size: the same functions, records, loops, strings and calls, so the
reader and `luac5.4 -p` are compared on like text.

usage: reader_corpus.py OUT.tvn OUT.lua [SIZE]
"""
import sys

TVN = '''# Bucket {i}: totals, a record and a text report.
record Entry{i}
  name: String
  count: Int
  weight: Float

def square-{i} [x: Int] -> Int
  * x x

def clamp-{i} [value: Int low: Int high: Int] -> Int
  if (< value low)
    low
    if (> value high) high value

def weigh-{i} [entry: Entry{i}] -> Float
  * entry.weight (float entry.count)

def total-{i} [n: Int] -> Int
  let add-square
    fn [total x]
      + total (square-{i} (clamp-{i} x 0 1000))
  reduce add-square 0 (range 1 (+ n 1))

def describe-{i} [entry: Entry{i}] -> String
  let label (strings.upper entry.name)
  "entry {{label}} has {{entry.count}} items of weight {{weigh-{i} entry}}"

def report-{i} [names: Vector[String]] -> Vector[String]
  let entries
    map (fn [name] (Entry{i} name (strings.length name) 1.5)) names
  let kept
    filter (fn [entry] (> entry.count 2)) entries
  map describe-{i} kept

'''

LUA = '''-- Bucket {i}: totals, a record and a text report.
local function Entry{i}(name, count, weight)
  return {{ name = name, count = count, weight = weight }}
end

local function square_{i}(x)
  return x * x
end

local function clamp_{i}(value, low, high)
  if value < low then
    return low
  elseif value > high then
    return high
  end
  return value
end

local function weigh_{i}(entry)
  return entry.weight * entry.count
end

local function total_{i}(n)
  local total = 0
  for x = 1, n do
    total = total + square_{i}(clamp_{i}(x, 0, 1000))
  end
  return total
end

local function describe_{i}(entry)
  local label = string.upper(entry.name)
  return "entry " .. label .. " has " .. entry.count .. " items of weight " .. weigh_{i}(entry)
end

local function report_{i}(names)
  local out = {{}}
  for _, name in ipairs(names) do
    local entry = Entry{i}(name, #name, 1.5)
    if entry.count > 2 then out[#out + 1] = describe_{i}(entry) end
  end
  return out
end

'''


def build(template, size, last):
    parts, total, i = [], 0, 0
    while total < size:
        chunk = template.format(i=i)
        parts.append(chunk)
        total += len(chunk)
        i += 1
    parts.append(last)
    return ''.join(parts)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    size = int(sys.argv[3]) if len(sys.argv) == 4 else 1 << 20
    # Lua allows at most 200 locals per function: the twin wraps each
    # bucket's locals in a do-block so every chunk stays loadable.
    lua = LUA.replace('-- Bucket {i}: totals, a record and a text report.\n',
                      '-- Bucket {i}: totals, a record and a text report.\ndo\n', 1) + 'end\n\n'
    with open(sys.argv[1], 'w') as f:
        f.write(build(TVN, size, 'total-0 100\n'))
    with open(sys.argv[2], 'w') as f:
        f.write(build(lua, size, 'return 0\n'))


if __name__ == '__main__':
    main()
