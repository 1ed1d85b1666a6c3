"""Second pass over the data family's disagreements: rewrite every literal
into one canonical spelling of its value (base64 octets as hex, a plain
literal "x@"^^rdf:PlainLiteral as "x"^^xsd:string and "x@l" as "x"@l, a
boolean "1"/"0" as "true"/"false"), which
OWL 2 gives the same value, and ask Konclude again. Where it now agrees with
us, the disagreement was the peer telling apart values of one value space.

  python3 bench/differential/settle_values.py DIR
"""
import base64
import os
import re
import subprocess
import sys
import tempfile


def canonical(text):
    def b64(m):
        return '"' + base64.b64decode(m.group(1)).hex().upper() + '"^^xsd:hexBinary'

    text = re.sub(r'"([A-Za-z0-9+/=]*)"\^\^xsd:base64Binary', b64, text)
    text = re.sub(r'"([0-9A-Fa-f]*)"\^\^xsd:hexBinary', lambda m: '"' + m.group(1).upper() + '"^^xsd:hexBinary', text)
    text = re.sub(r'"([^"@]*)@"\^\^rdf:PlainLiteral', r'"\1"^^xsd:string', text)
    text = re.sub(r'"([^"@]*)@([A-Za-z-]+)"\^\^rdf:PlainLiteral', r'"\1"@\2', text)
    text = text.replace('"1"^^xsd:boolean', '"true"^^xsd:boolean').replace('"0"^^xsd:boolean', '"false"^^xsd:boolean')
    return text


def konclude(text, tmp):
    path = os.path.join(tmp, "k.ofn")
    with open(path, "w") as f:
        f.write(text)
    out = subprocess.run(["Konclude", "consistency", "-w", "2", "-i", path], capture_output=True, text=True,
                         timeout=60).stdout
    return False if "is inconsistent" in out else True if "is consistent" in out else None


def main():
    d = sys.argv[1]
    settled, open_ = 0, []
    with tempfile.TemporaryDirectory() as tmp:
        for name in sorted(os.listdir(d)):
            if not name.startswith("data-"):
                continue
            text = open(os.path.join(d, name)).read()
            first, body = text.split("\n", 1)
            ours = first.split()[1].split("=")[1]
            if ours not in ("True", "False"):
                open_.append((name, first))
                continue
            again = konclude(canonical(body), tmp)
            if again is not None and str(again) == ours:
                settled += 1
            else:
                open_.append((name, first + f" canonical-konclude={again}"))
    print("settled by canonical values:", settled)
    for name, why in open_:
        print("open:", name, why)


if __name__ == "__main__":
    main()
