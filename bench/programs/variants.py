class Square:
    __slots__ = ("side",)
    def __init__(self, side): self.side = side
class Rect:
    __slots__ = ("size",)
    def __init__(self, size): self.size = size
class Dot:
    __slots__ = ()
def area(s):
    match s:
        case Square(): return s.side * s.side
        case Rect(): return s.size * 2
        case _: return 1
def make(i):
    if i % 3 == 0: return Square(i % 100)
    if i % 3 == 1: return Rect(i % 50)
    return Dot()
def main():
    acc = 0
    for i in range(30000):
        acc = (acc + area(make(i))) % 1000003
    return acc
print(main())
