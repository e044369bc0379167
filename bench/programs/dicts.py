d = {}
for i in range(3000):
    d[str(i)] = 0
for i in range(50000):
    key = str((i * 7919) % 3000)
    d[key] = d[key] + 1
print(len(d) + d["42"])
