class Particle:
    __slots__ = ("x", "y", "vx", "vy")
    def __init__(self, x, y, vx, vy):
        self.x, self.y, self.vx, self.vy = x, y, vx, vy
def main():
    p = Particle(1, 2, 3, 4)
    for _ in range(20000):
        p = Particle((p.x + p.vx) % 10007, (p.y + p.vy) % 10009, p.vy, p.vx + 1)
    return p.x + p.y + p.vx + p.vy
print(main())
