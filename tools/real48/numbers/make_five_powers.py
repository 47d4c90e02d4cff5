#!/usr/bin/env python3
"""Writes five_powers.inc: 5^(56a) for a from -90 to 88, each as the 128
bits below its first (the floor) and the power of two of the last of them,
for the decimal reading in 128-bit words (wide_scaling.cpp). The tests
compute every entry again with big numbers. Run from this folder:
    python3 make_five_powers.py > five_powers.inc
"""

STEP = 56
LOW, HIGH = -90, 88

print("// Made by make_five_powers.py; the tests check every entry. 5^(56a) for a")
print(f"// from {LOW} to {HIGH}: floor(5^(56a) / 2^b), which has 128 bits, as its high")
print("// and low 64, then b.")
for a in range(LOW, HIGH + 1):
    n = STEP * a
    if n >= 0:
        p = 5**n
        b = p.bit_length() - 128
        c = p >> b if b >= 0 else p << -b
    else:
        d = 5**-n
        m = d.bit_length()
        b = -(127 + m)
        c = (1 << (127 + m)) // d
    assert 1 << 127 <= c < 1 << 128
    print(f"{{0x{c >> 64:016X}u, 0x{c & (2**64 - 1):016X}u, {b}}},")
