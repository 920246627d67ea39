import { describe, expect, it } from "vitest";
import { decodeMailboxName } from "./mailboxName";

describe("the readable form of a mailbox name", () => {
  it.each([
    ["INBOX", "INBOX"],
    ["Tom &- Jerry", "Tom & Jerry"],
    ["Entw&APw-rfe", "Entwürfe"],
    ["INBOX/Entw&APw-rfe", "INBOX/Entwürfe"],
    ["&ZeVnLIqe-", "日本語"],
    ["&2D3eAA-", "😀"], // a surrogate pair
    ["&AOQA9gD8-", "äöü"],
    ["a&-b&-", "a&b&"],
    ["&U,BTFw-", "台北"], // "," stands for "/"
  ])("%s reads %s", (raw, shown) => {
    expect(decodeMailboxName(raw)).toBe(shown);
  });

  it.each([
    ["Tom & Jerry", "an ampersand with no run"],
    ["A&B", "no closing dash"],
    ["&AP-", "a run that ends inside a code unit"],
    ["&2D0-", "an unpaired high surrogate"],
    ["&AEEAQgBD-", "printable ASCII that should have gone unencoded"],
    ["&a*b-", "a character outside the alphabet"],
  ])("%s stays as it is (%s)", (raw) => {
    expect(decodeMailboxName(raw)).toBe(raw);
  });
});
