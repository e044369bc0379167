#!/usr/bin/env python3
"""Writes a corpus for fuzz_bytecode_vm_execute: random choice streams for
the shape generator, and mutations of them (bytes flipped, inserted,
dropped, or runs copied), so that near misses of each shape are met.

    make_corpus.py DIR COUNT [SEED]
"""
import os
import random
import sys


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(4)
        at = rng.randrange(len(data) + 1)
        if kind == 0 and data:
            data[at % len(data)] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[at:at] = bytes([rng.randrange(256)])
        elif kind == 2 and data:
            del data[at % len(data)]
        elif data:
            start = rng.randrange(len(data))
            data[at:at] = data[start:start + rng.randint(1, 8)]
    return bytes(data)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(out, exist_ok=True)
    seeds = []
    for i in range(count):
        if seeds and rng.random() < 0.4:
            data = mutate(rng, rng.choice(seeds))
        else:
            data = bytes(rng.randrange(256) for _ in range(rng.randint(4, 160)))
            if len(seeds) < 512:
                seeds.append(data)
            else:
                seeds[rng.randrange(len(seeds))] = data
        with open(os.path.join(out, "%07d" % i), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
