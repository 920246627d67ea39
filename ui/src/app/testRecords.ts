// Small records for the tests of the main page's state.
import type { FolderEntry } from "../accounts/folderSelection";
import type { BatchAccount, LoginResult } from "../accounts/sourceAccount";

export const folder = (id: string, isSelected?: boolean): FolderEntry => ({ id, name: id, count: 1, delimiter: "/", isSelected });

export const account = (email: string, folders: FolderEntry[] = [], provider = "imap"): BatchAccount => ({
  provider,
  email,
  credentials: { server: "imap.example.com", port: 993, user: email, pass: "pw", useSsl: true },
  folders,
});

export const login = (email: string, folders: FolderEntry[] = [folder("INBOX")]): LoginResult => ({
  folders,
  credentials: account(email).credentials,
});
