import type { ReactNode } from "react";
import { Lightbulb } from "lucide-react";
import { UNWRITTEN_FORMATS } from "../export/catalog";

export type HelpChapterId = "modes" | "batch" | "auth" | "preview" | "export" | "optimize" | "automate";

export interface HelpChapter {
  id: HelpChapterId;
  title: string;
}

export const HELP_CHAPTERS: HelpChapter[] = [
  { id: "modes", title: "1. Backup Modes" },
  { id: "batch", title: "2. Batch Processing" },
  { id: "auth", title: "3. Authentication Guide" },
  { id: "preview", title: "4. Preview & Selection" },
  { id: "export", title: "5. Formats" },
  { id: "optimize", title: "6. Advanced Filter Settings" },
  { id: "automate", title: "7. Task Management" },
];

// Building blocks of the chapter pages.
const H = ({ children }: { children: ReactNode }) => (
  <h3 className="mb-3 text-lg font-semibold text-brand-primary">{children}</h3>
);
const Sub = ({ children }: { children: ReactNode }) => (
  <h4 className="mt-5 mb-2 text-sm font-semibold text-brand-primary">{children}</h4>
);
const P = ({ children }: { children: ReactNode }) => (
  <p className="mb-3 text-[13px] leading-relaxed text-brand-secondary">{children}</p>
);
const B = ({ children }: { children: ReactNode }) => (
  <strong className="font-semibold text-brand-primary">{children}</strong>
);
const List = ({ children, ordered = false }: { children: ReactNode; ordered?: boolean }) => {
  const cls = `mb-3 space-y-1.5 pl-5 text-[13px] leading-relaxed text-brand-secondary ${
    ordered ? "list-decimal" : "list-disc"
  } marker:text-brand-accent`;
  return ordered ? <ol className={cls}>{children}</ol> : <ul className={cls}>{children}</ul>;
};
/** "PST, MSG, DOC, ODT or OTT": the formats the converter of this build does not write. */
function unwrittenList(): string {
  const names = [...UNWRITTEN_FORMATS].map((f) => f.toUpperCase());
  return names.length > 1 ? `${names.slice(0, -1).join(", ")} or ${names[names.length - 1]}` : names.join("");
}

const Tip = ({ children }: { children: ReactNode }) => (
  <div className="mt-4 flex gap-2.5 rounded-lg border border-blue-200 bg-blue-50 px-3.5 py-3 text-[13px] leading-relaxed text-blue-900 dark:border-blue-500/30 dark:bg-blue-500/10 dark:text-blue-200">
    <Lightbulb size={16} className="mt-0.5 shrink-0" />
    <div>{children}</div>
  </div>
);

const PAGES: Record<HelpChapterId, () => ReactNode> = {
  modes: () => (
    <>
      <H>Backup for a Single Account (One-to-One)</H>
      <P>
        The <B>One to One</B> mode works with one mail account at a time and lets you see everything before anything
        is saved.
      </P>
      <List>
        <li>Every folder and every message can be looked at before you save it.</li>
        <li>Only the folders you choose are saved or copied.</li>
        <li>A message can be opened and read first, attachments included.</li>
      </List>
      <Sub>How it works</Sub>
      <List ordered>
        <li>
          <B>Connect:</B> sign in to the source account.
        </li>
        <li>
          <B>Browse:</B> look through its folders and messages.
        </li>
        <li>
          <B>Pick &amp; Choose:</B> tick the folders you want.
        </li>
        <li>
          <B>Start:</B> choose a format or a target account and start the run.
        </li>
      </List>
      <Sub>When to prefer it</Sub>
      <P>
        Choose One to One over Batch Backup when you care about what exactly is saved, or when the accounts differ
        too much to share one set of choices.
      </P>
      <Sub>Typical uses</Sub>
      <List>
        <li>Keeping a personal archive of your own mailbox.</li>
        <li>Saving a few project folders before an account is closed.</li>
        <li>Moving one mailbox to a new provider.</li>
      </List>
    </>
  ),
  batch: () => (
    <>
      <H>Backing Up Many Accounts (Batch Mode)</H>
      <P>
        <B>Batch Backup</B> applies one set of choices (folders, output format or target account) to every account
        of a list, so many mailboxes are processed in one go.
      </P>
      <Sub>The account list</Sub>
      <P>Accounts can be signed in one by one, or loaded from a CSV file laid out like this:</P>
      <pre className="mb-3 overflow-x-auto rounded-lg border border-brand-border bg-brand-table-head px-4 py-3 font-mono text-xs leading-relaxed text-brand-primary select-text">
        {`email, password, server, port
anna@example.com, app-password-1, imap.example.com, 993
ben@example.com, app-password-2, imap.example.com, 993
chris@example.org, app-password-3, mail.example.org, 993`}
      </pre>
      <Tip>
        Save the file as UTF-8 and keep one account per line; the page offers a template to start from.
      </Tip>
      <Sub>Three steps</Sub>
      <List ordered>
        <li>Set up the choices once: folders, format or target.</li>
        <li>Load the list of accounts, or sign them in one after the other.</li>
        <li>Start: every account is processed in turn.</li>
      </List>
      <Sub>Who it is for</Sub>
      <P>Administrators and teams who move or archive the mailboxes of a whole department or company.</P>
    </>
  ),
  auth: () => (
    <>
      <H>Login &amp; Security Guide</H>
      <Sub>Standard IMAP sign-in</Sub>
      <List>
        <li>
          <B>Server address:</B> the IMAP host of your provider, for example imap.example.com.
        </li>
        <li>
          <B>Port:</B> usually 993 (SSL/TLS).
        </li>
        <li>
          <B>User name:</B> your full e-mail address.
        </li>
        <li>
          <B>Password:</B> your mail password or an app password.
        </li>
      </List>
      <Sub>App passwords for Gmail and Outlook</Sub>
      <P>These accounts need a 16-character app password instead of the normal password:</P>
      <List ordered>
        <li>Turn on two-step verification in your account's security settings.</li>
        <li>Open the app password page and create a new one for mail.</li>
        <li>Copy the 16 characters into the password field.</li>
      </List>
      <Sub>Sign in with Google or Microsoft</Sub>
      <P>
        The browser-based sign-in opens your provider's own page in your browser. You sign in there, and the
        program never sees your password.
      </P>
      <Sub>Common problems</Sub>
      <List>
        <li>
          <B>Wrong password:</B> check for typing errors, or use an app password.
        </li>
        <li>
          <B>Connection error:</B> check the server address, the port and your network.
        </li>
        <li>
          <B>Blocked account:</B> allow IMAP access in the account's settings and confirm the sign-in warning your
          provider sent.
        </li>
      </List>
    </>
  ),
  preview: () => (
    <>
      <H>Viewing and Selecting Your Emails</H>
      <Sub>Folder list</Sub>
      <P>
        The left column shows the account's folders with their hierarchy. Tick the check box of every folder you
        want to process.
      </P>
      <Sub>Message list and message window</Sub>
      <P>
        The list shows each message's <B>sender</B>, <B>subject</B> and <B>date</B>. Open a message to read it in its
        own window, with its attachments, which you can look at or save.
      </P>
      <Sub>Searching</Sub>
      <P>Narrow the list by person (sender or recipient), by date range and by words in the subject.</P>
      <Tip>
        <B>Select All</B> ticks every folder at once; untick the few you do not need afterwards.
      </Tip>
    </>
  ),
  export: () => (
    <>
      <H>Export &amp; Migration Options</H>
      <Sub>Main formats</Sub>
      <List>
        <li>
          <B>PST</B> for Outlook and <B>MBOX</B> for Thunderbird, Apple Mail and most other programs.
        </li>
      </List>
      <Sub>Documents and images</Sub>
      <List>
        <li>
          <B>PDF</B>, <B>DOC / ODT</B>, <B>PNG</B> and <B>HTML / TXT</B> for reading, printing and records.
        </li>
      </List>
      <Sub>Single-message files</Sub>
      <List>
        <li>
          <B>EML</B>, <B>MSG</B> and <B>EMLX</B>: one file per message.
        </li>
      </List>
      <Sub>Special data</Sub>
      <List>
        <li>
          <B>CSV / JSON</B> for spreadsheets and tools, <B>ICS</B> for calendars and <B>VCF</B> for contacts.
        </li>
      </List>
      <Sub>Into another account</Sub>
      <P>
        A migration copies the messages straight into another IMAP account and keeps their read state, their dates
        and their folders.
      </P>
      <Tip>
        <span data-testid="help-unwritten-formats">
          This build does not write {unwrittenList()} files: the format list marks them, and a backup takes one of the
          other formats.
        </span>
      </Tip>
    </>
  ),
  optimize: () => (
    <>
      <H>Advanced Filter &amp; Export Settings</H>
      <Sub>Smart Cleanup</Sub>
      <List>
        <li>
          <B>Remove Duplicates:</B> a message that occurs twice is saved once.
        </li>
        <li>
          <B>Exclude Attachments:</B> saves the messages without their attachments.
        </li>
        <li>
          <B>Exclude Empty Folders:</B> folders without messages are skipped.
        </li>
        <li>
          <B>Incremental Backup (Delta):</B> takes only mail that arrived since the last run.
        </li>
        <li>
          <B>Save in Single File:</B> writes everything into one file.
        </li>
        <li>
          <B>Split Large Files:</B> starts a new file when one grows past the size you set.
        </li>
      </List>
      <Sub>Date range</Sub>
      <P>
        Set <B>START</B> and <B>END</B> to take only messages dated between the two days.
      </P>
      <Sub>File naming</Sub>
      <List>
        <li>Subject + Date</li>
        <li>Date + From + Subject</li>
        <li>From + Subject</li>
      </List>
      <Sub>Advanced search</Sub>
      <P>Filter by sender, by receiver and by keywords in the subject.</P>
      <Sub>Save location</Sub>
      <P>
        Press <B>BROWSE</B> to choose the folder the files are written to.
      </P>
    </>
  ),
  automate: () => (
    <>
      <H>Task Control &amp; Automation</H>
      <Sub>Automatic scheduling</Sub>
      <P>
        Let a backup run by itself every day or every week. Each task reports when it started and how it ended, and
        the list of schedules shows the last run and its result.
      </P>
      <Sub>Live controls</Sub>
      <List>
        <li>
          <B>PAUSE:</B> holds the running task after the current message.
        </li>
        <li>
          <B>RESUME:</B> goes on from where the task was paused.
        </li>
        <li>
          <B>STOP:</B> ends the task; what was saved so far stays saved.
        </li>
      </List>
    </>
  ),
};

export function HelpPage({ id }: { id: HelpChapterId }) {
  return <>{PAGES[id]()}</>;
}
