def adder(k):
    return lambda x: x + k
def main():
    acc = 1
    for i in range(30000):
        f = adder(i % 10)
        acc = (f(acc) + f(i)) % 1000003
    return acc
print(main())
