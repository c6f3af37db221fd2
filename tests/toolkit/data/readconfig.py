# Reads a settings file with Python's own XML parser and prints every entry
# as "<key in hex> <value in hex>", so that the test can compare what another
# parser makes of the file with what the store held.
import re
import sys
import xml.etree.ElementTree as ET


def decode(text):
    return re.sub(rb"%([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), text.encode("ascii"))


def walk(element, sections, out):
    for child in element:
        tag = child.tag.lower()
        if tag == "section" and "name" in child.attrib:
            walk(child, sections + [decode(child.attrib["name"])], out)
        elif tag == "entry" and "name" in child.attrib and "value" in child.attrib:
            key = b"".join(s + b"/" for s in sections) + decode(child.attrib["name"])
            out.append((key, decode(child.attrib["value"])))
            walk(child, sections, out)
        else:
            walk(child, sections, out)


root = ET.parse(sys.argv[1]).getroot()
if root.tag.lower() != "brisolxml":
    sys.exit("no root")
entries = []
for configuration in root:
    if configuration.tag.lower() == "configuration":
        walk(configuration, [], entries)
for key, value in entries:
    print(key.hex(), value.hex())
