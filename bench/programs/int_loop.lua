local i, acc = 0, 0
while i < 200000 do
  acc = (acc + i * 7) % 1000003
  i = i + 1
end
print(acc)
