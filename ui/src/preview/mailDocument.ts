// The document of the frame that shows a message's HTML body. The frame is
// sandboxed without any allowance (no script, no form, no pop-up, no
// navigation of the page, an origin of its own); on top of that the
// document's own policy keeps remote images, styles and fonts out until the
// user asks for them, so opening a message tells no sender that it was read.

const BLOCKED_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";
const REMOTE_POLICY =
  "default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline' https: http:; font-src data: https: http:";

const STYLE =
  "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;line-height:1.6;color:#333;padding:20px;margin:0}" +
  "img{max-width:100%;height:auto}" +
  "a{color:#007bff;text-decoration:none}a:hover{text-decoration:underline}";

export function mailDocument(bodyHtml: string, allowRemote: boolean): string {
  const policy = allowRemote ? REMOTE_POLICY : BLOCKED_POLICY;
  return (
    "<!DOCTYPE html><html><head>" +
    `<meta http-equiv="Content-Security-Policy" content="${policy}">` +
    '<meta charset="utf-8">' +
    `<style>${STYLE}</style>` +
    "</head><body>" +
    bodyHtml +
    "</body></html>"
  );
}

const REMOTE_REFERENCE =
  /\b(?:src|srcset|background|poster)\s*=\s*["']?\s*(?:https?:)?\/\/|url\(\s*["']?\s*(?:https?:)?\/\/|@import|<link\b/i;

/** The body names remote images, styles or fonts (which the frame holds back). */
export const hasRemoteContent = (bodyHtml: string): boolean => REMOTE_REFERENCE.test(bodyHtml);
