"""Merges qvzip's Thunar custom actions into a user's uca.xml.

merge-uca.py BASE SNIPPET TARGET: reads the actions of BASE (may be "", meaning none),
drops those whose unique-id one of SNIPPET's actions carries, appends SNIPPET's, and
writes TARGET through a temporary file. Comments and every other action stay as they
were. Exits non-zero, leaving TARGET untouched, when BASE is not an actions file.
"""
import os
import sys
import xml.etree.ElementTree as ET


def read(path):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    return ET.parse(path, parser).getroot()


def main(base, snippet, target):
    try:
        root = read(base) if base else ET.Element("actions")
        ours = read(snippet)
    except (OSError, ET.ParseError) as error:
        print(f"merge-uca: {error}", file=sys.stderr)
        return 1
    if root.tag != "actions" or ours.tag != "actions":
        print("merge-uca: not a file of custom actions", file=sys.stderr)
        return 1
    ids = {action.findtext("unique-id") for action in ours.findall("action")}
    for action in root.findall("action"):
        if action.findtext("unique-id") in ids:
            root.remove(action)
    for action in ours.findall("action"):
        root.append(action)
    ET.indent(root, space="\t")
    tmp = f"{target}.tmp.{os.getpid()}"
    with open(tmp, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n')
        ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=False)
        out.write(b"\n")
    os.replace(tmp, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]) if len(sys.argv) == 4 else 2)
