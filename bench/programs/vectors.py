from functools import reduce
scale = 3
scaled = list(map(lambda x: x * scale, range(60000)))
odd = list(filter(lambda x: x % 2 == 1, scaled))
print(reduce(lambda acc, x: (acc + x) % 1000003, odd, 0))
