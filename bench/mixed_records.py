#!/usr/bin/env python3
"""Writes COUNT 64-byte records of eleven mixed columns to PATH, the same
ones every time (a seeded generator): the file of the tool's record
benchmarks, whose layout is

    id:u32,name:string[20],price:real48,quantity:i16,ratio:f64,ok:bool,code:chars[8],flags:hex[4],total:f32,count:u16,spare:hex[4]

Usage: bench/mixed_records.py PATH COUNT"""
import random
import struct
import sys

path, count = sys.argv[1], int(sys.argv[2])
generator = random.Random(48)
words = ["Buku", "tulis", "Pensil", "kertas", "café", "tinta", "Meja, kursi", 'kata "baru"']
with open(path, "wb") as data:
    for i in range(count):
        name = " ".join(generator.choice(words) for _ in range(2)).encode("cp437")[:20]
        exponent = generator.randint(100, 160)
        price = bytes([exponent]) + generator.randbytes(5)
        data.write(struct.pack("<IB20s6shdB8s4sfH4s", i, len(name), name + generator.randbytes(20 - len(name)),
                               price, generator.randint(-32768, 32767), generator.random() * 1000,
                               generator.randint(0, 1), generator.randbytes(8), generator.randbytes(4),
                               generator.uniform(-1e6, 1e6), generator.randint(0, 65535), bytes(4)))
