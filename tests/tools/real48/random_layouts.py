"""Random nested layouts for the property tests of layout files: the text
of a layout with arrays of records of arrays, variant parts, enumerations,
sets and packed dates, and, worked out here on their own, the columns it
declares (full name, offset, type, JSON path, when it is present) and
records of random bytes for it."""

import random

# Leaf types: their sizes, and whether their bytes are text.
LEAVES = {"u8": 1, "i16": 2, "u16": 2, "bool": 1, "real48": 6, "string[3]": 4, "chars[2]": 2, "hex[2]": 2,
          "fatdate": 2, "fattime": 2, "fatdatetime": 4, "set of 0..10": 2, "set of 3..20": 3, "set of Kind": 1,
          "Kind": 1}
TYPE_NAMES = {"set of 0..10": "set[0..10]", "set of 3..20": "set[3..20]"}
KIND = {"a": 0, "b": 1, "c": 5}
ENUMERATION = "enum Kind: u8\n  a\n  b\n  c = 5\nend\n"


class Column:
    # path: the member names and array positions (from 0) of its JSON cell.
    def __init__(self, name, offset, kind, path, condition):
        self.name, self.offset, self.kind, self.path, self.condition = name, offset, kind, path, condition

    @property
    def size(self):
        return LEAVES[self.kind]

    def present(self, record, columns_by_name):
        """Whether the column is in the record: each tag on its way chooses its form."""
        condition = self.condition
        while condition is not None:
            tag, labels, otherwise = condition
            value = record[tag.offset]
            if (value in labels) == otherwise:
                return False
            condition = tag.condition
        return True


class Layout:
    def __init__(self, seed):
        self.generator = random.Random(seed)
        self.records = []  # record types: (name, members)
        lines = [ENUMERATION]
        for k in range(self.generator.randint(0, 2)):
            name = f"R{k}"
            members, text = self.members(depth=1, record_types=[r for r, _ in self.records])
            self.records.append((name, members))
            lines.append(f"record {name}\n{text}end\n")
        self.top, text = self.members(depth=0, record_types=[r for r, _ in self.records])
        lines.append(text)
        self.text = "".join(lines)
        self.columns = []
        self.size = self.expand(("record", self.top), 0, "", [], None)

    # ---- the text

    def leaf(self):
        return ("leaf", self.generator.choice(list(LEAVES)))

    def type_of(self, depth, record_types):
        g = self.generator
        roll = g.random()
        if roll < 0.45 or depth > 2:
            return self.leaf()
        if roll < 0.7:
            element = self.type_of(depth + 1, record_types)
            return ("array", g.randint(-2, 2), g.randint(1, 3), element)
        if record_types and roll < 0.85:
            return ("named", g.choice(record_types))
        members, text = self.members(depth + 1, record_types)
        return ("inline", members, text)

    def text_of(self, shape, indent):
        form = shape[0]
        if form == "leaf":
            return shape[1]
        if form == "array":
            return f"array[{shape[1]}..{shape[1] + shape[2] - 1}] of {self.text_of(shape[3], indent)}"
        if form == "named":
            return shape[1]
        return "record\n" + "".join(" " * indent + line + "\n" for line in shape[2].splitlines()) + " " * (
            indent - 2) + "end"

    def members(self, depth, record_types):
        """A record's members and their lines: fields, and perhaps a variant part."""
        g = self.generator
        members, lines = [], []
        count = g.randint(1, 4 if depth < 2 else 2)
        for k in range(count):
            shape = self.type_of(depth, record_types)
            name = f"f{depth}{k}"
            members.append(("field", name, shape))
            lines.append(f"{name}: {self.text_of(shape, 4)}")
        if g.random() < 0.5:
            tag = f"t{depth}"
            kind = g.choice(["u8", "Kind"])
            members.append(("field", tag, ("leaf", kind)))
            lines.append(f"{tag}: {kind}")
            forms = []
            labels = list(KIND) if kind == "Kind" else [0, 1, 2, 3]
            g.shuffle(labels)
            for f in range(g.randint(1, 2)):
                taken = labels[f:f + 1]
                fields = [(f"v{depth}{f}{j}", self.leaf()) for j in range(g.randint(1, 2))]
                forms.append((taken, fields))
            if g.random() < 0.5:
                forms.append(("else", [(f"v{depth}e", self.leaf())]))
            members.append(("case", tag, kind, forms))
            lines.append(f"case {tag}")
            for taken, fields in forms:
                lines.append("  else:" if taken == "else" else "  " + ", ".join(str(t) for t in taken) + ":")
                lines.extend(f"    {name}: {shape[1]}" for name, shape in fields)
            lines.append("end")
        if g.random() < 0.3:
            pad = g.randint(1, 3)
            lines.append(f"pad {pad}")
            members.append(("pad", pad))
        return members, "".join(line + "\n" for line in lines)

    # ---- the columns

    def size_of(self, shape):
        return self.expand(shape, 0, "x", [], None, into=[])

    def expand(self, shape, base, name, path, condition, into=None):
        """Adds the columns of a field of shape at base; its size."""
        into = self.columns if into is None else into
        form = shape[0]
        if form == "leaf":
            column = Column(name, base, shape[1], path, condition)
            into.append(column)
            return LEAVES[shape[1]]
        if form == "array":
            element = self.size_of(shape[3])
            for k in range(shape[2]):
                index = shape[1] + k
                self.expand(shape[3], base + k * element, f"{name}[{index}]", path + [k], condition, into)
            return shape[2] * element
        members = dict(self.records)[shape[1]] if form == "named" else shape[1]
        offset = 0
        tags = {}
        for member in members:
            if member[0] == "pad":
                offset += member[1]
                continue
            if member[0] == "field":
                _, field, field_shape = member
                size = self.expand(field_shape, base + offset, f"{name}.{field}" if name else field, path + [field],
                                   condition, into)
                tags[field] = into[-1]
                offset += size
                continue
            _, tag, kind, forms = member
            every = [KIND[t] if kind == "Kind" else t for taken, _ in forms if taken != "else" for t in taken]
            longest = 0
            for taken, fields in forms:
                values = every if taken == "else" else [KIND[t] if kind == "Kind" else t for t in taken]
                inner = (tags[tag], values, taken == "else")
                at = offset
                for field, field_shape in fields:
                    at += self.expand(field_shape, base + at, f"{name}.{field}" if name else field, path + [field],
                                      inner, into)
                longest = max(longest, at - offset)
            offset += longest
        return offset

    def record(self):
        """A record's random bytes: text fields of letters (a string's length
        now and then above its capacity), tags mostly naming a form."""
        g = self.generator
        record = bytearray(g.randbytes(self.size))
        for column in self.columns:
            at = column.offset
            if column.kind in ("string[3]", "chars[2]"):
                record[at:at + column.size] = bytes(g.choice(b"abcXYZ ,") for _ in range(column.size))
                if column.kind == "string[3]":
                    record[at] = g.choice([0, 1, 3, 3, 9])
            elif column.name.split(".")[-1].startswith("t") and column.kind in ("u8", "Kind"):
                record[at] = g.choice([0, 1, 2, 3, 5, 9])
        return bytes(record)
