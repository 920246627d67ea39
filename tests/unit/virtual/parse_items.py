#!/usr/bin/python3
"""Parses item texts with real parsers (icalendar, vobject) and prints, per
file, one JSON line with the properties as the parser read them."""
import json
import sys

import icalendar
import vobject


def calendar_properties(text):
    calendar = icalendar.Calendar.from_ical(text)
    components = [c for c in calendar.walk() if c.name in ("VEVENT", "VTODO")]
    if len(components) != 1:
        raise ValueError("expected one VEVENT or VTODO, got %d" % len(components))
    c = components[0]
    out = {"component": c.name}
    for key, value in c.items():
        if key in ("DTSTAMP", "DTSTART", "DTEND", "DUE"):
            out[key] = value.to_ical().decode()
        else:
            out[key] = str(value)
    return out


def card_properties(text):
    # Not validated: a contact without any name has no FN line.
    card = vobject.readOne(text)
    out = {}
    for child in card.getChildren():
        name = child.name.upper()
        if name == "N":
            n = child.value
            out[name] = [n.family, n.given]
        elif name == "ORG":
            out[name] = ";".join(child.value)
        else:
            out[name] = child.value
    return out


for path in sys.argv[1:]:
    with open(path, "r", encoding="utf-8", newline="") as f:
        text = f.read()
    try:
        props = card_properties(text) if path.endswith(".vcf") else calendar_properties(text)
        print(json.dumps({"ok": True, "props": props}, sort_keys=True))
    except Exception as e:  # noqa: BLE001 - the test shows the parser's complaint
        print(json.dumps({"ok": False, "error": "%s: %s" % (type(e).__name__, e)}))
