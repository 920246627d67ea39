// The name a person reads of a folder id as the server sent it: mailbox names
// travel in modified UTF-7 (RFC 3501: "&-" is "&", "&…-" is UTF-16 in base64
// with "," for "/"). Ids stay as they are everywhere else; only what is shown
// is decoded. A sequence that is not valid modified UTF-7 is shown as it stands.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

/** The UTF-16 code units of one base64 run, or null when it is not a valid one. */
function decodeRun(run: string): number[] | null {
  let bits = 0;
  let value = 0;
  const units: number[] = [];
  const bytes: number[] = [];
  for (const c of run) {
    const digit = ALPHABET.indexOf(c);
    if (digit < 0) return null;
    value = (value << 6) | digit;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push((value >> bits) & 0xff);
      value &= (1 << bits) - 1;
    }
  }
  // What is left over must be padding zero bits of less than a byte.
  if (value !== 0 || bytes.length % 2 !== 0 || bytes.length === 0) return null;
  for (let i = 0; i < bytes.length; i += 2) units.push((bytes[i] << 8) | bytes[i + 1]);
  return units;
}

/** Whether a list of UTF-16 code units pairs every surrogate and holds no printable ASCII (that goes unencoded). */
function wellFormed(units: number[]): boolean {
  for (let i = 0; i < units.length; i++) {
    const u = units[i];
    if (u >= 0x20 && u <= 0x7e) return false;
    if (u >= 0xd800 && u <= 0xdbff) {
      const next = units[i + 1];
      if (next === undefined || next < 0xdc00 || next > 0xdfff) return false;
      i++;
    } else if (u >= 0xdc00 && u <= 0xdfff) {
      return false;
    }
  }
  return true;
}

/** The readable form of a mailbox name in modified UTF-7. */
export function decodeMailboxName(raw: string): string {
  let out = "";
  let i = 0;
  while (i < raw.length) {
    const amp = raw.indexOf("&", i);
    if (amp < 0) break;
    const end = raw.indexOf("-", amp + 1);
    if (end < 0) break;
    out += raw.slice(i, amp);
    const run = raw.slice(amp + 1, end);
    const units = run === "" ? null : decodeRun(run);
    if (run === "") out += "&";
    else if (units && wellFormed(units)) out += String.fromCharCode(...units);
    else out += raw.slice(amp, end + 1);
    i = end + 1;
  }
  return out + raw.slice(i);
}
