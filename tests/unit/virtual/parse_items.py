#!/usr/bin/python3
"""Parses item texts with real parsers (icalendar, vobject) and prints, per
file, one JSON line with the properties as the parser read them."""
import datetime
import json
import sys

import dateutil.rrule
import icalendar
import vobject


def check_content_lines(text):
    """What RFC 5545 and RFC 2425 ask of every line, which the parsers let
    pass: at most 75 octets, CR only before LF, no control character but
    HTAB."""
    for number, line in enumerate(text.encode("utf-8").split(b"\r\n"), 1):
        if len(line) > 75:
            raise ValueError("line %d has %d octets" % (number, len(line)))
        for byte in line:
            if (byte < 0x20 and byte != 0x09) or byte == 0x7F:
                raise ValueError("line %d holds the control character %#04x" % (number, byte))


def local_day(value):
    """The day a reader in the local time zone (TZ) shows: a date as it
    stands, an instant in the local zone."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            value = value.astimezone()
        return value.date().isoformat()
    return value.isoformat()


def calendar_properties(text):
    check_content_lines(text)
    calendar = icalendar.Calendar.from_ical(text)
    components = [c for c in calendar.walk() if c.name in ("VEVENT", "VTODO")]
    if len(components) != 1:
        raise ValueError("expected one VEVENT or VTODO, got %d" % len(components))
    c = components[0]
    out = {"component": c.name}
    for key, value in c.items():
        if key in ("DTSTAMP", "DTSTART", "DTEND", "DUE"):
            out[key] = value.to_ical().decode()
            if "VALUE" in value.params:
                out[key + ";VALUE"] = value.params["VALUE"]
            out[key + ";DAY"] = local_day(value.dt)
        elif key == "EXDATE":
            days = value if isinstance(value, list) else [value]
            out[key] = ",".join(d.to_ical().decode() for d in days)
        elif key == "RRULE":
            out[key] = value.to_ical().decode()
        else:
            out[key] = str(value)
    if "RRULE" in c:
        out["occurrences"] = ",".join(occurrences(c))
    return out


def occurrences(component, most=8):
    """The days of the first occurrences of a recurring event as a reader
    expands them: its RRULE from DTSTART, less its EXDATEs."""
    start = component.decoded("DTSTART")
    rule = dateutil.rrule.rrulestr(component["RRULE"].to_ical().decode(), dtstart=start, forceset=True)
    for exdate in component.get("EXDATE", []) if isinstance(component.get("EXDATE"), list) else [component.get("EXDATE")]:
        if exdate is None:
            continue
        for d in exdate.dts:
            rule.exdate(d.dt)
    days = []
    for when in rule:
        days.append(when.strftime("%Y-%m-%d"))
        if len(days) == most:
            break
    return days


def card_properties(text):
    check_content_lines(text)
    card = vobject.readOne(text)
    card.validate(raiseException=True)  # FN and N present, once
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
