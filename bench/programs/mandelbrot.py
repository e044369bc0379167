def escape(cr, ci):
    zr, zi, k = 0.0, 0.0, 0
    while k < 50:
        if zr * zr + zi * zi > 4.0:
            return k
        zr, zi = zr * zr - zi * zi + cr, 2.0 * (zr * zi) + ci
        k += 1
    return k
acc = 0
for y in range(40):
    for x in range(40):
        acc += escape(x * 0.075 - 2.0, y * 0.075 - 1.5)
print(acc)
