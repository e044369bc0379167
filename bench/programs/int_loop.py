def main():
    i, acc = 0, 0
    while i < 200000:
        acc = (acc + i * 7) % 1000003
        i += 1
    return acc
print(main())
