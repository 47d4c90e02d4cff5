#!/usr/bin/env python3
"""Writes COUNT 128-byte records of eighteen columns to PATH, the same ones
every time (a seeded generator): the wide layout of the tool's benchmarks,
with four text columns in cp850 and six reals,

    id:u32,name:string[23],city:string[15],note:chars[12],price:real48,cost:real48,rate:real48,ratio:f64,
    scale:f64,level:f80,quantity:i16,ok:bool,code:chars[6],amount:i32,grade:char,count:u16,total:f32,spare:hex[8]

(one line). SPREAD is "wide" or "narrow": wide, the reals take every
exponent of their type (Real48 every exponent byte, f64 from about 1e-300 to
1e300, f80 from about 1e-4800 to 1e4800); narrow, the same columns take
those of the tool's other benchmarks (Real48 from about 1e-9 to 1e9, f64 and
f80 about 1 to 1000).

Usage: bench/wide_records.py PATH COUNT wide|narrow"""
import random
import struct
import sys

path, count, spread = sys.argv[1], int(sys.argv[2]), sys.argv[3]
wide = {"wide": True, "narrow": False}[spread]
generator = random.Random(850)
words = ["Müller", "Ærø", "São", "Paulo", "Ñandú", "Zürich", "Genève", "Øresund", "Straße", "café", "Åre", "niño"]


def text(size):
    return " ".join(generator.choice(words) for _ in range(3)).encode("cp850")[:size]


def real48():
    exponent = generator.randint(1, 255) if wide else generator.randint(100, 160)
    return bytes([exponent]) + generator.randbytes(5)


def f64():
    # Binary exponents 2^-996 to 2^996 (about 1e-300 to 1e300), or 2^0 to 2^9.
    exponent = generator.randint(-996, 996) if wide else generator.randint(0, 9)
    bits = (generator.getrandbits(1) << 63) | ((exponent + 1023) << 52) | generator.getrandbits(52)
    return struct.pack("<Q", bits)


def f80():
    # Binary exponents 2^-15945 to 2^15945 (about 1e-4800 to 1e4800), or 2^0 to 2^9.
    exponent = generator.randint(-15945, 15945) if wide else generator.randint(0, 9)
    mantissa = (1 << 63) | generator.getrandbits(63)
    return struct.pack("<QH", mantissa, (generator.getrandbits(1) << 15) | (exponent + 16383))


with open(path, "wb") as data:
    for i in range(count):
        name, city = text(23), text(15)
        record = (struct.pack("<I", i) + bytes([len(name)]) + name.ljust(23, b"\0") + bytes([len(city)]) +
                  city.ljust(15, b"\0") + text(12).ljust(12, b" ") + real48() + real48() + real48() + f64() + f64() +
                  f80() + struct.pack("<hB", generator.randint(-32768, 32767), generator.randint(0, 1)) +
                  text(6).ljust(6, b" ") + struct.pack("<i", generator.randint(-2**31, 2**31 - 1)) +
                  text(1) + struct.pack("<Hf", generator.randint(0, 65535), generator.uniform(-1e6, 1e6)) +
                  generator.randbytes(8))
        assert len(record) == 128
        data.write(record)
