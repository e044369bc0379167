local i, acc = 0, 0
while i < 80000 do
  acc = (acc + i * 7) % 1000003
  i = i + 1
end
print(acc)
